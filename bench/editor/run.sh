#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The running editor as a user has it: the sdl host's real X11 window on an Xvfb display, driven
# by real X input from xdotool. Sound goes to SDL's disk driver (there is no sound card here): it
# calls the host back at the pace of a real device, and the host's device.log notes, on the
# monotonic clock, each press as the host takes it from the window system and each buffer the
# callback hands over that holds a tone's first sample.
#  - idle processor use over 10 s of the editor and, side by side, of a minimal SDL2 program that
#    only opens a window (bench_minimal_window), from /proc/PID/task/*/schedstat
#    (target: the editor under 0.2 % of a core);
#  - press-to-device latency over 20 presses on white keys, some after idling (the sound device
#    has closed and opens again), some in a row: from the press to the callback handing over the
#    buffer with the tone's first sample (target: worst under 10 ms), with where in that buffer
#    the sample lies;
#  - 20 taps (xdotool click: press and release with no time between), after idling, one right
#    behind another, and inside the long sounding of the key before (Melo_Time 400 ms): each must
#    sound its key.
# Prints figures; never fails a run. KEEP=1 keeps the work folder (dumps, logs) for a look.
set -uo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
binary="$build/apps/tonvera"
minimal="$build/bench/editor/bench_minimal_window"
for program in "$binary" "$minimal"; do
  if [[ ! -x "$program" ]]; then
    echo "editor: $program is missing; build it first"
    exit 0
  fi
done
for tool in xvfb-run xdotool python3; do
  if ! command -v "$tool" > /dev/null; then
    echo "editor: $tool is not installed; nothing measured"
    exit 0
  fi
done
# A display of our own, large enough for the window at twice its size.
if [[ -z "${TONVERA_BENCH_XVFB:-}" ]]; then
  TONVERA_BENCH_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash "$0" "$build"
fi

work=$(mktemp -d)
pid=""
reference=""
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2> /dev/null
  [[ -n "$reference" ]] && kill -KILL "$reference" 2> /dev/null
  [[ -n "${KEEP:-}" ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/dump"
(cd "$work" && TONVERA_HOST=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
   TONVERA_DUMP="$work/dump" exec "$binary" > "$work/out.txt" 2>&1) &
pid=$!
"$minimal" > /dev/null 2>&1 &
reference=$!
window=$(timeout 20 xdotool search --sync --name '^Tonvera$' 2> /dev/null | head -n 1)
if [[ -z "$window" ]]; then
  echo "editor: no Tonvera window appeared:"
  sed -n 1,5p "$work/out.txt"
  exit 0
fi
timeout 20 xdotool search --sync --name '^Minimal SDL2 window$' > /dev/null 2>&1

# Idle: seconds 2 to 12 after the windows appeared, nothing happening. Processor time of every
# thread, in nanoseconds.
cpu_ns() {
  local total=0
  for task in "/proc/$1/task/"*; do
    read -r ns _ < "$task/schedstat" 2> /dev/null && total=$((total + ns))
  done
  echo "$total"
}
sleep 2
editor_first=$(cpu_ns "$pid")
reference_first=$(cpu_ns "$reference")
sleep 10
editor_last=$(cpu_ns "$pid")
reference_last=$(cpu_ns "$reference")
kill "$reference" 2> /dev/null
wait "$reference" 2> /dev/null
reference=""
if ! kill -0 "$pid" 2> /dev/null; then
  echo "editor: the editor ended early:"
  sed -n 1,5p "$work/out.txt"
  exit 0
fi
python3 - "$editor_first" "$editor_last" "$reference_first" "$reference_last" << 'PY'
import sys
a, b, c, d = (int(v) for v in sys.argv[1:5])
print(f"editor: idle processor use over 10 s: editor {(b - a) / 1e7 / 10:.3f} % of a core, "
      f"minimal SDL2 window {(d - c) / 1e7 / 10:.3f} % (target: editor < 0.2 %)")
PY

# The window shows the 640 x 400 screen at a whole scale, centred in it.
eval "$(xdotool getwindowgeometry --shell "$window")"
scale=$(( WIDTH / 640 < HEIGHT / 400 ? WIDTH / 640 : HEIGHT / 400 ))
(( scale < 1 )) && scale=1
left=$(( (WIDTH - 640 * scale) / 2 ))
top=$(( (HEIGHT - 400 * scale) / 2 ))
xdotool windowfocus --sync "$window" 2> /dev/null || xdotool windowfocus "$window"
# The frame a change of focus asks for is drawn before the first press, as a user moving in is.
sleep 0.5
# White key k spans x 28k-19..28k+8, rows 192..247.
at() { echo "$(( left + (28 * $1 - 5) * scale + scale / 2 )) $(( top + 220 * scale + scale / 2 ))"; }
# Latency: 20 presses of 150 ms; every fifth after 1.3 s of quiet (the device has closed).
for i in $(seq 0 19); do
  k=$(( 2 + i % 10 ))
  pause=0.35
  (( i % 5 == 0 )) && pause=1.3
  xdotool sleep "$pause" mousemove --window "$window" $(at "$k") mousedown 1 sleep 0.15 mouseup 1
done
sleep 0.5
echo "presses done" > "$work/mark-presses"
marked=$(wc -l < "$work/dump/device.log")
# Taps: 5 after 1.3 s of quiet, 5 one right behind another, then Melo_Time 400 and 10 taps 100 ms
# apart, each inside the sounding of the one before.
for k in 2 3 4 5 6; do xdotool sleep 1.3 mousemove --window "$window" $(at "$k") click 1; done
for k in 7 8 9 10 11; do xdotool sleep 0.05 mousemove --window "$window" $(at "$k") click 1; done
xdotool sleep 0.3 mousemove --window "$window" $(( left + 64 * scale )) $(( top + 72 * scale )) click 1
xdotool sleep 0.3 key 4 0 0 Return
sleep 0.5
for k in 2 3 4 5 6 7 8 9 10 11; do xdotool sleep 0.1 mousemove --window "$window" $(at "$k") click 1; done
sleep 5
xdotool key Escape
sleep 0.2
xdotool key y
for _ in $(seq 1 100); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2> /dev/null; then
  echo "editor: the editor did not end after Escape and y; stopped"
  kill -KILL "$pid"
fi
wait "$pid" 2> /dev/null
pid=""

python3 - "$work/dump/device.log" "$work/dump/tones.log" "$marked" << 'PY'
import re
import statistics
import sys
try:
    device = [l.split(" ", 1) for l in open(sys.argv[1]).read().split("\n") if l]
    # The callback's notes reach the file a little after the presses the host writes at once.
    marked = int(sys.argv[3])
    device = sorted(device[:marked], key=lambda d: float(d[0])) + \
        sorted(device[marked:], key=lambda d: float(d[0]))
    tones = [l.split() for l in open(sys.argv[2]).read().split("\n") if l]
except OSError as e:
    print(f"editor: no device log or tone log ({e})")
    sys.exit(0)
rate, buffer, lead = 48000, 96, 240
for _, line in device:
    m = re.match(r"open (\d+) Hz, buffer (\d+) samples, lead (\d+) samples", line)
    if m:
        rate, buffer, lead = (int(v) for v in m.groups())
        break
def pairs(lines):
    """(press time, handover time, sample in its buffer) of each press and the tone after it."""
    out, pressed = [], None
    for at, line in lines:
        if line == "down left":
            pressed = float(at)
        m = re.match(r"tone \d+ Hz handed over, sample (\d+)", line)
        if m and pressed is not None:
            out.append((pressed, float(at), int(m.group(1))))
            pressed = None
    return out
presses = pairs(device[:marked])
if len(presses) != 20:
    print(f"editor: expected 20 presses each answered by a tone, got {len(presses)}")
else:
    handover = [h - p for p, h, _ in presses]
    sounding = [h - p + s * 1000 / rate for p, h, s in presses]
    print(f"editor: device {rate} Hz, buffer {buffer} samples ({buffer * 1000 / rate:.2f} ms), "
          f"lead {lead} samples ({lead * 1000 / rate:.2f} ms)")
    print(f"editor: press-to-device latency over 20 presses: median {statistics.median(handover):.2f} ms, "
          f"worst {max(handover):.2f} ms (target: worst < 10 ms)")
    print(f"editor:   to the first sample's place in that buffer: median {statistics.median(sounding):.2f} ms, "
          f"worst {max(sounding):.2f} ms")
    print("editor:   each (every fifth after 1.3 s of quiet, the device opening on the press): "
          + " ".join("%.2f" % v for v in handover))
    idle = [handover[i] for i in range(0, 20, 5)]
    held = [handover[i] for i in range(20) if i % 5]
    print(f"editor:   after quiet: median {statistics.median(idle):.2f} ms, worst {max(idle):.2f} ms; "
          f"in a row: median {statistics.median(held):.2f} ms, worst {max(held):.2f} ms")
heard = sum(1 for _, line in device[marked:] if " Hz handed over" in line)
started = sum(1 for t in tones if t[1] == "on") - len(presses)
late = sum(1 for _, line in device if line.startswith("late:"))
print(f"editor: 20 taps: {heard} tones handed to the device, {started} in the tone log "
      f"(target: all 20); changes that came after their sample: {late}")
PY
exit 0
