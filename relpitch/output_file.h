// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The converter's output: the programs' output file, written in large blocks, each converted
// line put straight into the block.
#include <cstddef>
#include <span>

#include "platform/console/output_file.h"
#include "relpitch/relpitch.h"

// Large writes keep the system calls few; a block is written when the next line may not fit.
inline constexpr std::size_t outputBlockSize = std::size_t{1} << 20;

// Room in the block for the next line (at most 255 bytes, with room beyond for convertInto) to be
// put in place; endLine then appends it. The room stays valid until the next call of any of these.
inline std::span<char, convertRoom> lineSpace(OutputFile& output) {
    // The CR LF of a line of 255 bytes lies within the room.
    return std::span<char, convertRoom>(outputRoom(output, convertRoom), convertRoom);
}

// Appends the first length bytes put into lineSpace with their CR LF.
inline void endLine(OutputFile& output, std::size_t length) {
    char* at = output.pending.data() + output.pendingSize + length;
    at[0] = '\r';
    at[1] = '\n';
    endOutputRoom(output, length + 2);
}
