#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "relpitch/output_file.h"
#include "relpitch/relpitch.h"

int main(int argc, char** argv) {
    configureMachine(MachineModel::terminal);
    setUpOutputSignals();
    // Redirected, the echo of a large file goes out in large blocks; a terminal sees each block.
    if (isatty(STDOUT_FILENO) != 1)
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::vector<std::string_view> parameters;
    for (int i = 1; i < argc; ++i) parameters.emplace_back(argv[i]);
    endProgram(runRelpitch(parameters));
}
