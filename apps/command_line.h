// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The options both programs share: --help, --version, and "--", after which every argument is an
// operand. The arguments are taken in order and the first option decides.
#include <span>
#include <string_view>
#include <vector>

enum class CommandLineAction { run, help, version, unknownOption };

struct CommandLine {
    CommandLineAction action = CommandLineAction::run;
    std::vector<std::string_view> operands;  // in order, "--" left out
    std::string_view unknownOption;          // for unknownOption
};

// arguments: the command line without the program name. With otherDashesAreOperands, an
// argument such as "-x" is an operand (a file name); otherwise it is an unknown option.
// A lone "-" is always an operand.
CommandLine parseCommandLine(std::span<const std::string_view> arguments,
                             bool otherDashesAreOperands);

// Writes the text to standard output and gives the exit code: 0, or 1 after saying on standard
// error why the text could not be written (a full disk, a closed pipe).
int printText(std::string_view programName, std::string_view text);
