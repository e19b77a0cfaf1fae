#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The sdl host's timing: tone timeline accuracy (disk audio), idle processor use, start-up time,
# and on the X display the click to the tone's first sample at the device beside a minimal SDL2
# program (click_latency.sh). Runs under xvfb-run when it is installed (the real X11 path), else
# on SDL's dummy video.
set -uo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# Again under xvfb-run, on a display of its own.
if [ -z "${TONVERA_BENCH_XVFB:-}" ] && command -v xvfb-run >/dev/null; then
  TONVERA_BENCH_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$build"
fi
probe="$build/bench/host/bench_host_probe"
[ -x "$probe" ] || { echo "host: $probe is not built"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

export SDL_VIDEODRIVER=dummy
[ -n "${TONVERA_BENCH_XVFB:-}" ] && export SDL_VIDEODRIVER=x11
echo "video: $SDL_VIDEODRIVER"

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/tones.raw" TONVERA_HOST=sdl "$probe" tones >/dev/null 2>&1
"$probe" analyse "$work/tones.raw"

printf 'wait 10000\nkey q\n' > idle.txt
SDL_AUDIODRIVER=dummy TONVERA_SCRIPT=idle.txt "$probe" idle 2>/dev/null

for _ in 1 2 3; do SDL_AUDIODRIVER=dummy "$probe" start 2>/dev/null; done
tonvera="$build/apps/tonvera"
if [ -x "$tonvera" ]; then
  printf 'wait 100\nkey esc\nwait 200\nkey y\n' > quit.txt
  start=$(date +%s%N)
  SDL_AUDIODRIVER=dummy TONVERA_SCRIPT=quit.txt timeout -s KILL 30 "$tonvera" >/dev/null 2>&1
  echo "tonvera start, first screen and quit, less the script's 300 ms: $(( ($(date +%s%N) - start) / 1000000 - 300 )) ms"
fi

[ -n "${TONVERA_BENCH_XVFB:-}" ] && bash "$here/click_latency.sh" "$build" "$work"
