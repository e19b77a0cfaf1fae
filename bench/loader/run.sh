#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The editor's loader on melody files of 1 MB and 10 MB made of many written phrases, beside
# Relpitch converting the same file, in one run (rounds that take turns): the loader's time as a
# ratio of Relpitch's (bar 1.5x, goal 1x). The peak memory should be the same for both sizes (the loader
# streams). A second build folder loads the same files with its loader, side by side.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR [BASELINE_BUILD_DIR]}" && pwd)
exe="$build/bench/loader/bench_loader"
relpitch="$build/apps/relpitch"
[ -x "$exe" ] || cmake --build "$build" --target bench_loader >/dev/null
exes=("$exe")
if [ -n "${2:-}" ]; then
  exes+=("$(cd "$2" && pwd)/bench/loader/bench_loader")
  [ -x "${exes[1]}" ] || { echo "no bench_loader in $2" >&2; exit 2; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for mb in 1 10; do
  python3 - "$((mb * 1024 * 1024))" << 'PY' > "M$mb.BGX"
import sys
size = int(sys.argv[1])
note = "O4C4D4.E+8^R4O5G8A16B-32"
out = ["p:\r\nT120\r\n;\r\n"]
n = 14
while n < size:
    line = note * 3
    out.append(f"p:\r\n{line}\r\n;\r\n")
    n += len(line) + 9
sys.stdout.write("".join(out))
PY
  for e in "${exes[@]}"; do
    printf '%3s MB: %s: ' "$mb" "$e"
    "$e" "M$mb.BGX" | tail -n 1
  done
done
command -v hyperfine > /dev/null || { echo "hyperfine is not installed (apt-get install hyperfine)"; exit 0; }
commands=("$relpitch M10.BGX")
for e in "${exes[@]}"; do commands+=("$e M10.BGX"); done
# Rounds of a few runs of each in turn, so that a change in the machine's load meets both alike;
# the medians over all runs are compared.
for round in 1 2 3 4 5; do
  hyperfine -N -w 1 -r 4 --prepare "rm -f M10.BG2" --export-json "times$round.json" \
    "${commands[@]}" > /dev/null 2>&1
done
PYTHONPATH="$here/.." python3 - times*.json << 'PY'
import sys
from medians import medians
medians = medians(sys.argv[1:])
relpitch = next(iter(medians.values()))
for command, median in medians.items():
    print(f"{command:60.60} {median * 1000:8.1f} ms  {median / relpitch:5.2f}x Relpitch")
print("bar: the loader within 1.5x Relpitch on the same 10 MB file (goal 1x), medians of 20 runs")
PY
