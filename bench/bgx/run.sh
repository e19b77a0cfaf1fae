#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# bgx on melody files made of written phrases, side by side with cat in one run (hyperfine, in
# rounds that take turns; medians compared): check, info and midi on a 10 MB file against `cat`
# of it, and `bgx --version` against `cat --version`, printed as ratios with their bars; the
# peak memory of each command on 1 MB and 10 MB (it should not grow with the file). Then `bgx wav` beside `timidity -Ow` rendering the
# MIDI file that `bgx midi` made of the same melody, at two sizes (the sound of a 10 MB melody
# lasts some 260 hours, so the renders run on smaller files of the same phrases); timidity is
# skipped when it is not installed. A second build folder adds its bgx to the comparison, to
# measure a change against the build before it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR [BASELINE_BUILD_DIR]}" && pwd)
bgx="$build/bgx/bgx"
[ -x "$bgx" ] || cmake --build "$build" --target bgx >/dev/null
baseline=""
if [ -n "${2:-}" ]; then
  baseline="$(cd "$2" && pwd)/bgx/bgx"
  [ -x "$baseline" ] || { echo "no bgx in $2" >&2; exit 2; }
fi
command -v hyperfine > /dev/null || { echo "hyperfine is not installed (apt-get install hyperfine)"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

melody() {  # NAME BYTES
  awk -v bytes="$2" 'BEGIN {
    printf "p:\r\nT120\r\n;\r\n"; n = 14
    note = "O4C4D4.E+8R4O5G8A16B-32C16"
    while (n < bytes) {
      line = ""
      for (i = 0; i < 3; i++) line = line note
      printf "p:\r\n%s\r\n;\r\n", line; n += length(line) + 9
    }
  }' > "$1"
}

melody M1M.BGX $((1024 * 1024))
melody M10M.BGX $((10 * 1024 * 1024))
echo "== 10 MB melody: $(stat -c %s M10M.BGX) bytes, $("$bgx" info M10M.BGX | grep notes)"
cat M10M.BGX > /dev/null  # all start from the page cache

bgxs=("$bgx")
[ -n "$baseline" ] && bgxs+=("$baseline")
commands=("cat M10M.BGX" "cat --version")
for b in "${bgxs[@]}"; do
  commands+=("$b check M10M.BGX" "$b info M10M.BGX" "$b midi M10M.BGX -o M10M.mid --force"
             "$b --version")
done
# Rounds of a few runs of every command in turn, so that a change in the machine's load meets
# them all alike; each command's median over all its runs is compared.
for round in 1 2 3 4 5; do
  hyperfine -N -i -w 1 -r 5 --export-json "times$round.json" "${commands[@]}" > /dev/null 2>&1
done
PYTHONPATH="$here/.." python3 - times*.json << 'PY'
import sys
from medians import medians
results = medians(sys.argv[1:])
cat, cat_version = results["cat M10M.BGX"], results["cat --version"]
bars = {"check": (10, 3, cat), "info": (10, 3, cat), "midi": (15, 5, cat),
        "--version": (2, 1.2, cat_version)}
print(f"{'cat M10M.BGX':60.60} {cat * 1000:8.1f} ms (medians of 25 runs)")
print(f"{'cat --version':60.60} {cat_version * 1000:8.1f} ms")
for command, median in results.items():
    if command.startswith("cat "):
        continue
    word = command.split()[1]
    bar, goal, reference = bars[word]
    ref = "cat --version" if word == "--version" else "cat"
    print(f"{command:60.60} {median * 1000:8.1f} ms  {median / reference:5.1f}x {ref}"
          f"  (bar {bar}x, goal {goal}x)")
PY

echo "== peak memory (should not grow with the file)"
for command in check info midi; do
  for size in 1M 10M; do
    out=()
    [ "$command" = midi ] && out=(-o "M$size.mid" --force)
    /usr/bin/time -f "%M" "$bgx" "$command" "M$size.BGX" "${out[@]}" > /dev/null 2> time.txt || true
    printf 'bgx %-6s %4s: %6s KB\n' "$command" "$size" "$(tail -n 1 time.txt)"
  done
done

measure() {  # LABEL COMMAND...: wall time and peak memory
  local label=$1; shift
  /usr/bin/time -f "$label %e s, peak %M KB" "$@" > /dev/null 2> time.txt || true
  tail -n 1 time.txt
}

for kb in 10 50; do
  melody "M$kb.BGX" $((kb * 1024))
  "$bgx" midi "M$kb.BGX" -o "M$kb.mid" --force
  echo "== $kb kB melody: $("$bgx" info "M$kb.BGX" | grep duration)"
  measure "bgx wav:      " "$bgx" wav "M$kb.BGX" -o "bgx$kb.wav" --force
  echo "               $(stat -c %s "bgx$kb.wav") bytes"
  if command -v timidity > /dev/null; then
    measure "timidity -Ow: " timidity -Ow -o "timidity$kb.wav" "M$kb.mid"
    echo "               $(stat -c %s "timidity$kb.wav") bytes"
  else
    echo "timidity -Ow:  skipped (not installed)"
  fi
  rm -f "bgx$kb.wav" "timidity$kb.wav"
done
