// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The command line of bgx: a subcommand, its files and its options. The commands and the options
// are each one table below; parsing, --help and the manual page's list of options all come from
// them, so a command or an option is added in one place.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bgx/melody_stream.h"

enum class BgxCommand : uint8_t { none, play, wav, midi, import, check, info, roll, musicxml };

// How bgx check writes what it finds.
enum class CheckFormat : uint8_t { text, json };

// The name bgx uses for standard input, as an input and as an output.
inline constexpr std::string_view standardStream = "-";

struct BgxArguments {
    BgxCommand command = BgxCommand::none;
    bool help = false;
    bool version = false;
    std::vector<std::string> inputs;  // as given; "-" is standard input
    std::string input;                // the first of them, as a path the readers open
    std::string name;                 // the input as messages name it
    std::string output;               // empty: the input's name with the command's extension
    bool force = false;
    int rate = 44100;
    int track = 0;             // 0: every track
    int channel = 0;           // 0: every channel but the drums' (10)
    int transpose = 0;         // import: semitones
    std::string time = "4/4";  // musicxml: the time signature
    bool strict = false;
    CheckFormat format = CheckFormat::text;
    BgxSettings settings;
};

struct BgxCommandSpec {
    std::string_view name;
    BgxCommand command;
    std::string_view synopsis;  // what follows the name in --help
    std::string_view help;
    bool manyInputs;     // takes several files
    bool standardInput;  // takes "-" for standard input
    int (*run)(const BgxArguments& arguments);
};
std::span<const BgxCommandSpec> bgxCommands();

// An option: "--name" (and a short "-x"), with a number in a range, a word of a list, a text,
// or nothing; the commands it applies to (none listed: every command).
enum class OptionValue : uint8_t { none, number, word, text };
struct BgxOption {
    std::string_view name;       // "--tempo"
    std::string_view shortName;  // "-o", or empty
    std::string_view argument;   // "N", as --help and the manual page name the value
    OptionValue value;
    int64_t low;
    int64_t high;
    std::string_view words;  // for a word: the words taken, separated by "|"
    bool hasDefault;
    int64_t defaultValue;  // a number's default, shown by --help and the manual page
    std::string_view help;
    std::span<const BgxCommand> commands;
    // Puts the value in: the number for a number, the text for a word or a text.
    void (*store)(BgxArguments& arguments, int64_t number, std::string_view text);
};
std::span<const BgxOption> bgxOptions();

// False with a message for the user when the line is not one bgx takes.
bool parseArguments(const std::vector<std::string>& words, BgxArguments& arguments,
                    std::string& message);

// The usage text of --help.
std::string usageText();
