// SPDX-License-Identifier: GPL-2.0-or-later
// The step table made at build time: a step that begins at its moment and rises within a few
// samples, whose filter passes and stops what the Kaiser-windowed sinc it comes from does.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "platform/tone/tone_step_table.h"
#include "platform/tone/tone_synthesis.h"

namespace {

constexpr double cutoff = 0.4524;
constexpr double kaiserBeta = 7.0;
constexpr double halfWidth = toneRingSamples / 2.0;

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// The linear-phase kernel, centred on 0.
double filterKernel(double x) {
    const double t = x / halfWidth;
    if (t <= -1 || t >= 1)
        return 0;
    const double window = besselI0(kaiserBeta * std::sqrt(1 - t * t)) / besselI0(kaiserBeta);
    const double arg = std::numbers::pi * 2 * cutoff * x;
    const double sinc = x == 0 ? 1 : std::sin(arg) / arg;
    return 2 * cutoff * sinc * window;
}

// The gain at f cycles a sample of the table's filter (the step's slope) and of the kernel.
double tableGain(double f) {
    std::complex<double> sum;
    for (int i = 0; i + 1 < toneStepTableSize; ++i) {
        const double x = (i + 0.5) / toneStepsPerSample;
        sum += static_cast<double>(toneStepTable[i + 1] - toneStepTable[i]) *
               std::polar(1.0, -2 * std::numbers::pi * f * x);
    }
    return std::abs(sum);
}

double kernelGain(double f) {
    std::complex<double> sum;
    for (int i = 0; i < toneRingSamples * toneStepsPerSample; ++i) {
        const double x = -halfWidth + (i + 0.5) / toneStepsPerSample;
        sum +=
            filterKernel(x) / toneStepsPerSample * std::polar(1.0, -2 * std::numbers::pi * f * x);
    }
    return std::abs(sum);
}

TEST(ToneStepTable, AStepFromItsMomentOn) {
    EXPECT_EQ(toneStepTable.front(), 0.0f);
    EXPECT_EQ(toneStepTable.back(), 1.0f);
    // Minimum-phase: past half way by its third sample, and settled well before the end.
    EXPECT_LT(toneStepTable[1 * toneStepsPerSample], 0.05f);
    EXPECT_GT(toneStepTable[3 * toneStepsPerSample], 0.5f);
    for (int i = 40 * toneStepsPerSample; i < toneStepTableSize; ++i)
        ASSERT_NEAR(toneStepTable[i], 1.0f, 2e-4f) << "entry " << i;
}

TEST(ToneStepTable, PassesAndStopsAsTheKaiserWindowedSinc) {
    for (double f = 0; f <= 0.42; f += 0.02)
        EXPECT_NEAR(tableGain(f), kernelGain(f), 1e-3) << f << " cycles a sample";
    // The stop band, from half the sample rate to where the generator's own partials end.
    for (double f = 0.5; f <= 2.0; f += 0.0625 / 4)
        EXPECT_LT(20 * std::log10(tableGain(f)), -70) << f << " cycles a sample";
}

}  // namespace
