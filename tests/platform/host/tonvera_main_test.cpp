// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "tests/support/scenario.h"
#include "tests/support/scenario_script.h"

namespace {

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
    EXPECT_NE(run.err.find("\"terminal\" (fmr, fmr-hires, type16, type16-hires, unsupported, "
                           "nodriver)\n"),
              std::string::npos)
        << run.err;
}

TEST(TonveraMain, EveryMachineNameStartsTheEditor) {
    for (const char* machine :
         {"fmr", "fmr-hires", "type16", "type16-hires", "unsupported", "nodriver"}) {
        ScenarioOptions options;
        options.env = {{"TONVERA_MACHINE", machine}};
        const ScenarioRun run = runScenario("wait 100\n" + scenario_script::quit(), options);
        // The editor quits (0), or its graphics start fails (1) on the machines it cannot use.
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1)
            << machine << ": " << run.exitCode << " " << run.err;
        EXPECT_FALSE(readDumpFile(run, "final.txt").empty()) << machine;
    }
}

}  // namespace
