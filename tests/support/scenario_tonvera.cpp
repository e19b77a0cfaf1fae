// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/scenario.h"

// Runs the script headlessly in the program that TONVERA_BINARY names.
ScenarioRun runScenario(std::string_view script, const ScenarioOptions& options) {
    return runHeadlessProgram(TONVERA_BINARY, script, options);
}
