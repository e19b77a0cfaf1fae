// SPDX-License-Identifier: GPL-2.0-or-later
// The real program on a machine whose graphics screen cannot start: the message reaches the
// standard output and the program ends with exit code 1, without drawing anything.
#include <gtest/gtest.h>

#include "tests/support/scenario.h"
#include "tests/support/scenario_script.h"

namespace {

TEST(GraphicsStartScenario, MachinesWithoutGraphicsEndTheProgramWithTheirMessage) {
    struct Case {
        const char* machine;
        const char* message;
    };
    for (const Case c : {Case{"unsupported", " このマシンでは実行できません!"},
                         Case{"nodriver", " グラフィックドライバが組み込まれていません!"}}) {
        SCOPED_TRACE(c.machine);
        ScenarioOptions options;
        options.env = {{"TONVERA_MACHINE", c.machine}};
        const ScenarioRun run = runScenario(scenario_script::quit(), options);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, std::string(c.message) + "\n");
        const std::vector<std::string> rows = dumpLines(run, "final.txt");
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], c.message);
    }
}

}  // namespace
