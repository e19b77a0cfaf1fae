#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# bgx wav -o - streams: the first bytes of the WAV reach the pipe long before the render ends, and
# the stream holds the same bytes as the file bgx writes of the same melody.
import hashlib
import os
import subprocess
import sys
import tempfile
import time

bgx = sys.argv[1]


def melody(size):
    note = "O4C4D4.E+8R4O5G8A16B-32C16"
    out = ["p:\r\nT120\r\n;\r\n"]
    n = 14
    while n < size:
        out.append(f"p:\r\n{note * 3}\r\n;\r\n")
        n += len(note) * 3 + 9
    return "".join(out)


with tempfile.TemporaryDirectory() as folder:
    song = os.path.join(folder, "SONG.BGX")
    with open(song, "w", newline="") as f:
        f.write(melody(10 * 1024))
    subprocess.run([bgx, "wav", song, "-o", os.path.join(folder, "SONG.wav")], check=True)
    with open(os.path.join(folder, "SONG.wav"), "rb") as f:
        written = f.read()

    start = time.monotonic()
    player = subprocess.Popen([bgx, "wav", song, "-o", "-"], stdout=subprocess.PIPE)
    first = player.stdout.read(44)
    first_at = time.monotonic() - start
    digest = hashlib.sha256(first)
    total = len(first)
    while chunk := player.stdout.read(1 << 20):
        digest.update(chunk)
        total += len(chunk)
    end_at = time.monotonic() - start
    assert player.wait() == 0, "bgx wav -o - failed"

    assert first[:4] == b"RIFF" and first[36:40] == b"data", first
    assert int.from_bytes(first[40:44], "little") == total - 44, "the header gives the length"
    assert total == len(written) and digest.digest() == hashlib.sha256(written).digest(), \
        "the stream holds the file's bytes"
    # The whole sound takes the render's time; its header comes at once.
    assert first_at < end_at / 4, f"first bytes after {first_at:.3f} s of {end_at:.3f} s"
    print(f"first bytes after {first_at * 1000:.0f} ms, all {total} bytes after {end_at * 1000:.0f} ms")
