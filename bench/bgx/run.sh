#!/usr/bin/env bash
# bgx on melody files made of written phrases. `bgx wav` beside `timidity -Ow` rendering the MIDI
# file that `bgx midi` made of the same melody (time and peak memory of each, at two sizes: the
# memory should not grow with the file), and `bgx check` beside `cat` on a 10 MB file (aim: within
# 3x). The sound of a 10 MB melody lasts some 260 hours (80 GB of WAV), so the renders run on
# smaller files of the same phrases. timidity is skipped when it is not installed
# (apt-get install timidity).
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
bgx="$build/bgx/bgx"
[ -x "$bgx" ] || cmake --build "$build" --target bgx >/dev/null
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

now() { date +%s%N; }
best() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
cat M10M.BGX > /dev/null  # both start from the page cache
cat_ns="" check_ns=""
for _ in 1 2 3; do
  start=$(now); cat M10M.BGX > /dev/null; cat_ns=$(best "$cat_ns" $(( $(now) - start )))
  start=$(now); "$bgx" check M10M.BGX > /dev/null || true
  check_ns=$(best "$check_ns" $(( $(now) - start )))
done
measure "bgx check:    " "$bgx" check M10M.BGX
echo "cat:          $(( cat_ns / 1000000 )) ms; bgx check: $(( check_ns / 1000000 )) ms"
awk -v a="$check_ns" -v b="$cat_ns" 'BEGIN { printf "ratio check/cat: %.1f (target 3 or less)\n", a / b }'
