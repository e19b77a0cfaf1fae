// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the editor's reader does to a melody file without a word: each place as
// "FILE:LINE:COLUMN: message".
#include <cstdint>
#include <string>
#include <vector>

#include "bgx/melody_stream.h"

struct CheckProblem {
    uint64_t line = 0;
    uint32_t column = 0;
    std::string message;
};

// Reads the whole file and calls report for each problem in the order they are found. False with
// the reason when the file cannot be read.
using CheckReport = void (*)(const CheckProblem& problem);
bool checkMelody(const std::string& path, const BgxSettings& settings, CheckReport report,
                 std::string& reason);
