// SPDX-License-Identifier: GPL-2.0-or-later
// Loads one melody file from the current directory and prints the time it took and the peak
// memory of the process. The machine has no host bound, so the message's wait costs nothing.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "editor/editor_state.h"
#include "music/mml_loader.h"
#include "platform/machine/machine.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_loader FILE (a name of at most 14 bytes)\n");
        return 2;
    }
    configureMachine(MachineModel::fmr);
    editorState.tempo = 120;
    editorState.leftOctave = 4;
    editorState.baseLength = 4;
    editorState.cursorIndex = 1;
    struct stat info {};
    if (::stat(argv[1], &info) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const int32_t notes = loadMelody(argv[1]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld bytes, %d notes: %.3f s, peak memory %ld kB\n",
                static_cast<long long>(info.st_size), notes, took.count(), usage.ru_maxrss);
    return 0;
}
