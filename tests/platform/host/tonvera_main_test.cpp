// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "tests/support/scenario.h"
#include "tests/support/scenario_script.h"

namespace {

// Starts the program through runScenario with TONVERA_MACHINE or TONVERA_HOST set and checks how
// the run ends. A name it does not know ends the run with code 2 and a message on the error
// output. The names it knows are run with a short script, and the exit code and the dumped screen
// text are compared with a table.
TEST(TonveraMain, UnknownMachineOrHostStopsWithCode2) {
    struct Case {
        const char* variable;
        const char* value;
        const char* message;
    };
    for (const Case& c : {Case{"TONVERA_MACHINE", "pc98", "unknown TONVERA_MACHINE \"pc98\""},
                          Case{"TONVERA_HOST", "vga", "unknown TONVERA_HOST \"vga\""}}) {
        ScenarioOptions options;
        options.env = {{c.variable, c.value}};
        const ScenarioRun run = runScenario("", options);
        EXPECT_EQ(run.exitCode, 2) << c.value;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.value;
    }
}

TEST(TonveraMain, UnknownMachineListsTheNamesThatAreTaken) {
    ScenarioOptions options;
    options.env = {{"TONVERA_MACHINE", "terminal"}};
    const ScenarioRun run = runScenario("", options);
    EXPECT_EQ(run.exitCode, 2);
    // The text runs from the quoted name to the closing bracket and line end, so it pins the whole
    // list and its order. A new machine name changes this string and wants a row in the table of
    // the next test.
    EXPECT_NE(run.err.find("\"terminal\" (fmr, fmr-hires, type16, type16-hires, unsupported, "
                           "nodriver)\n"),
              std::string::npos)
        << run.err;
}

TEST(TonveraMain, EveryMachineNameStartsTheEditor) {
    // The editor quits with 0 on the machines it can use; on the others its graphics start
    // fails with 1 and the machine's message stays on the screen.
    const struct {
        const char* machine;
        int exitCode;
        const char* shown;
    } machines[] = {
        {"fmr", 0, "Tonvera[FMR]"},
        {"fmr-hires", 0, "Tonvera[FMR]"},
        {"type16", 0, "Tonvera[FMR]"},
        {"type16-hires", 0, "Tonvera[FMR]"},
        {"unsupported", 1, "このマシンでは実行できません!"},
        {"nodriver", 1, "グラフィックドライバが組み込まれていません!"},
    };
    for (const auto& m : machines) {
        ScenarioOptions options;
        options.env = {{"TONVERA_MACHINE", m.machine}};
        // The snapshot comes before the quit steps, so that started.txt shows the running editor.
        const ScenarioRun run =
            runScenario("wait 100\nsnapshot started\n" + scenario_script::quit(), options);
        EXPECT_EQ(run.exitCode, m.exitCode) << m.machine << ": " << run.err;
        // Where the start is expected to fail, the message is looked for in final.txt instead.
        const std::string shown = readDumpFile(run, m.exitCode == 0 ? "started.txt" : "final.txt");
        EXPECT_NE(shown.find(m.shown), std::string::npos) << m.machine << ":\n" << shown;
    }
}

}  // namespace
