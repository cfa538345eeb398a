#!/usr/bin/python3
"""Draws the velmora icon and writes every form of it.

One drawing on a 32 x 32 grid: the ground #16171a, the initials "vm" in white (Inter SemiBold
outlines, each letter fitted to its box of pixels) and a light-blue full stop. From it:

  src/context/window_icon_pixels.inc   the default window icon, 32 x 32 RGBA, as a C++ byte list
  icons/32x32.png, icons/128x128.png, icons/128x128@2x.png (256 x 256),
  icons/icon.icns, icons/icon.ico      (both containers hold PNG images)

A build-time tool run by hand (python3-cairo, python3-fonttools, fonts-inter); its output is
committed. Run from anywhere: paths are taken relative to the repository root.
"""

import pathlib
import struct
import zlib

import cairo
from fontTools.pens.basePen import BasePen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

ROOT = pathlib.Path(__file__).resolve().parent.parent
FONT = pathlib.Path("/usr/share/fonts/opentype/inter/Inter-SemiBold.otf")

GROUND = (0x16 / 255, 0x17 / 255, 0x1A / 255)
WHITE = (1.0, 1.0, 1.0)
DOT = (0xC0 / 255, 0xDA / 255, 0xEB / 255)

# Boxes on the 32 x 32 grid, in pixel edges (left, top, right, bottom). The window icon's
# letters take columns 5-12 / rows 11-19 ("v") and columns 14-22 / rows 11-22 ("m"); a quarter
# pixel of inset leaves the outermost rows and columns partly covered, so the edges are soft.
INSET = 0.25
V_BOX = (5 + INSET, 11 + INSET, 13 - INSET, 20 - INSET)
M_BOX = (14 + INSET, 11 + INSET, 23 - INSET, 23 - INSET)
# The full stop: about 3 x 3 pixels over columns 24-26, rows 17-19, its centre pixel fully lit.
DOT_CENTRE = (25.5, 18.5)
DOT_RADIUS = 1.45


class CairoPen(BasePen):
    """Replays a glyph outline as a cairo path."""

    def __init__(self, glyph_set, ctx):
        super().__init__(glyph_set)
        self.ctx = ctx

    def _moveTo(self, p):
        self.ctx.move_to(*p)

    def _lineTo(self, p):
        self.ctx.line_to(*p)

    def _curveToOne(self, p1, p2, p3):
        self.ctx.curve_to(*p1, *p2, *p3)

    def _closePath(self):
        self.ctx.close_path()


def draw_glyph(ctx, font, char, box):
    """Fills the outline of char, scaled so that its ink fills box exactly."""
    glyph_set = font.getGlyphSet()
    name = font.getBestCmap()[ord(char)]
    bounds = BoundsPen(glyph_set)
    glyph_set[name].draw(bounds)
    x_min, y_min, x_max, y_max = bounds.bounds
    left, top, right, bottom = box
    sx = (right - left) / (x_max - x_min)
    sy = (bottom - top) / (y_max - y_min)
    ctx.save()
    # Font units have y upwards; the grid has y downwards.
    ctx.translate(left - x_min * sx, top + y_max * sy)
    ctx.scale(sx, -sy)
    ctx.new_path()
    glyph_set[name].draw(CairoPen(glyph_set, ctx))
    ctx.restore()
    ctx.set_source_rgb(*WHITE)
    ctx.fill()


def render(size):
    """The drawing at size x size pixels, as an opaque cairo image surface."""
    font = TTFont(str(FONT))
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, size, size)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_GRAY)
    ctx.scale(size / 32, size / 32)
    ctx.set_source_rgb(*GROUND)
    ctx.paint()
    draw_glyph(ctx, font, "v", V_BOX)
    draw_glyph(ctx, font, "m", M_BOX)
    ctx.arc(*DOT_CENTRE, DOT_RADIUS, 0, 6.283185307179586)
    ctx.set_source_rgb(*DOT)
    ctx.fill()
    surface.flush()
    return surface


def rgba_bytes(surface):
    """Rows from the top, red, green, blue, alpha; the surface is opaque, so no un-premultiply."""
    size = surface.get_width()
    stride = surface.get_stride()
    data = bytes(surface.get_data())
    out = bytearray()
    for y in range(size):
        for x in range(size):
            # ARGB32 is a native-endian 32-bit word: on little-endian machines B, G, R, A.
            b, g, r, a = data[y * stride + 4 * x : y * stride + 4 * x + 4]
            out += bytes((r, g, b, a))
    return bytes(out)


def png_bytes(size):
    """An 8-bit RGBA PNG (packaging tools want an alpha channel even when all of it is opaque)."""
    pixels = rgba_bytes(render(size))
    rows = b"".join(b"\x00" + pixels[y * size * 4 : (y + 1) * size * 4] for y in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(rows, 9))
        + chunk(b"IEND", b"")
    )


def icns(images):
    """An Apple icon container: "icns", total length, then (type, length, PNG) chunks."""
    chunks = b"".join(
        kind.encode("ascii") + struct.pack(">I", 8 + len(png)) + png for kind, png in images
    )
    return b"icns" + struct.pack(">I", 8 + len(chunks)) + chunks


def ico(images):
    """A Windows icon container with PNG images: header, directory, then the images."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory = b""
    for size, png in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    return header + directory + b"".join(png for _, png in images)


def window_icon_inc(pixels):
    lines = [
        "// Generated by tools/make_icons.py: the default window icon, 32 x 32 RGBA, rows from",
        "// the top. Do not edit; run the tool again.",
    ]
    for row in range(32):
        chunk = pixels[row * 128 : (row + 1) * 128]
        for half in (chunk[:64], chunk[64:]):
            lines.append(", ".join(f"0x{b:02x}" for b in half) + ",")
    return "\n".join(lines) + "\n"


def main():
    icons = ROOT / "icons"
    icons.mkdir(exist_ok=True)
    pixels = rgba_bytes(render(32))
    assert len(pixels) == 4096
    (ROOT / "src/context/window_icon_pixels.inc").write_text(window_icon_inc(pixels))

    png = {size: png_bytes(size) for size in (16, 32, 48, 64, 128, 256, 512, 1024)}
    (icons / "32x32.png").write_bytes(png[32])
    (icons / "128x128.png").write_bytes(png[128])
    (icons / "128x128@2x.png").write_bytes(png[256])
    (icons / "icon.icns").write_bytes(
        icns(
            [
                ("icp4", png[16]),
                ("icp5", png[32]),
                ("icp6", png[64]),
                ("ic07", png[128]),
                ("ic08", png[256]),
                ("ic09", png[512]),
                ("ic10", png[1024]),
            ]
        )
    )
    (icons / "icon.ico").write_bytes(ico([(s, png[s]) for s in (16, 32, 48, 64, 128, 256)]))


if __name__ == "__main__":
    main()
