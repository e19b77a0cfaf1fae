// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The converter's output: written in large blocks into a temporary file beside the output's
// name, which it takes only when it is whole, so a stopped run leaves no partial output.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "relpitch/relpitch.h"

// Large writes keep the system calls few; a block is written when the next line may not fit.
inline constexpr std::size_t outputBlockSize = std::size_t{1} << 20;

struct OutputFile {
    int fd = -1;
    std::string path;                             // the output's name
    std::string temporary;                        // the file written, until it takes the name
    std::array<char, outputBlockSize> pending{};  // bytes not yet written
    std::size_t pendingSize = 0;
    int error = 0;  // errno of the first failure, 0 when none
};

// Ends the program on TERM, INT and HUP as the signal would, after removing a temporary output;
// a closed standard output (SIGPIPE) and the file-size limit (SIGXFSZ) become write errors.
void setUpOutputSignals();

// Creates the temporary file beside the path. False with error set.
bool createOutput(OutputFile& output, const std::string& path);
// Appends the line with its CR LF.
void writeOutputLine(OutputFile& output, std::string_view line);
// Writes the pending bytes out and empties the block.
void writePending(OutputFile& output);

// Room in the block for the next line (at most 255 bytes, with room beyond for convertInto) to be
// put in place; endLine then appends it. The room stays valid until the next call of any of these.
inline std::span<char, convertRoom> lineSpace(OutputFile& output) {
    // The CR LF of a line of 255 bytes lies within the room.
    if (output.pendingSize + convertRoom > output.pending.size())
        writePending(output);
    return std::span<char, convertRoom>(output.pending.data() + output.pendingSize, convertRoom);
}

// Appends the first length bytes put into lineSpace with their CR LF.
inline void endLine(OutputFile& output, std::size_t length) {
    char* at = output.pending.data() + output.pendingSize + length;
    at[0] = '\r';
    at[1] = '\n';
    output.pendingSize += length + 2;
}

// Writes what is pending, puts the file on the disk and gives it the output's name, only while
// no entry has that name (error EEXIST otherwise): nothing that appeared after the existence
// check is overwritten. On any failure the temporary file is removed. False with error set.
bool closeOutput(OutputFile& output);
// Removes the temporary file of an output given up.
void discardOutput(OutputFile& output);
