// SPDX-License-Identifier: GPL-2.0-or-later
#include <string>
#include <vector>

#include "bgx/commands.h"

// Passes the arguments after argv[0] to runBgx, whose result becomes the exit status.
int main(int argc, char** argv) {
    return runBgx(std::vector<std::string>(argv + 1, argv + argc));
}
