// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reading in small pieces for the tests: many pieces in files of a few tens of kilobytes.
#include <sched.h>

#include "bgx/melody_pieces.h"

// Reads with the sizes given, then goes back to those it found.
struct PieceSizesFor {
    MelodyPieceSizes before = melodyPieceSizes;
    explicit PieceSizesFor(MelodyPieceSizes sizes) { melodyPieceSizes = sizes; }
    ~PieceSizesFor() { melodyPieceSizes = before; }
    PieceSizesFor(const PieceSizesFor&) = delete;
    PieceSizesFor& operator=(const PieceSizesFor&) = delete;
};

inline constexpr MelodyPieceSizes wholeFile{.pieceBytes = 1, .mostPieces = 1};
inline constexpr MelodyPieceSizes smallPieces{
    .pieceBytes = 2048, .mostPieces = 16, .leadBytes = 512};

// Whether the program may run on more than one processor, so that files are read in pieces.
inline bool manyProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}
