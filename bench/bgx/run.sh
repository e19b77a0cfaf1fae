#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# bgx on melody files made of written phrases. `bgx wav` beside `timidity -Ow` rendering the MIDI
# file that `bgx midi` made of the same melody (time and peak memory of each, at two sizes: the
# memory should not grow with the file), and `bgx check` beside `cat` on a 10 MB file (aim: within
# 3x). The sound of a 10 MB melody lasts some 260 hours (80 GB of WAV), so the renders run on
# smaller files of the same phrases. timidity is skipped when it is not installed
# (apt-get install timidity). A second build folder adds its bgx check to the comparison, to
# measure a change against the build before it.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR [BASELINE_BUILD_DIR]}" && pwd)
bgx="$build/bgx/bgx"
[ -x "$bgx" ] || cmake --build "$build" --target bgx >/dev/null
baseline=""
if [ -n "${2:-}" ]; then
  baseline="$(cd "$2" && pwd)/bgx/bgx"
  [ -x "$baseline" ] || { echo "no bgx in $2" >&2; exit 2; }
fi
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

melody M10M.BGX $((10 * 1024 * 1024))
echo "== 10 MB melody: $(stat -c %s M10M.BGX) bytes, $("$bgx" info M10M.BGX | grep notes)"
measure "bgx midi:     " "$bgx" midi M10M.BGX -o M10M.mid --force
measure "bgx info:     " "$bgx" info M10M.BGX

# bgx check beside cat, and beside the bgx of BASELINE_BUILD_DIR when given: hyperfine when it
# is installed (apt-get install hyperfine), else the best of three runs of each.
checks=("$bgx")
[ -n "$baseline" ] && checks+=("$baseline")
measure "bgx check:    " "$bgx" check M10M.BGX
cat M10M.BGX > /dev/null  # all start from the page cache
if command -v hyperfine > /dev/null; then
  commands=("cat M10M.BGX")
  for b in "${checks[@]}"; do commands+=("$b check M10M.BGX"); done
  hyperfine -N -i -w 3 -r 20 --export-json times.json "${commands[@]}" > /dev/null 2>&1
  python3 - times.json << 'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
cat = results[0]["mean"]
for r in results:
    print(f"{r['command']:60.60} {r['mean'] * 1000:8.1f} ms  {r['mean'] / cat:5.1f}x cat")
print("target: bgx check within 3x cat")
PY
else
  now() { date +%s%N; }
  best() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
  cat_ns=""
  for _ in 1 2 3; do
    start=$(now); cat M10M.BGX > /dev/null; cat_ns=$(best "$cat_ns" $(( $(now) - start )))
  done
  echo "cat M10M.BGX: $(( cat_ns / 1000000 )) ms"
  for b in "${checks[@]}"; do
    check_ns=""
    for _ in 1 2 3; do
      start=$(now); "$b" check M10M.BGX > /dev/null || true
      check_ns=$(best "$check_ns" $(( $(now) - start )))
    done
    awk -v a="$check_ns" -v b="$cat_ns" -v name="$b" \
      'BEGIN { printf "%s check M10M.BGX: %d ms, %.1fx cat\n", name, a / 1e6, a / b }'
  done
  echo "target: bgx check within 3x cat"
fi
