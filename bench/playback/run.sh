#!/usr/bin/env bash
# Playback timing in the real sdl host: a 76-cell melody of mixed lengths is recorded and played
# at tempo 120 and 200 with SDL's disk audio driver; the audio is measured against the ideal
# schedule (each note its duration, then the gap of soundTime). Prints figures; never fails a run.
set -uo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
binary="$build/apps/tonvera"
if [[ ! -x "$binary" ]]; then
  echo "playback: $binary is missing; build it first"
  exit 0
fi
# KILL: the sdl host answers TERM as a closed window, with the quit question.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tempo in 120 200; do
  python3 -c "import sys; sys.path.insert(0, '$here'); import melody; print(melody.script($tempo), end='')" \
    > "$work/script-$tempo.txt"
  (cd "$work" && TONVERA_HOST=sdl SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk \
     SDL_DISKAUDIOFILE="$work/audio-$tempo.raw" TONVERA_SCRIPT="$work/script-$tempo.txt" \
     timeout -s KILL 240 "$binary" > "$work/out-$tempo.txt" 2>&1)
  status=$?
  if [[ $status -ne 0 ]]; then
    echo "playback: tempo $tempo: the editor ended with $status"; sed -n 1,5p "$work/out-$tempo.txt"
    continue
  fi
  (cd "$here" && python3 analyse.py "$work/audio-$tempo.raw" "$tempo") || true
done
exit 0
