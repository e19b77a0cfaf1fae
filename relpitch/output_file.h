// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The converter's output: the programs' output file, written in large blocks, each converted
// line put straight into the block. Full blocks are written in the background, up to three of
// them waiting their turn, while the next one is filled; each one's way to the disk is started
// as soon as it is written, so that little is left for the sync at the end.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/output_file.h"
#include "relpitch/background.h"
#include "relpitch/relpitch.h"

// Large writes keep the system calls few; a block is written when the next line may not fit.
inline constexpr std::size_t outputBlockSize = std::size_t{1} << 20;

// The blocks: one being filled, the others waiting for the writer or written.
inline constexpr std::size_t writeBlocks = backgroundJobs;

struct BlockOutput {
    // Only the writer touches the file while it holds blocks.
    OutputFile file;
    std::array<std::vector<char>, writeBlocks> blocks;
    std::size_t filling = 0;  // the block being filled
    std::size_t size = 0;     // bytes in it
    // The writer's job that last wrote each block, and whether it was given one.
    std::array<uint64_t, writeBlocks> writtenBy{};
    std::array<bool, writeBlocks> given{};
    bool failed = false;  // a block could not be written: no more will be
    // Set by the writer when a write fails, for the line loop to stop soon.
    std::atomic<bool> writeFailed = false;
    off_t written = 0;  // bytes the writer has written
    Background writer;
};

// Creates the output (see createOutput); false with output.file.problem set.
bool createBlockOutput(BlockOutput& output, const std::string& name, const OutputRules& rules);
// Gives the filled block to the writer and goes on in the next one, once the writer is done with
// it.
void writeBlock(BlockOutput& output);
// Waits for the writer and writes the rest, then closes the file as closeOutput does; false with
// output.file.problem set.
bool closeBlockOutput(BlockOutput& output);
// Waits for the writer and removes the incomplete output.
void discardBlockOutput(BlockOutput& output);

// Room in the block for room bytes (at most the block's size), to be put in place and taken with
// endRoom; valid until the next call of any of these.
inline char* blockRoom(BlockOutput& output, std::size_t room) {
    if (output.size + room > outputBlockSize)
        writeBlock(output);
    return output.blocks[output.filling].data() + output.size;
}
inline void endRoom(BlockOutput& output, std::size_t used) {
    output.size += used;
}

// Room in the block for the next line (at most 255 bytes, with room beyond for convertInto) to be
// put in place; endLine then appends it. The room stays valid until the next call of any of these.
inline std::span<char, convertRoom> lineSpace(BlockOutput& output) {
    // The CR LF of a line of 255 bytes lies within the room.
    return std::span<char, convertRoom>(blockRoom(output, convertRoom), convertRoom);
}

// Appends the first length bytes put into lineSpace with their CR LF.
inline void endLine(BlockOutput& output, std::size_t length) {
    char* at = output.blocks[output.filling].data() + output.size + length;
    at[0] = '\r';
    at[1] = '\n';
    endRoom(output, length + 2);
}

// Appends a line of at most 255 bytes with its CR LF.
void writeBlockLine(BlockOutput& output, std::string_view line);
