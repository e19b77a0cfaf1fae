#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Times loading melody files of 1 MB and 10 MB made of many written phrases; the peak memory
# should be the same for both (the loader streams), the 10 MB load should take under 0.5 s. A
# second build folder loads the same files with its loader, side by side.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR [BASELINE_BUILD_DIR]}" && pwd)
exe="$build/bench/loader/bench_loader"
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
