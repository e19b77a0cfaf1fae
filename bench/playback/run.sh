#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Playback timing in the real sdl host: a 76-cell melody of mixed lengths is recorded and played
# at tempo 120 and 200 with SDL's disk audio driver, once on the machine as it is and once with
# every processor kept busy by loops of the shell; the audio is measured against the ideal
# schedule (each note its duration, then the gap of soundTime), and device.log shows any change
# that came too late for its sample. Prints figures; never fails a run. LOADS="0 N" chooses the
# busy loops (default: none, then one for each processor).
set -uo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
binary="$build/apps/tonvera"
if [[ ! -x "$binary" ]]; then
  echo "playback: $binary is missing; build it first"
  exit 0
fi
work=$(mktemp -d)
busy=()
stop_busy() {
  for p in "${busy[@]}"; do kill "$p" 2> /dev/null; done
  for p in "${busy[@]}"; do wait "$p" 2> /dev/null; done
  busy=()
}
trap 'stop_busy; rm -rf "$work"' EXIT
for load in ${LOADS:-0 $(nproc)}; do
  label=", idle"
  ((load > 0)) && label=", $load busy loops"
  for tempo in 120 200; do
    python3 -c "import sys; sys.path.insert(0, '$here'); import melody; print(melody.script($tempo), end='')" \
      > "$work/script-$tempo.txt"
    for _ in $(seq "$load"); do (while :; do :; done) & busy+=($!); done
    rm -rf "$work/dump"
    # KILL: the sdl host answers TERM as a closed window, with the quit question.
    (cd "$work" && TONVERA_HOST=sdl SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk \
       SDL_DISKAUDIOFILE="$work/audio-$tempo.raw" TONVERA_SCRIPT="$work/script-$tempo.txt" \
       TONVERA_DUMP="$work/dump" timeout -s KILL 240 "$binary" > "$work/out-$tempo.txt" 2>&1)
    status=$?
    stop_busy
    if [[ $status -ne 0 ]]; then
      echo "playback: tempo $tempo$label: the editor ended with $status"; sed -n 1,5p "$work/out-$tempo.txt"
      continue
    fi
    (cd "$here" && python3 analyse.py "$work/audio-$tempo.raw" "$tempo" "$label" "$work/dump/tones.log") || true
    late=$(grep -c ' late: ' "$work/dump/device.log")
    echo "playback:   changes that came after their sample: $late"
  done
done
exit 0
