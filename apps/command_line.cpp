// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Sorts the arguments in one pass and writes out the text a caller answers with. The pass ends at
// the first option, so operands met before it are returned with it and later arguments are not
// looked at. The results are views into the caller's strings, which must outlive the CommandLine.
CommandLine parseCommandLine(std::span<const std::string_view> arguments,
                             bool otherDashesAreOperands) {
    CommandLine line;
    bool optionsEnded = false;
    for (const std::string_view argument : arguments) {
        // Size is tested before argument[0], so an empty argument becomes an operand without being
        // indexed.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            line.action = CommandLineAction::help;
            return line;
        } else if (argument == "--version") {
            line.action = CommandLineAction::version;
            return line;
        } else if (otherDashesAreOperands) {
            line.operands.push_back(argument);
        } else {
            line.action = CommandLineAction::unknownOption;
            line.unknownOption = argument;
            return line;
        }
    }
    return line;
}

int printText(std::string_view programName, std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // Buffered text may fail only when flushed, so both results count.
    if (std::fflush(stdout) == 0 && written)
        return 0;
    const int error = errno;
    std::fprintf(stderr, "%.*s: cannot write to standard output: %s\n",
                 static_cast<int>(programName.size()), programName.data(), std::strerror(error));
    return 1;
}
