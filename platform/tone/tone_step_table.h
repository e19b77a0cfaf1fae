// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The band-limited step the tone generator puts at every edge, tabulated over the 48 samples after
// its moment (toneRingSamples) at 256 points a sample: 0 at its moment, 1 at the end. It is made
// at build time by scripts/tone_step_table.py, so no start computes it.
#include <array>

inline constexpr int toneStepsPerSample = 256;
inline constexpr int toneStepTableSize = 48 * toneStepsPerSample + 1;
extern const std::array<float, toneStepTableSize> toneStepTable;
