// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>

// Measures how pure a tone is by windowing its samples, transforming them with an in-place radix-2
// FFT and comparing bin levels. worstAliasDb builds on spectrumDb, so both need a power-of-two
// sample count. The levels are not scaled by that count, so only differences between them carry
// meaning.
std::vector<double> spectrumDb(std::span<const int16_t> samples) {
    const std::size_t n = samples.size();
    std::vector<std::complex<double>> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        x[i] = w * samples[i];
    }
    // Bit-reversal order, which the in-place passes below rely on. j counts up from its top bit:
    // for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being
    // swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> root = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < len / 2; ++k, w *= root) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
    // Real input mirrors its upper half, so the lower bins suffice. The tiny offset keeps the
    // logarithm finite: a zero bin reads -240 dB.
    std::vector<double> level(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i) level[i] = 20 * std::log10(std::abs(x[i]) + 1e-12);
    return level;
}

double worstAliasDb(std::span<const int16_t> samples, double frequency, int sampleRate) {
    const std::vector<double> level = spectrumDb(samples);
    const double binHz = static_cast<double>(sampleRate) / static_cast<double>(samples.size());
    // The window's main lobe is 4 bins wide on either side; the tone and each harmonic are masked
    // with a margin, and so is the lowest 20 Hz or so.
    constexpr long lobe = 8;
    const auto bins = static_cast<long>(level.size());
    std::vector<bool> masked(level.size(), false);
    // The frequency must be above zero, or h would never reach half the sample rate.
    for (double h = frequency; h < sampleRate / 2.0; h += frequency) {
        const long centre = std::lround(h / binHz);
        for (long b = std::max(0L, centre - lobe); b <= centre + lobe && b < bins; ++b)
            masked[static_cast<std::size_t>(b)] = true;
    }
    const long fundamental = std::lround(frequency / binHz);
    // A tone between two bins peaks beside its rounded bin, so the highest level nearby is the
    // reference.
    const double tone = *std::max_element(level.begin() + std::max(0L, fundamental - lobe),
                                          level.begin() + std::min(bins, fundamental + lobe + 1));
    double worst = -1000;
    for (std::size_t b = 30; b < level.size(); ++b)
        if (!masked[b])
            worst = std::max(worst, level[b]);
    return worst - tone;
}
