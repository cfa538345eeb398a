#!/usr/bin/env bash
# Cuts the start page's font, www/Inter-600.woff2, out of Debian's Inter SemiBold
# (fonts-inter) with pyftsubset (python3-fonttools, python3-brotli). The result is committed;
# the build only compresses it. Prints the glyph and code-point counts of the result.
set -euo pipefail

source_font=${1:-/usr/share/fonts/opentype/inter/Inter-SemiBold.otf}
output=${2:-"$(dirname "$0")/../www/Inter-600.woff2"}
# Debian's own interpreter: the modules come from Debian packages, not from a user's Python.
python=/usr/bin/python3

# The page's character set: Basic Latin, Latin-1 without the soft hyphen, and the
# punctuation, quotation marks and symbols that its texts may use.
unicodes="U+0000,U+0020-007E,U+00A0-00AC,U+00AE-00FF,U+0131,U+0152-0153,U+02BB-02BC,\
U+02C6,U+02DA,U+02DC,U+0300-0301,U+0303-0304,U+0308-0309,U+0323,U+2002,U+2009,U+200B,\
U+2013-2014,U+2018-201A,U+201C-201E,U+2022,U+2026,U+2032-2033,U+2039-203A,U+2044,U+20AC,\
U+2122,U+2191,U+2193,U+2212,U+FEFF"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two changes to Debian's Inter 3 before cutting:
# - it has the empty glyph ".null" but maps no character to it; the page's set includes
#   U+0000, so map it there (as later Inter releases do);
# - its outlines are cubic (CFF); the web font is TrueType-flavoured (quadratic "glyf"
#   outlines, WOFF2 flavour 0x00010000), as the local server's WOFF2 signature expects.
"$python" - "$source_font" "$work/source.ttf" <<'PY'
import sys
from fontTools.ttLib import TTFont, newTable
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen

font = TTFont(sys.argv[1], recalcTimestamp=False)
for table in font["cmap"].tables:
    if table.isUnicode():
        table.cmap.setdefault(0, ".null")

order = font.getGlyphOrder()
glyph_set = font.getGlyphSet()
glyphs = {}
for name in order:
    pen = TTGlyphPen(glyph_set)
    # One font unit of tolerance, keeping the contours' direction (PostScript order reversed).
    glyph_set[name].draw(Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
    glyphs[name] = pen.glyph()

font["loca"] = newTable("loca")
glyf = font["glyf"] = newTable("glyf")
glyf.glyphOrder = order
glyf.glyphs = glyphs
del font["CFF "]
if "VORG" in font:
    del font["VORG"]
font["maxp"] = maxp = newTable("maxp")
maxp.tableVersion = 0x00010000
for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs",
              "maxInstructionDefs", "maxStackElements", "maxSizeOfInstructions",
              "maxComponentElements"):
    setattr(maxp, field, 0)
maxp.maxZones = 1
post = font["post"]
post.formatType = 2.0
post.extraNames = []
post.mapping = {}
post.glyphOrder = order
font["head"].glyphDataFormat = 0
font.sfntVersion = "\0\1\0\0"
font.save(sys.argv[2])
PY

# pyftsubset with its default layout features (kerning, ligatures, marks, locale forms).
"$python" -m fontTools.subset "$work/source.ttf" \
  --unicodes="$unicodes" \
  --flavor=woff2 \
  --output-file="$output"

"$python" - "$output" "$unicodes" <<'PY'
import sys
from fontTools.ttLib import TTFont

path, ranges = sys.argv[1], sys.argv[2]
wanted = set()
for part in ranges.split(","):
    lo, _, hi = part[2:].partition("-")
    wanted.update(range(int(lo, 16), int(hi or lo, 16) + 1))
font = TTFont(path)
cmap = set(font.getBestCmap())
print(f"{path}: {len(font.getGlyphOrder())} glyphs, {len(cmap)} code points "
      f"({len(wanted)} asked for, missing: {' '.join(f'U+{c:04X}' for c in sorted(wanted - cmap)) or 'none'})")
PY
