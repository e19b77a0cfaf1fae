#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs every fuzz target built under DIR for a few seconds each, from its seed corpus.
set -euo pipefail
dir=${1:?usage: run_all.sh BUILD_FUZZ_DIR}
seconds=${FUZZ_SECONDS:-5}
here=$(cd "$(dirname "$0")" && pwd)
status=0
count=0
while IFS= read -r target; do
  name=$(basename "$target")
  corpus=$(mktemp -d)
  seeds="$here/${name#fuzz_}/seeds"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "fuzzing $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" >"$corpus.log" 2>&1; then
    tail -n 40 "$corpus.log"
    status=1
  fi
  count=$((count + 1))
  rm -rf "$corpus" "$corpus.log"
done < <(find "$dir" -type f -name 'fuzz_*' -perm -u+x | sort)
echo "$count fuzz targets run"
exit $status
