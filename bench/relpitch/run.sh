#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Converts a generated 100 MB melody file (output to a file, the echo to /dev/null) and copies
# the same file with cat to a file followed by its sync, side by side in one run (hyperfine, or
# the best of three of each without it); prints their ratio (bar 1.5x, goal 1.1x). A second build
# folder converts the same file with its Relpitch in the same run, side by side.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR [BASELINE_BUILD_DIR]}" && pwd)
relpitch="$build/apps/relpitch"
[ -x "$relpitch" ] || { echo "relpitch not built in $build"; exit 0; }
relpitches=("$relpitch")
if [ -n "${2:-}" ]; then
  relpitches+=("$(cd "$2" && pwd)/apps/relpitch")
  [ -x "${relpitches[1]}" ] || { echo "no relpitch in $2" >&2; exit 2; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
megabytes=${RELPITCH_BENCH_MB:-100}

# Phrases as the editor writes them (an octave command on every third note, so the converter has
# work on every note line), with some hand-written phrases that close early or hold comments.
python3 - << 'PY' > "$work/block"
import sys
notes = ["C4", "D4.", "E+8^", "R4", "G8", "A-16", "B2", "C8&", "F4."]
block = "p:\r\nT120\r\n;\r\n"
for p in range(4001):
    line = ""
    for n in range(25):
        octave = f"O{(p * 7 + n) % 6 + 2}" if (p + n) % 3 == 0 else ""
        line += octave + notes[(p + n) % len(notes)]
    block += f"p:\r\n{line}\r\n;\r\n"
    if p % 5 == 0:
        block += "p: comment\r\nl8o5cdefo4gab,o3c;\r\n; O6 closed\r\ndropped O2\r\n"
sys.stdout.buffer.write(block.encode())
PY
block_size=$(stat -c %s "$work/block")
count=$(( megabytes * 1024 * 1024 / block_size + 1 ))
for _ in $(seq "$count"); do cat "$work/block"; done > "$work/SONG.BGX"
size=$(stat -c %s "$work/SONG.BGX")

cat "$work/SONG.BGX" > /dev/null  # both start from the page cache
echo "input: $size bytes, $(wc -l < "$work/SONG.BGX") lines"
# Relpitch puts its output on the disk before it gives it its name; cat is followed by sync of
# its copy, so both measure a file that is on the disk. The echo goes to /dev/null.
if command -v hyperfine > /dev/null; then
  cd "$work"
  commands=("sh -c 'cat SONG.BGX > COPY.BGX && sync COPY.BGX'")
  for r in "${relpitches[@]}"; do commands+=("sh -c '$r SONG.BGX > /dev/null'"); done
  hyperfine -N -w 1 -r 5 --prepare "rm -f COPY.BGX SONG.BG2" --export-json times.json \
    "${commands[@]}" > /dev/null 2>&1
  python3 - times.json "$size" "${relpitches[@]}" << 'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
size = int(sys.argv[2])
cat = results[0]["mean"]
print(f"cat to a file and sync: {cat * 1000:8.1f} ms")
for name, r in zip(sys.argv[3:], results[1:]):
    relpitch = r["mean"]
    print(f"{name}: {relpitch * 1000:8.1f} ms ({size / relpitch / 1e6:.0f} MB/s), "
          f"{relpitch / cat:.2f}x cat (bar 1.5x, goal 1.1x)")
PY
  exit 0
fi
now() { date +%s%N; }
best() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
cat_ns="" relpitch_ns=""
for _ in 1 2 3; do
  rm -f "$work/COPY.BGX" "$work/SONG.BG2"
  start=$(now); cat "$work/SONG.BGX" > "$work/COPY.BGX"; sync "$work/COPY.BGX"
  cat_ns=$(best "$cat_ns" $(( $(now) - start )))
  start=$(now); (cd "$work" && "$relpitch" SONG.BGX > /dev/null); relpitch_ns=$(best "$relpitch_ns" $(( $(now) - start )))
done
echo "cat and sync: $(( cat_ns / 1000000 )) ms"
echo "relpitch: $(( relpitch_ns / 1000000 )) ms ($(stat -c %s "$work/SONG.BG2") bytes written)"
python3 -c 'import sys; a, b, s = map(int, sys.argv[1:])
print(f"relpitch: {s / a * 1000:.0f} MB/s; ratio relpitch/cat: {a / b:.2f} (bar 1.5x, goal 1.1x)")' \
  "$relpitch_ns" "$cat_ns" "$size"
