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

namespace {

// After the program's own banner and usage: what the options and exit codes are today.
std::string englishUsage() {
    std::string text = R"(
Usage: relpitch [--] INPUT [OUTPUT]
       relpitch --help | --version

Copies the melody file INPUT, turning every absolute octave command (O and a
digit) into the relative steps > and < that reach the same octave. OUTPUT is
by default INPUT's folder and name with the extension BG2; an existing file is
never replaced. Every argument but these options is a file name:
  --help     show this help
  --version  print the version
  --         end the options: a file name after it may start with -

Exit status: 0 converted (or --help, --version); 1 the input cannot be read,
the output exists, or reading or writing failed; 2 no file given.
This is relpitch (Tonvera) )";
    text += tonveraVersion;
    text += ". See relpitch(1).\n";
    return text;
}

}  // namespace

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
    if (line.action == CommandLineAction::help) {
        const int status = showRelpitchHelp();
        writeText(englishUsage());
        endProgram(status);
    }
    // Redirected, the echo of a large file goes out in large blocks; a terminal sees each block.
    if (isatty(STDOUT_FILENO) != 1)
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    endProgram(runRelpitch(line.operands));
}
