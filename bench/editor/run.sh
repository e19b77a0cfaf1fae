#!/usr/bin/env bash
# The running editor as a user has it: the sdl host's real X11 window on an Xvfb display, driven
# by real X input from xdotool.
#  - idle processor use of the process (all its threads) over 10 s, from /proc/PID/stat
#    (target below 1 % of a core);
#  - click-to-tone latency over ten presses on white keys: from the moment the host takes the press
#    (input.log of TONVERA_DUMP, on the tone timeline) to the tone's start on that timeline
#    (tones.log) (target below 10 ms). xdotool sends each press right behind the move onto its key,
#    so the time from the move to the tone is shown too: it holds whatever kept the host from
#    reading the press at once (a frame being drawn for the move).
# Prints figures; never fails a run. KEEP=1 keeps the work folder (dumps, input log) for a look.
set -uo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
binary="$build/apps/tonvera"
if [[ ! -x "$binary" ]]; then
  echo "editor: $binary is missing; build it first"
  exit 0
fi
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
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2> /dev/null
  [[ -n "${KEEP:-}" ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/dump"
(cd "$work" && TONVERA_HOST=sdl SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
   TONVERA_DUMP="$work/dump" exec "$binary" > "$work/out.txt" 2>&1) &
pid=$!
window=$(timeout 20 xdotool search --sync --name '^Tonvera$' 2> /dev/null | head -n 1)
if [[ -z "$window" ]]; then
  echo "editor: no Tonvera window appeared:"
  sed -n 1,5p "$work/out.txt"
  exit 0
fi

# Idle: seconds 2 to 12 after the window appeared, nothing happening. User and system ticks of
# the whole process, and of each thread (the program's own and the sound device's).
ticks=$(getconf CLK_TCK)
cpu_ticks() { sed 's/.*) //' "$1/stat" 2> /dev/null | awk '{ print $12 + $13 }'; }
thread_ticks() {
  for task in "/proc/$pid/task/"*; do echo "$(cat "$task/comm" 2> /dev/null) $(cpu_ticks "$task")"; done
}
sleep 2
first=$(cpu_ticks "/proc/$pid")
thread_ticks > "$work/threads-first"
sleep 10
last=$(cpu_ticks "/proc/$pid")
thread_ticks > "$work/threads-last"
if [[ -z "$first" || -z "$last" ]]; then
  echo "editor: the editor ended early:"
  sed -n 1,5p "$work/out.txt"
  exit 0
fi
python3 - "$first" "$last" "$ticks" "$work/threads-first" "$work/threads-last" << 'PY'
import sys
first, last, ticks = (int(a) for a in sys.argv[1:4])
print(f"editor: idle processor use {(last - first) / ticks / 10 * 100:.2f} % of a core over 10 s (target < 1 %)")
before, after = (open(p).read().split("\n") for p in sys.argv[4:6])
for a, b in zip(before, after):
    a, b = a.split(), b.split()
    if len(a) == 2 and len(b) == 2:
        print(f"editor:   thread {a[0]} {(int(b[1]) - int(a[1])) / ticks / 10 * 100:.2f} %")
PY

# Latency: the window shows the 640 x 400 screen at a whole scale, centred in it.
eval "$(xdotool getwindowgeometry --shell "$window")"
scale=$(( WIDTH / 640 < HEIGHT / 400 ? WIDTH / 640 : HEIGHT / 400 ))
(( scale < 1 )) && scale=1
left=$(( (WIDTH - 640 * scale) / 2 ))
top=$(( (HEIGHT - 400 * scale) / 2 ))
xdotool windowfocus --sync "$window" 2> /dev/null || xdotool windowfocus "$window"
# Ten different white keys (key k spans x 28k-19..28k+8, rows 192..247), each pressed for 150 ms.
for k in 2 4 6 8 10 12 14 16 18 20; do
  x=$(( left + (28 * k - 5) * scale + scale / 2 ))
  y=$(( top + 220 * scale + scale / 2 ))
  xdotool mousemove --window "$window" "$x" "$y" mousedown 1 sleep 0.15 mouseup 1 sleep 0.35
done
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

python3 - "$work/dump/input.log" "$work/dump/tones.log" << 'PY'
import sys
try:
    inputs = [l.split(None, 1) for l in open(sys.argv[1]).read().split("\n") if l]
    tones = [l.split() for l in open(sys.argv[2]).read().split("\n") if l]
except OSError as e:
    print(f"editor: no input log or tone log ({e})")
    sys.exit(0)
presses, moves, moved = [], [], None
for at, event in inputs:
    if event.startswith("mouse "):
        moved = float(at)
    elif event == "down left":
        presses.append(float(at))
        moves.append(moved)
ons = [float(t[0]) for t in tones if t[1] == "on"]
if len(presses) != 10 or len(ons) != 10 or None in moves:
    print(f"editor: expected 10 presses after moves and 10 tones, got {len(presses)} and {len(ons)}")
    sys.exit(0)
def show(what, since):
    latency = [on - t for on, t in zip(ons, since)]
    print("editor: click-to-tone latency %s: mean %.3f ms, largest %.3f ms over 10 clicks (target < 10 ms)"
          % (what, sum(latency) / len(latency), max(latency)))
    print("editor:   each: " + " ".join("%.3f" % v for v in latency))
show("from the press", presses)
show("from the move just before it", moves)
PY
exit 0
