#!/usr/bin/env bash
# Cuts the start page's font, www/Inter-600.woff2, out of Inter SemiBold version 4.001 as the
# npm package inter-ui 4.1.1 carries it (web/Inter-SemiBold.woff2, TrueType outlines), with
# pyftsubset (python3-fonttools, python3-brotli). The package is fetched only here, when the
# font is re-cut; the result is committed and the build only compresses it. The cut is
# reproducible: the same package gives the same bytes. Prints the glyph and code-point counts
# and the size of the result.
#
# Usage: tools/subset_font.sh [output]    (INTER_UI_TARBALL=path uses a package already fetched)
set -euo pipefail

output=${1:-"$(dirname "$0")/../www/Inter-600.woff2"}
# Debian's own interpreter: the modules come from Debian packages, not from a user's Python.
python=/usr/bin/python3

package=inter-ui@4.1.1
# The registry's integrity value of that version: a package that differs is not cut.
integrity="sha512-451h0J29HyOmA+JXgSi/6M12tL7ZCZ8arYKZUXiOXTJpJbAKqJvFh3k5SiV3x7tKe0C0KyrKUUiQIvvZ2PQDcA=="

# The page's character set: Basic Latin, Latin-1 without the soft hyphen, and the
# punctuation, quotation marks and symbols that its texts may use.
unicodes="U+0000,U+0020-007E,U+00A0-00AC,U+00AE-00FF,U+0131,U+0152-0153,U+02BB-02BC,\
U+02C6,U+02DA,U+02DC,U+0300-0301,U+0303-0304,U+0308-0309,U+0323,U+2002,U+2009,U+200B,\
U+2013-2014,U+2018-201A,U+201C-201E,U+2022,U+2026,U+2032-2033,U+2039-203A,U+2044,U+20AC,\
U+2122,U+2191,U+2193,U+2212,U+FEFF"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tarball=${INTER_UI_TARBALL:-}
if [[ -z "$tarball" ]]; then
  (cd "$work" && npm pack "$package" --silent >/dev/null)
  tarball=$(ls "$work"/inter-ui-*.tgz)
fi
actual="sha512-$("$python" -c 'import base64, hashlib, sys
print(base64.b64encode(hashlib.sha512(open(sys.argv[1], "rb").read()).digest()).decode())' "$tarball")"
if [[ "$actual" != "$integrity" ]]; then
  echo "subset_font.sh: $tarball is not $package ($actual)" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work" package/web/Inter-SemiBold.woff2

# pyftsubset with its default layout features (kerning, ligatures, marks, locale forms); the
# source's own time stamps are kept, so that the bytes depend on the source alone.
"$python" -m fontTools.subset "$work/package/web/Inter-SemiBold.woff2" \
  --unicodes="$unicodes" \
  --flavor=woff2 \
  --output-file="$output"

"$python" - "$output" "$unicodes" <<'PY'
import os
import sys
from fontTools.ttLib import TTFont

path, ranges = sys.argv[1], sys.argv[2]
wanted = set()
for part in ranges.split(","):
    lo, _, hi = part[2:].partition("-")
    wanted.update(range(int(lo, 16), int(hi or lo, 16) + 1))
font = TTFont(path)
cmap = set(font.getBestCmap())
print(f"{path}: {font['name'].getDebugName(5)}, {len(font.getGlyphOrder())} glyphs, "
      f"{len(cmap)} code points, {os.path.getsize(path)} bytes "
      f"({len(wanted)} asked for, missing: {' '.join(f'U+{c:04X}' for c in sorted(wanted - cmap)) or 'none'})")
PY
