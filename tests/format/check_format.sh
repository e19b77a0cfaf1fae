#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Whether every C++ file of the tree is in the written style of .clang-format (make format
# rewrites them so). Exit 77, a skip for CTest, when clang-format is not installed.
set -euo pipefail
root=$(cd "${1:?usage: check_format.sh SOURCE_DIR}" && pwd)
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" > /dev/null; then
  echo "clang-format is not installed; the style is not checked"
  exit 77
fi
cd "$root"
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -name '.*' -prune -o -name 'build*' -prune -o \
                         -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
"$format" --dry-run --Werror "${files[@]}"
echo "${#files[@]} files in the written style"
