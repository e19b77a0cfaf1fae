#!/usr/bin/env bash
# The running editor in the sdl host (SDL's dummy video and audio drivers): its processor use
# while idle over 10 s (target below 1 % of a core), and the latency from a mouse press on a piano
# key to the start of its tone on the audio timeline (target below 10 ms). Prints figures; never
# fails a run.
set -uo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
binary="$build/apps/tonvera"
if [[ ! -x "$binary" ]]; then
  echo "editor: $binary is missing; build it first"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start_editor() {  # script file, dump folder; the editor's process id is in $!
  (cd "$work" && TONVERA_HOST=sdl SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TONVERA_SCRIPT="$1" \
     TONVERA_DUMP="$2" exec "$binary" > "$work/out.txt" 2>&1) &
}
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# Idle: nothing happens for 13 s; the processor time of seconds 2 to 12 is measured, after start-up.
printf 'wait 13000\nrclick 300 300\nwait 300\nclick 300 300\n' > "$work/idle.txt"
mkdir -p "$work/idle"
start_editor "$work/idle.txt" "$work/idle"
pid=$!
sleep 2
if [[ -r "/proc/$pid/stat" ]]; then
  first=$(cpu_ticks "$pid")
  sleep 10
  last=$(cpu_ticks "$pid")
  awk -v a="$first" -v b="$last" -v t="$ticks" \
    'BEGIN { printf "editor: idle processor use %.2f %% of a core over 10 s (target < 1 %%)\n", (b - a) / t / 10 * 100 }'
else
  echo "editor: the editor ended early:"; sed -n 1,5p "$work/out.txt"
fi
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "editor: the editor did not end after its script; stopped"
  kill -KILL "$pid"
fi
wait "$pid" 2>/dev/null

# Latency: ten presses on keys spaced in time; each tone's start in tones.log against the press.
{
  echo "wait 1500"
  for i in $(seq 0 9); do
    echo "click $((22 + 28 * i)) 220 150"
    echo "wait 310"
  done
  printf 'rclick 300 300\nwait 300\nclick 300 300\n'
} > "$work/clicks.txt"
mkdir -p "$work/clicks"
start_editor "$work/clicks.txt" "$work/clicks"
pid=$!
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  # The quit answer was not taken: stop it, its tones are lost with it.
  echo "editor: the editor did not end after its script; stopped"
  kill -KILL "$pid"
fi
wait "$pid" 2>/dev/null
python3 - "$work/clicks/tones.log" <<'PY'
import sys
try:
    lines = open(sys.argv[1]).read().split("\n")
except OSError as e:
    print(f"editor: no tone log ({e})")
    sys.exit(0)
ons = [float(l.split()[0]) for l in lines if " on " in l]
# Press i is due at 1500 + i * (150 + 40 + 310) ms of the script's clock.
presses = [1500 + i * 500 for i in range(10)]
if len(ons) != len(presses):
    print(f"editor: expected {len(presses)} tones, the log has {len(ons)}")
    sys.exit(0)
latency = [on - press for on, press in zip(ons, presses)]
print("editor: click-to-tone latency mean %.2f ms, largest %.2f ms (target < 10 ms)"
      % (sum(latency) / len(latency), max(latency)))
PY
exit 0
