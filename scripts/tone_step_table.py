#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# The tone generator's band-limited step, tabulated at build time: the ideal step filtered by a
# Kaiser-windowed sinc whose stop band begins at half the sample rate, over +-24 samples at 256
# points a sample, integrated by the midpoint rule. Every operation is a double operation in the
# order the generator's own definition takes it, so the table holds the same floats, bit for bit.
#   tone_step_table.py OUT.cpp
import math
import struct
import sys

lookahead = 24        # toneLookahead
steps_per_sample = 256
table_size = 2 * lookahead * steps_per_sample + 1
cutoff = 0.4524
kaiser_beta = 7.0


def bessel_i0(x):
    total = 1.0
    term = 1.0
    for k in range(1, 40):
        term *= (x / (2 * k)) * (x / (2 * k))
        total += term
    return total


bessel_beta = bessel_i0(kaiser_beta)


def filter_kernel(x):
    t = x / lookahead
    if t <= -1 or t >= 1:
        return 0.0
    window = bessel_i0(kaiser_beta * math.sqrt(1 - t * t)) / bessel_beta
    arg = math.pi * 2 * cutoff * x
    sinc = 1.0 if x == 0 else math.sin(arg) / arg
    return 2 * cutoff * sinc * window


def step_table():
    substeps = 16
    step = 1.0 / steps_per_sample / substeps
    integral = [0.0] * table_size
    total = 0.0
    for i in range(1, table_size):
        start = -lookahead + (i - 1) / steps_per_sample
        for k in range(substeps):
            total += filter_kernel(start + (k + 0.5) * step) * step
        integral[i] = total
    return [struct.unpack("f", struct.pack("f", v / total))[0] for v in integral]


def main():
    values = step_table()
    lines = [
        "// SPDX-License-Identifier: GPL-2.0-or-later",
        "// Made by scripts/tone_step_table.py at build time.",
        '#include "platform/tone/tone_step_table.h"',
        "",
        f"const std::array<float, {table_size}> toneStepTable = {{",
    ]
    lines += [f"    {v.hex()}f," for v in values]
    lines += ["};", ""]
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(lines))


main()
