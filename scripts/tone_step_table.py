#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# The tone generator's band-limited step, tabulated at build time. The filter is a Kaiser-windowed
# sinc whose stop band begins at half the sample rate, made minimum-phase: the same magnitude (so
# the same suppression of partials above the Nyquist limit), with all of its ringing after the
# edge's moment instead of half before it. An edge then changes no sample before its moment, so a
# tone can start on the very next sample a device takes. The table holds the step over the 48
# samples after its moment at 256 points a sample.
#
# The minimum-phase filter comes from the real cepstrum (folding the log magnitude's cepstrum onto
# its causal half), computed by FFT on the kernel sampled at the table's points, padded far enough
# that the cepstrum's aliasing stays below the stop band.
#   tone_step_table.py OUT.cpp
import cmath
import math
import struct
import sys

ring_samples = 48     # toneRingSamples
steps_per_sample = 256
taps = ring_samples * steps_per_sample
table_size = taps + 1
cutoff = 0.4524
kaiser_beta = 7.0
fft_size = 1 << 18
magnitude_floor = 1e-9


def bessel_i0(x):
    total = 1.0
    term = 1.0
    for k in range(1, 40):
        term *= (x / (2 * k)) * (x / (2 * k))
        total += term
    return total


bessel_beta = bessel_i0(kaiser_beta)


# The linear-phase kernel, centred, over +-ring_samples / 2.
def filter_kernel(x):
    t = x / (ring_samples / 2)
    if t <= -1 or t >= 1:
        return 0.0
    window = bessel_i0(kaiser_beta * math.sqrt(1 - t * t)) / bessel_beta
    arg = math.pi * 2 * cutoff * x
    sinc = 1.0 if x == 0 else math.sin(arg) / arg
    return 2 * cutoff * sinc * window


def fft(values, inverse=False):
    n = len(values)
    a = list(values)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    sign = 1 if inverse else -1
    size = 2
    while size <= n:
        half = size // 2
        twiddles = [cmath.exp(sign * 2j * math.pi * m / size) for m in range(half)]
        for start in range(0, n, size):
            for m in range(half):
                u = a[start + m]
                v = a[start + m + half] * twiddles[m]
                a[start + m] = u + v
                a[start + m + half] = u - v
        size *= 2
    if inverse:
        a = [v / n for v in a]
    return a


def minimum_phase(kernel):
    spectrum = fft(kernel + [0.0] * (fft_size - len(kernel)))
    log_magnitude = [math.log(max(abs(v), magnitude_floor)) for v in spectrum]
    cepstrum = [v.real for v in fft(log_magnitude, inverse=True)]
    folded = [0.0] * fft_size
    folded[0] = cepstrum[0]
    folded[fft_size // 2] = cepstrum[fft_size // 2]
    for n in range(1, fft_size // 2):
        folded[n] = 2 * cepstrum[n]
    causal = fft([cmath.exp(v) for v in fft(folded)], inverse=True)
    return [v.real for v in causal[: len(kernel)]]


def step_table():
    kernel = [filter_kernel(-ring_samples / 2 + (n + 0.5) / steps_per_sample)
              for n in range(taps)]
    impulse = minimum_phase(kernel)
    integral = [0.0] * table_size
    total = 0.0
    for i, v in enumerate(impulse):
        total += v
        integral[i + 1] = total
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
