// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The command line of bgx: a subcommand, its file and its options.
#include <cstdint>
#include <string>
#include <vector>

#include "bgx/melody_stream.h"

enum class BgxCommand : uint8_t { none, play, wav, midi, import, check, info, roll, musicxml };

struct BgxArguments {
    BgxCommand command = BgxCommand::none;
    bool help = false;
    bool version = false;
    std::string input;
    std::string output;  // empty: the input's name with the command's extension
    bool force = false;
    int rate = 44100;
    int track = 0;      // 0: every track
    int channel = 0;    // 0: every channel but the drums' (10)
    int transpose = 0;  // import: semitones
    int beats = 4;      // musicxml: the time signature
    int beatType = 4;
    BgxSettings settings;
};

// False with a message for the user when the line is not one bgx takes.
bool parseArguments(const std::vector<std::string>& words, BgxArguments& arguments,
                    std::string& message);

// The usage text of --help.
std::string usageText();
