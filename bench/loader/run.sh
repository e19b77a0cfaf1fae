#!/usr/bin/env bash
# Times loading melody files of 1 MB and 10 MB made of many written phrases; the peak memory
# should be the same for both (the loader streams), the 10 MB load should take under 0.5 s.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
exe="$build/bench/loader/bench_loader"
[ -x "$exe" ] || cmake --build "$build" --target bench_loader >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for mb in 1 10; do
  awk -v bytes=$((mb * 1024 * 1024)) 'BEGIN {
    printf "p:\r\nT120\r\n;\r\n"; n = 14
    note = "O4C4D4.E+8^R4O5G8A16B-32"
    while (n < bytes) {
      line = ""
      for (i = 0; i < 3; i++) line = line note
      printf "p:\r\n%s\r\n;\r\n", line; n += length(line) + 9
    }
  }' > "M$mb.BGX"
  printf '%3s MB: ' "$mb"
  "$exe" "M$mb.BGX" | tail -n 1
done
