#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Whether every tracked source file names its licence in an SPDX line within its first three
# lines (after a #! or an XML or HTML declaration). Data files (fixtures, goldens, seeds, the
# glyph files) carry none. Exit 77, a skip for CTest, outside a git checkout.
set -euo pipefail
cd "${1:?usage: check_spdx.sh SOURCE_DIR}"
git rev-parse --is-inside-work-tree > /dev/null 2>&1 || { echo "not a git checkout"; exit 77; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.js' '*.py' '*.sh' '*.cmake' '*.in' \
                       '*.html' '*.css' '*.svg' '*.desktop' 'CMakeLists.txt' '*/CMakeLists.txt' \
                       Makefile debian/rules layering.txt)
missing=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if ! head -n 3 -- "$f" | grep -q 'SPDX-License-Identifier: GPL-2.0-or-later'; then
    echo "$f: no SPDX-License-Identifier line"
    missing=$((missing + 1))
  fi
done
[ "$missing" -eq 0 ] || exit 1
echo "${#files[@]} source files name their licence"
