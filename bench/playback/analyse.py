# SPDX-License-Identifier: GPL-2.0-or-later
"""Measures the played melody in the raw audio of SDL's disk driver (signed 16-bit mono at the sdl
host's device rate) against its ideal schedule, and prints the largest onset and length errors and
the drift, in samples."""
import array
import sys

import melody

RATE = 48000  # the sdl host's device rate (deviceSampleRate)


# A tone is heard where the level reaches 40 % of its height; its band-limited edges ring a little on
# either side, and a crossing inside it dips below that level for a sample or two.
LOUD = 6950 * 2 // 5
CROSSING_GAP = 4


def segments(samples):
    """(first, end) of every tone heard."""
    runs, start, last = [], None, None
    for i, value in enumerate(samples):
        if abs(value) < LOUD:
            continue
        if start is None:
            start = i
        elif i - last > CROSSING_GAP:
            runs.append((start, last + 1))
            start = i
        last = i
    if start is not None:
        runs.append((start, last + 1))
    return runs


def main(raw_path, tempo, label, tone_log):
    samples = array.array("h")
    with open(raw_path, "rb") as f:
        samples.frombytes(f.read())
    ideal = melody.schedule(tempo)
    found = segments(samples)
    if len(found) < len(ideal):
        print(f"tempo {tempo}{label}: only {len(found)} tones in the audio, {len(ideal)} expected")
        return 1
    # Every sounding cell sounded once when it was recorded and once when it was played; any other
    # count means the recording went wrong, and the figures below compare other notes. The tone log
    # tells, as SDL's disk driver starts its file again whenever the host opens the device after
    # idling: the file holds the playback, not every note recorded before it.
    recorded = sum(1 for c in melody.cells() if c[0] != "rest")
    if tone_log:
        with open(tone_log) as f:
            started = sum(1 for line in f if line.split()[1:2] == ["on"])
        if started != recorded + len(ideal):
            print(f"tempo {tempo}{label}: {started} tones in the tone log, {recorded + len(ideal)} "
                  "expected: the recording is not the scripted melody")
    played = found[-len(ideal):]
    first = played[0][0]
    onset_errors, length_errors = [], []
    for (start, end), (at, length) in zip(played, ideal):
        onset_errors.append(start - first - round(at * RATE / 1000))
        length_errors.append(end - start - round(length * RATE / 1000))
    worst_onset = max(onset_errors, key=abs)
    worst_length = max(length_errors, key=abs)
    span = ideal[-1][0] / 1000
    print(f"tempo {tempo}{label}: {len(ideal)} tones over {span:.2f} s; largest onset error {worst_onset} samples, "
          f"largest length error {worst_length} samples, drift {onset_errors[-1]} samples "
          f"(target: 1 or less, no drift)")
    return 0 if abs(worst_onset) <= 1 and abs(worst_length) <= 1 and abs(onset_errors[-1]) <= 1 else 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else "",
                  sys.argv[4] if len(sys.argv) > 4 else None))
