// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the window tests ask of the shell: whether a tool is installed, and a command's output.
#include <cstdio>
#include <cstdlib>
#include <string>

inline bool onPath(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The command's standard output, empty when it cannot be run.
inline std::string output(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}
