// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

void runGroup1Command(int16_t button);
void runGroup2Command(int16_t button);

// The number a typed line holds: its first blank-delimited word as a signed decimal or "$"
// hexadecimal number, in 32 bits; nothing when the line is blank or the word is no number.
std::optional<int32_t> parseNumberLine(std::string_view line);
