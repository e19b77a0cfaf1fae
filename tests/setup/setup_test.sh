#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# make run's path needs no npm and no test package. The run part of the set-up lists none of the
# browser tests' packages, and make build, in a copy of the tree without node_modules, succeeds
# with the npm registry at an address that answers nothing and an npm and a node on the path
# that fail and leave a mark. The copy's build then starts the editor headless.
# Usage: setup_test.sh SOURCE_DIR WORK_DIR. Exits 77 (skipped) when a package of the run part is
# missing: installing it is not a test's business.
set -euo pipefail
source_dir="$1"
work="$2"
fail() { echo "FAILED: $*"; exit 1; }

mapfile -t run_packages < <(bash "$source_dir/scripts/setup.sh" list run)
mapfile -t test_packages < <(bash "$source_dir/scripts/setup.sh" list test)
[ ${#run_packages[@]} -gt 0 ] || fail "setup.sh list run is empty"
for p in emscripten chromium nodejs npm libgtest-dev clang; do
  [[ " ${run_packages[*]} " != *" $p "* ]] || fail "the run part installs $p, a package of the tests"
  [[ " ${test_packages[*]} " == *" $p "* ]] || fail "the test part lacks $p"
done
for p in "${run_packages[@]}"; do
  [[ " ${test_packages[*]} " == *" $p "* ]] || fail "the test part lacks $p of the run part"
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    { echo "$p is not installed: skipped"; exit 77; }
done

rm -rf "$work"
tree="$work/tree"
shims="$work/shims"
mkdir -p "$tree" "$shims"
# The files of the work tree as they stand, ignored ones (builds, node_modules) left out.
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$tree"
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude=node_modules -cf - . |
    tar -xf - -C "$tree"
fi
[ ! -e "$tree/tests/web/node_modules" ] || fail "the copy has node_modules"
for tool in npm npx node nodejs emcc emcmake; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/called"\nexit 1\n' "$tool" "$work" > "$shims/$tool"
  chmod +x "$shims/$tool"
done

# A compiler cache, where there is one, makes the copy's build quick.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$tree" CCACHE_NOHASHDIR=1
fi
(cd "$tree" && env -u MAKEFLAGS -u MFLAGS PATH="$shims:$PATH" \
  npm_config_registry=http://127.0.0.1:9/ npm_config_offline=false \
  make build JOBS="${JOBS:-$(nproc)}" > "$work/make.log" 2>&1) ||
  { tail -n 30 "$work/make.log"; fail "make build"; }
[ ! -e "$work/called" ] || { cat "$work/called"; fail "make build ran npm, node or emscripten"; }
[ ! -e "$tree/tests/web/node_modules" ] || fail "make build installed node_modules"
grep -q '^TONVERA_TESTS:BOOL=OFF$' "$tree/build/CMakeCache.txt" || fail "make build built the tests"

printf 'wait 200\nsnapshot start\nkey esc\nwait 100\nkey y\n' > "$work/quit.script"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY TONVERA_HOST=headless \
  TONVERA_SCRIPT=quit.script TONVERA_DUMP=dumps "$tree/build/apps/tonvera" < /dev/null > /dev/null) ||
  fail "the copy's tonvera did not run"
grep -q "Tonvera" "$work/dumps/start.txt" || fail "the copy's tonvera showed no title"
[ -x "$tree/build/apps/relpitch" ] && [ -x "$tree/build/bgx/bgx" ] || fail "make build left out a program"
rm -rf "$work"
echo "make build needs no npm: passed"
