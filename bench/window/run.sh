#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The window where users wait for it, side by side in one run on an Xvfb display of its own:
#  - exec to the first full frame: from the exec to the first read of the screen (MIT-SHM, from
#    the X server) that shows the picture the program shows once settled: tonvera's start screen
#    against a bare SDL2 window that fills itself with one colour (bench_bare_window); the two
#    take turns, 15 starts each (bar: 1.3 x);
#  - whole-window redraw at 1280 x 800: the sdl host's window drawing every row of a screen of
#    text over graphics, against a plain scaled blit (bar: 1.2 x).
# Sound goes to SDL's dummy driver in both (there is no sound server here). Prints figures; never
# fails a run.
set -uo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
for program in "$build/apps/tonvera" "$build/bench/window/bench_bare_window" \
  "$build/bench/window/bench_first_frame" "$build/bench/window/bench_window_redraw"; do
  if [[ ! -x "$program" ]]; then
    echo "window: $program is missing; build it first"
    exit 0
  fi
done
if ! command -v xvfb-run > /dev/null; then
  echo "window: xvfb-run is not installed; nothing measured"
  exit 0
fi
if [[ -z "${TONVERA_BENCH_XVFB:-}" ]]; then
  TONVERA_BENCH_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash "$0" "$build"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 TONVERA_HOST=sdl
# Both windows open at 1280 x 800, centred on the 1600 x 1200 screen.
"$build/bench/window/bench_first_frame" 15 160 200 1280 800 -- "$build/apps/tonvera" \
  -- "$build/bench/window/bench_bare_window" > first.txt
python3 - first.txt << 'PY'
import sys
rows = [l.split(None, 3) for l in open(sys.argv[1]) if l.strip()]
(_, tm, tb, *tn), (_, rm, rb, *rn) = rows
note = " ".join(tn + rn)
print(f"window: exec to the first full frame: tonvera median {float(tm):.1f} ms (best {float(tb):.1f}), "
      f"bare SDL2 window median {float(rm):.1f} ms (best {float(rb):.1f}): "
      f"{float(tm) / float(rm):.2f} x (bar 1.3 x) {note}".rstrip())
PY
"$build/bench/window/bench_window_redraw"
exit 0
