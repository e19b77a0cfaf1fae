#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Click to the tone's first sample at the device: the editor and a minimal SDL2 program that
# starts a square wave on a press, side by side in one run on one X display (run.sh gives it),
# each playing to SDL's disk driver made unbuffered. Prints the figures and their ratio.
set -uo pipefail
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
tonvera="$build/apps/tonvera"
reference="$build/bench/host/bench_square_on_press"
onsets="$build/bench/host/libbench_disk_onsets.so"
for needed in "$tonvera" "$reference" "$onsets"; do
  [[ -e "$needed" ]] || { echo "host: click latency: $needed is not built"; exit 0; }
done
for tool in xdotool python3; do
  command -v "$tool" > /dev/null || { echo "host: click latency: $tool is not installed"; exit 0; }
done
mkdir -p "$work/click" "$work/click/dump"
cd "$work/click"
editor=""
square=""
cleanup() {
  [[ -n "$editor" ]] && kill -KILL "$editor" 2> /dev/null
  [[ -n "$square" ]] && kill -KILL "$square" 2> /dev/null
}
trap cleanup EXIT
LD_PRELOAD="$onsets" BENCH_ONSET_LOG="$work/click/editor.onsets" TONVERA_HOST=sdl \
  SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/click/editor.raw" \
  TONVERA_DUMP="$work/click/dump" "$tonvera" > editor.out 2>&1 &
editor=$!
LD_PRELOAD="$onsets" BENCH_ONSET_LOG="$work/click/reference.onsets" SDL_VIDEODRIVER=x11 \
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/click/reference.raw" "$reference" > reference.out 2>&1 &
square=$!
window=$(timeout 20 xdotool search --sync --name '^Tonvera$' 2> /dev/null | head -n 1)
timeout 20 xdotool search --sync --name '^Square on press$' > /dev/null 2>&1
if [[ -z "$window" ]]; then
  echo "host: click latency: no Tonvera window appeared"
  exit 0
fi
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
scale=$(( WIDTH / 640 < HEIGHT / 400 ? WIDTH / 640 : HEIGHT / 400 ))
(( scale < 1 )) && scale=1
left=$(( X + (WIDTH - 640 * scale) / 2 ))
top=$(( Y + (HEIGHT - 400 * scale) / 2 ))
python3 "$here/click_latency.py" clicks "$left" "$top" "$scale" 80 80 clicks.txt
sleep 0.5
xdotool key --window "$window" Escape sleep 0.3 type --window "$window" y 2> /dev/null
kill "$square" 2> /dev/null
for _ in $(seq 1 50); do kill -0 "$editor" 2> /dev/null || break; sleep 0.1; done
python3 "$here/click_latency.py" analyse clicks.txt editor.onsets reference.onsets
late=$(grep -c '^[0-9.]* late:' dump/device.log 2> /dev/null)
echo "host:   editor changes that came after their sample: ${late:-0}"
