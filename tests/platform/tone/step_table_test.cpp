// SPDX-License-Identifier: GPL-2.0-or-later
// The step table made at build time holds, bit for bit, the floats the tone generator computed
// at every start before: the Kaiser-windowed sinc integrated by the midpoint rule.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/tone/tone_step_table.h"
#include "platform/tone/tone_synthesis.h"

namespace {

constexpr double cutoff = 0.4524;
constexpr double kaiserBeta = 7.0;

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

double filterKernel(double x) {
    const double t = x / toneLookahead;
    if (t <= -1 || t >= 1)
        return 0;
    const double window = besselI0(kaiserBeta * std::sqrt(1 - t * t)) / besselI0(kaiserBeta);
    const double arg = M_PI * 2 * cutoff * x;
    const double sinc = x == 0 ? 1 : std::sin(arg) / arg;
    return 2 * cutoff * sinc * window;
}

std::array<float, toneStepTableSize> computedStepTable() {
    constexpr int substeps = 16;
    constexpr double step = 1.0 / toneStepsPerSample / substeps;
    std::array<double, toneStepTableSize> integral{};
    double sum = 0;
    for (int i = 1; i < toneStepTableSize; ++i) {
        const double from = -toneLookahead + static_cast<double>(i - 1) / toneStepsPerSample;
        for (int k = 0; k < substeps; ++k) sum += filterKernel(from + (k + 0.5) * step) * step;
        integral[static_cast<std::size_t>(i)] = sum;
    }
    std::array<float, toneStepTableSize> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(integral[i] / sum);
    return table;
}

TEST(ToneStepTable, TheBuiltTableIsTheComputedOneBitForBit) {
    const std::array<float, toneStepTableSize> computed = computedStepTable();
    for (std::size_t i = 0; i < computed.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(toneStepTable[i]), std::bit_cast<uint32_t>(computed[i]))
            << "entry " << i;
    // A step: nothing before it, the whole of it after, half at its moment.
    EXPECT_EQ(toneStepTable.front(), 0.0f);
    EXPECT_EQ(toneStepTable.back(), 1.0f);
    EXPECT_NEAR(toneStepTable[toneStepTableSize / 2], 0.5f, 1e-3f);
}

}  // namespace
