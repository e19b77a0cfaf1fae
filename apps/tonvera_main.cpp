// SPDX-License-Identifier: GPL-2.0-or-later
// Tonvera: reads its options, picks the machine and the host from the environment, then runs the
// editor.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/command_line.h"
#include "editor/editor.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"
#include "platform/visible_text/visible_text.h"
#include "version.h"

namespace {

// Settles what the user chose before the editor runs: the options first, then the machine, then
// the host. main lets answerOptions end the program for --help, --version or a wrong argument, and
// looks at the environment only after that. A wrong choice at any stage goes through fail, which
// reports it and gives exit code 2. The two help texts enclose the list from machineNames, so the
// first stops at the column where the names begin.
constexpr std::string_view helpBeforeMachines =
    R"(Usage: tonvera [--help] [--version]

A melody editor: play the on-screen piano with the mouse, record the notes into
a grid, play them back, and save them as MML melody files (NAME.BGX) in the
current folder. Press Play_Mode to enter edit & record mode.

In the window:
  left click        on a piano key: sound it (and record it in edit & record
                    mode); on the rest key: a rest; on a button: its command
  right click, Esc  ask whether to quit: y ends the program, and so do Enter
                    after Esc, and Space or a left click after a right click
  F11, Alt+Enter    full screen on and off
Edit keys (edit & record mode):
  Left, Right       move the grid cursor
  Delete or {       delete the cell under the cursor
  Insert or }       open a cell at the cursor, a copy of the one there
  1-9, A-G, H       the cell's length 1-9, 10-16, 32 (4 = a quarter note)
  . and ,           dot, no dot
  Space, ^, -       no tie, tie "^", tie "&"
During playback Esc, Space or the right button stops it.

Environment:
  TONVERA_HOST      sdl (default, a window with sound) or headless
  TONVERA_MACHINE   the emulated machine, by default the first of
                    )";
// Opens with a line break, because the list of names put before it does not end in one.
constexpr std::string_view helpAfterMachines = R"(
  TONVERA_SCRIPT    a file of input events to play
  TONVERA_RECORD    (sdl) write the user's input there as a script
  TONVERA_DUMP      a folder for screen, tone and sound dumps
  TONVERA_FONT      another .hex glyph file
  MELODY            the editor the MsDos button starts (default VZFM.COM)
  COMSPEC           when set, that editor is started through it

Exit status: 0 after the user quits, 1 when the screen cannot be started or
there is no display, 2 for a wrong option or setting, 3 when a headless script
is used up. See tonvera(1).
)";

// The names TONVERA_MACHINE takes, in the order of the models.
std::string machineNames() {
    std::string names;
    for (const MachineFacts& m : machineModels()) {
        // A model without a name is left out. The separator depends on the text so far, not on the
        // position, so the names "", "a", "b" give "a, b" with no leading comma.
        if (m.name.empty())
            continue;
        if (!names.empty())
            names += ", ";
        names += m.name;
    }
    return names;
}

int fail(const std::string& message) {
    // The message can quote the command line or the environment, so all of it passes through
    // visibleText before it is printed.
    std::fprintf(stderr, "tonvera: %s\n", visibleText(message).c_str());
    return 2;
}

// Answers --help and --version; nothing is started before the options are read.
std::optional<int> answerOptions(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    // With false, "-x" is an unknown option. A lone "-" and whatever follows "--" still arrive as
    // operands and are refused further down.
    const CommandLine line = parseCommandLine(arguments, false);
    switch (line.action) {
        case CommandLineAction::help: {
            std::string text(helpBeforeMachines);
            text += machineNames();
            text += helpAfterMachines;
            return printText("tonvera", text);
        }
        case CommandLineAction::version: {
            std::string text = "tonvera ";
            text += tonveraVersion;
            text += '\n';
            return printText("tonvera", text);
        }
        case CommandLineAction::unknownOption: {
            std::string message = "unknown option \"";
            message += line.unknownOption;
            message += "\" (tonvera --help lists the options)";
            return fail(message);
        }
        case CommandLineAction::run:
            break;
    }
    if (!line.operands.empty()) {
        std::string message = "unexpected argument \"";
        message += line.operands.front();
        message += "\": the editor takes no file names";
        return fail(message);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // This tests whether there is an answer, not its value: --help gives 0 and still ends the
    // program here, even when TONVERA_MACHINE holds a wrong name.
    if (const std::optional<int> answered = answerOptions(argc, argv))
        return *answered;
    // Beyond the file-size limit a write fails and the save reports it, keeping the buffer; the
    // signal would end the program with the notes unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    const char* machineName = std::getenv("TONVERA_MACHINE");
    // A variable set to nothing counts as unset, and the first model is taken.
    const std::string_view machine =
        machineName && *machineName ? std::string_view(machineName) : machineModels().front().name;
    const std::optional<MachineModel> model = machineModelNamed(machine);
    if (!model) {
        return fail("unknown TONVERA_MACHINE \"" + std::string(machine) + "\" (" + machineNames() +
                    ")");
    }
    const char* hostName = std::getenv("TONVERA_HOST");
    const std::string_view host = hostName && *hostName ? hostName : buildHosts.front().name;
    // The whole name must match, case included: "SDL" does not find "sdl".
    const auto chosen = std::find_if(buildHosts.begin(), buildHosts.end(),
                                     [host](const HostChoice& h) { return h.name == host; });
    if (chosen == buildHosts.end()) {
        std::string names;
        for (const HostChoice& h : buildHosts)
            names += (names.empty() ? "" : ", ") + std::string(h.name);
        return fail("unknown TONVERA_HOST \"" + std::string(host) + "\" (" + names + ")");
    }
    // Both names have been checked by now, so a wrong one ends the program before the machine is
    // configured or a host started.
    configureMachine(*model);
    // A host that cannot start gives its own exit code, passed on unchanged.
    const int status = chosen->start();
    if (status != 0)
        return status;
    startEditor();
}
