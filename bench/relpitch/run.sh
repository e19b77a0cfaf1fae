#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Converts a generated 100 MB melody file (output to a file, the echo to /dev/null) and copies
# the same file with cat to a file followed by its sync, side by side in one run; prints the
# ratio of their medians (bar 1.5x, goal 1.1x). A second build folder converts the same file with
# its Relpitch in the same run, side by side.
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
# its copy, so both measure a file that is on the disk. The echo goes to /dev/null. The commands
# take turns, round after round, so that a change in the machine's load meets them alike; the
# medians are compared.
cd "$work"
python3 - "$size" "${RELPITCH_BENCH_ROUNDS:-11}" "${relpitches[@]}" << 'PY'
import os, statistics, subprocess, sys, time
size, rounds, relpitches = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
commands = [["sh", "-c", "cat SONG.BGX > COPY.BGX && sync COPY.BGX"]]
commands += [["sh", "-c", f"'{r}' SONG.BGX > /dev/null"] for r in relpitches]
times = [[] for _ in commands]
for round in range(rounds + 1):  # the first round warms up
    for command, taken in zip(commands, times):
        for name in ("COPY.BGX", "SONG.BG2"):
            if os.path.exists(name):
                os.remove(name)
        start = time.perf_counter()
        subprocess.run(command, check=True)
        if round > 0:
            taken.append(time.perf_counter() - start)
cat = statistics.median(times[0])
print(f"cat to a file and sync: {cat * 1000:8.1f} ms (median of {rounds}, best {min(times[0]) * 1000:.1f})")
for name, taken in zip(relpitches, times[1:]):
    relpitch = statistics.median(taken)
    print(f"{name}: {relpitch * 1000:8.1f} ms (best {min(taken) * 1000:.1f}, "
          f"{size / relpitch / 1e6:.0f} MB/s), {relpitch / cat:.2f}x cat (bar 1.5x, goal 1.1x)")
PY
