#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Click to the tone's first sample at the device, for the editor and a minimal SDL2 program.

Presses go through the X server as a mouse gives them (XTEST, through ctypes), timed on the
monotonic clock just before each is sent; the preloaded disk_onsets library notes on the same
clock when each program hands its sound driver the buffer holding a tone's first sample, and
where in that buffer the sample lies. The latency is from the press to that sample's moment.

usage: click_latency.py clicks EDITOR_X EDITOR_Y SCALE REFERENCE_X REFERENCE_Y OUT
       click_latency.py analyse CLICKS EDITOR_ONSETS REFERENCE_ONSETS
"""
import ctypes
import statistics
import sys
import time

RATE = 48000
# Enough presses that each median is steady against the phase of the devices' callbacks.
ROUNDS = 60


def clicks(editor_x, editor_y, scale, reference_x, reference_y, out):
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                          ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        print("host: click latency: no X display")
        return 1

    def press(who, x, y, after):
        xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
        x11.XSync(display, 0)
        time.sleep(0.05)
        at = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        x11.XSync(display, 0)
        time.sleep(0.15)
        xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        x11.XSync(display, 0)
        log.write(f"{who} {after} {at}\n")

    with open(out, "w") as log:
        for i in range(ROUNDS):
            # Every fifth press of the editor after 1.3 s of quiet: its sound device has closed.
            quiet = i % 5 == 0
            time.sleep(1.3 if quiet else 0.35)
            key = 2 + i % 10  # white key k spans x 28k-19..28k+8 of the device
            press("editor", editor_x + (28 * key - 5) * scale, editor_y + 220 * scale,
                  "quiet" if quiet else "run")
            time.sleep(0.2)
            press("reference", reference_x, reference_y, "run")
    return 0


def onsets(path):
    found = []
    try:
        for line in open(path):
            at, index = line.split()
            found.append(int(at) + int(index) * 1_000_000_000 // RATE)
    except OSError:
        pass
    return found


def analyse(clicks_path, editor_path, reference_path):
    heard = {"editor": onsets(editor_path), "reference": onsets(reference_path)}
    latency = {"editor": {"quiet": [], "run": []}, "reference": {"run": []}}
    missed = {"editor": 0, "reference": 0}
    for line in open(clicks_path):
        who, after, at = line.split()
        at = int(at)
        later = [t for t in heard[who] if at <= t < at + 200_000_000]
        if later:
            latency[who][after].append((later[0] - at) / 1e6)
        else:
            missed[who] += 1
    editor = latency["editor"]["quiet"] + latency["editor"]["run"]
    reference = latency["reference"]["run"]
    if not editor or not reference:
        print(f"host: click latency: nothing heard (editor {len(editor)}, reference "
              f"{len(reference)} presses answered)")
        return 0

    def figures(values):
        return f"median {statistics.median(values):.2f} ms, worst {max(values):.2f} ms"

    print(f"host: click to the first sample at the device over {len(editor)} presses: editor "
          f"{figures(editor)}; minimal SDL2 program {figures(reference)}")
    ratio = statistics.median(editor) / statistics.median(reference)
    print(f"host:   editor / minimal program: {ratio:.2f} x the median (bar 1.5 x, goal 1.2 x)")
    for after in ("quiet", "run"):
        values = latency["editor"][after]
        if values:
            print(f"host:   editor {'after 1.3 s of quiet' if after == 'quiet' else 'in a run'}: "
                  f"{figures(values)}" + (" (bar: worst 10 ms)" if after == "quiet" else ""))
    if missed["editor"] or missed["reference"]:
        print(f"host:   presses with no tone within 200 ms: editor {missed['editor']}, "
              f"reference {missed['reference']}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 8 and sys.argv[1] == "clicks":
        sys.exit(clicks(*(int(v) for v in sys.argv[2:7]), sys.argv[7]))
    if len(sys.argv) == 5 and sys.argv[1] == "analyse":
        sys.exit(analyse(*sys.argv[2:5]))
    print(__doc__)
    sys.exit(2)
