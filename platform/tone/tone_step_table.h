// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The band-limited step the tone generator puts at every edge, tabulated over +-24 samples
// (toneLookahead) at 256 points a sample. It is made at build time by scripts/tone_step_table.py,
// so no start computes it.
#include <array>

inline constexpr int toneStepsPerSample = 256;
inline constexpr int toneStepTableSize = 2 * 24 * toneStepsPerSample + 1;
extern const std::array<float, toneStepTableSize> toneStepTable;
