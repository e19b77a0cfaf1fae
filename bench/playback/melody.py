# SPDX-License-Identifier: GPL-2.0-or-later
"""The benchmark melody: 76 recorded cells of mixed lengths, dots and a few rests, the script that
records and plays it in the editor, and the ideal schedule of the 75 cells before the cursor."""
import math

GAP = 5  # soundTime at start-up, in milliseconds
# (length, dotted) in turn.
LENGTHS = [(4, False), (8, False), (8, True), (16, False), (2, False), (32, False), (4, True),
           (16, False), (8, False), (12, False), (1, False), (16, True), (3, False)]
CELLS = 76


def cells():
    """(kind, position, length, dotted) for cells 1..76; kind is white, black or rest."""
    out = []
    for i in range(CELLS):
        length, dotted = LENGTHS[i % len(LENGTHS)]
        if i % 19 == 18:
            out.append(("rest", 0, length, dotted))
        elif i % 5 == 4:
            out.append(("black", [1, 2, 4, 5, 6, 8, 9][i % 7], length, dotted))
        else:
            out.append(("white", 1 + (i * 3) % 15, length, dotted))
    return out


def duration(tempo, length, dotted):
    whole = 1000 * 60.0 / tempo * 4.0
    base = whole * 1.5 if dotted else whole
    value = base / length
    return int(math.floor(value + 0.5))


def script(tempo):
    lines = ["wait 1500", "click 64 104", "wait 400", "click 256 72", "wait 200", f"type {tempo}",
             "key enter", "wait 300"]
    current = 4
    for kind, position, length, dotted in cells():
        # Each cell takes the base length when it is recorded; typed lines are never dropped.
        if length != current:
            lines += ["click 256 88", "wait 200", f"type {length}", "key enter", "wait 300"]
            current = length
        # A dot set on the free cell stays when the note is recorded into it.
        if dotted:
            lines += ["key .", "wait 300"]
        if kind == "white":
            lines.append(f"click {22 + 28 * (position - 1)} 220")
        elif kind == "black":
            lines.append(f"click {36 + 28 * (position - 1)} 160")
        else:
            lines.append("click 610 140")
        lines.append("wait 100")
    lines += ["mouse 400 300", "wait 300", "click 256 104 20"]
    total = sum(duration(tempo, c[2], c[3]) + GAP for c in cells()[:CELLS - 1])
    lines += [f"wait {total + 1500}", "key esc", "wait 300", "key y"]
    return "\n".join(lines) + "\n"


def schedule(tempo):
    """(onset, length) in milliseconds from the first onset, for every sounding played cell."""
    out, at = [], 0
    for kind, _, length, dotted in cells()[:CELLS - 1]:
        d = duration(tempo, length, dotted)
        if kind != "rest":
            out.append((at, d))
        at += d + GAP
    return out
