#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Writes golden_glyphs.hex beside this script: the glyphs of unifont_jp.hex that the golden tests
# can draw, so that their pictures do not change with Debian's font. The subset holds printable
# ASCII, the half-width katakana, and every other character written in the program's sources and
# the golden tests' sources, as written and as it comes back from Shift JIS (code page 932).
#   bash tests/support/glyphs/make_subset.sh [FONT.hex]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
font=${1:-/usr/share/unifont/unifont_jp.hex}

# Code points of UTF-8 text, one a line in the font's spelling (upper-case hex, at least 4 digits).
code_points() {
  iconv -f UTF-8 -t UTF-32BE | od -An -v -tx1 | awk '
    { for (i = 1; i <= NF; i++) { h = h $i; if (++n % 4 == 0) { s = toupper(h); h = ""
        while (length(s) > 4 && substr(s, 1, 1) == "0") s = substr(s, 2)
        if (length(s) > 4 || s >= "0020") print s } } }'
}

sources=$(cd "$root" && ls apps/*.cpp editor/*.cpp commands/*.cpp music/*.cpp platform/graphics/*.cpp \
  tests/platform/graphics/graphics_golden_test.cpp tests/scenarios/*/*.cpp)
{
  for c in $(seq 32 126) $(seq $((0xFF61)) $((0xFF9F))); do printf '%04X\n' "$c"; done
  (cd "$root" && cat $sources) | code_points
  (cd "$root" && cat $sources) | iconv -c -f UTF-8 -t CP932 | iconv -f CP932 -t UTF-8 | code_points
} | sort -u > "$here/.wanted"
awk -F: 'NR == FNR { wanted[$1] = 1; next } $1 in wanted' "$here/.wanted" "$font" \
  > "$here/golden_glyphs.hex"
rm -f "$here/.wanted"
echo "$(wc -l < "$here/golden_glyphs.hex") glyphs in $here/golden_glyphs.hex"
