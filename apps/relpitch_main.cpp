// SPDX-License-Identifier: GPL-2.0-or-later
// Relpitch: reads its options before the machine starts, then converts the file it is given.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "apps/command_line.h"
#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "relpitch/output_file.h"
#include "relpitch/relpitch.h"
#include "version.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    // Any other argument, "-x" included, is a file name, as it always was.
    const CommandLine line = parseCommandLine(arguments, true);
    if (line.action == CommandLineAction::version) {
        std::string text = "relpitch (Tonvera) ";
        text += tonveraVersion;
        text += '\n';
        return printText("relpitch", text);
    }
    configureMachine(MachineModel::terminal);
    setUpOutputSignals();
    if (line.action == CommandLineAction::help)
        endProgram(showRelpitchHelp());
    // Redirected, the echo of a large file goes out in large blocks; a terminal sees each block.
    if (isatty(STDOUT_FILENO) != 1)
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    endProgram(runRelpitch(line.operands));
}
