#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A native build without SDL2, libpng and libsndfile (-DTONVERA_NATIVE_DEPS=OFF) builds with the
# native compiler, none of the web host's sources, and runs the editor headless with its dumps.
# Usage: no_native_deps_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir="$1"
work="$2"
fail() { echo "FAILED: $*"; exit 1; }
rm -rf "$work"
mkdir -p "$work/run"
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$source_dir" CCACHE_NOHASHDIR=1
fi
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTONVERA_WERROR=ON \
  -DTONVERA_NATIVE_DEPS=OFF > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/build" -j "${JOBS:-$(nproc)}" > "$work/build.log" 2>&1 ||
  { grep -m 20 -E 'error|Error' "$work/build.log"; fail "build"; }
! grep -q -- '-lSDL2\|libSDL2\|libpng\|libsndfile' "$work/build/apps/CMakeFiles/tonvera.dir/link.txt" ||
  fail "tonvera links a native library"
grep -q '/platform/host/web/web_host.cpp' "$work/build/compile_commands.json" &&
  fail "the web host is built natively"
printf 'wait 200\nsnapshot start\nkey esc\nwait 100\nkey y\n' > "$work/run/quit.script"
(cd "$work/run" && TONVERA_SCRIPT=quit.script TONVERA_DUMP=dumps "$work/build/apps/tonvera" \
  < /dev/null > /dev/null) || fail "the headless editor"
grep -q "Tonvera\[FMR\]" "$work/run/dumps/start.txt" || fail "no title in the text dump"
[ "$(head -c 8 "$work/run/dumps/start.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "start.png is no PNG"
[ "$(head -c 4 "$work/run/dumps/audio.wav")" = RIFF ] || fail "audio.wav is no WAV"
rm -rf "$work"
echo "the native build without SDL2, libpng and libsndfile runs headless"
