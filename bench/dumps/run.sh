#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The peak memory of a headless session with dumps: the editor loads a melody of 76 whole notes
# and plays it for about 1, 10 and 100 minutes of virtual time, writing tones.log and audio.wav.
# Prints for each length the peak resident memory of the tonvera process, the sizes of the two
# dumps and the real time taken. With REFERENCE=path/to/another/tonvera (a build from before the
# dumps were streamed, say) the same sessions run with it side by side. Aim: flat in the length.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
tonvera="$build/apps/tonvera"
[ -x "$tonvera" ] || { echo "tonvera not built in $build"; exit 0; }
reference=${REFERENCE:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The editor's buttons by their place: record mode (group 1 button 4), load (group 3 button 1),
# play (group 2 button 4); then the quit question.
click() { printf 'click %s %s 40\nwait 100\n' "$1" "$2"; }

# Runs one session with the program and prints: peak KB, tones.log bytes, audio.wav bytes, seconds.
session() {
  local program=$1 tempo=$2 minutes=$3 dir
  dir=$(mktemp -d "$work/run.XXXXXX")
  mkdir -p "$dir/work"
  python3 - "$dir/work/MeloFile.BGX" "$tempo" << 'PY'
import sys
notes = "".join("CDEFGAB"[i % 7] + "1" for i in range(76))
open(sys.argv[1], "wb").write(("p:\r\nT%s\r\n;\r\np:\r\nO4%s\r\n;\r\n" % (sys.argv[2], notes)).encode())
PY
  {
    echo "wait 100"
    click 64 104; echo "wait 300"
    click 512 56; echo "wait 500"
    click 256 104
    echo "wait $(( minutes * 61000 + 2000 ))"
    printf 'key esc\nwait 100\nkey y\n'
  } > "$dir/script.txt"
  python3 - "$program" "$dir" << 'PY'
import os, resource, subprocess, sys, time
program, folder = sys.argv[1], sys.argv[2]
env = dict(os.environ, TONVERA_HOST="headless", TONVERA_SCRIPT=folder + "/script.txt",
           TONVERA_DUMP=folder + "/dumps")
start = time.monotonic()
subprocess.run([program], cwd=folder + "/work", env=env, stdout=subprocess.DEVNULL, check=False)
seconds = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
size = lambda name: os.path.getsize(os.path.join(folder, "dumps", name))
print(peak, size("tones.log"), size("audio.wav"), "%.1f" % seconds)
PY
  rm -rf "$dir"
}

printf '%-10s %8s %-10s %12s %12s %14s %8s\n' program minutes tempo peak_KB tones.log_B audio.wav_B real_s
# Tempo 300, 30 and 3: 76 whole notes last 61 s, 608 s and 6080 s.
for case in "1 300" "10 30" "100 3"; do
  set -- $case
  read -r peak log wav seconds < <(session "$tonvera" "$2" "$1")
  printf '%-10s %8s %-10s %12s %12s %14s %8s\n' streamed "$1" "T$2" "$peak" "$log" "$wav" "$seconds"
  if [ -n "$reference" ]; then
    read -r peak log wav seconds < <(session "$reference" "$2" "$1")
    printf '%-10s %8s %-10s %12s %12s %14s %8s\n' reference "$1" "T$2" "$peak" "$log" "$wav" "$seconds"
  fi
done
