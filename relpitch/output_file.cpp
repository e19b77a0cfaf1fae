// SPDX-License-Identifier: GPL-2.0-or-later
#include "relpitch/output_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Takes what the writer did: a failed write ends the output.
void waitForWriter(BlockOutput& output) {
    waitForBackground(output.writer);
    if (output.file.problem != OutputProblem::none)
        output.failed = true;
}

}  // namespace

bool createBlockOutput(BlockOutput& output, const std::string& name, const OutputRules& rules) {
    waitForWriter(output);
    output.size = 0;
    output.written = 0;
    output.failed = false;
    output.block.resize(outputBlockSize);
    output.writing.resize(outputBlockSize);
    // Every block goes straight to the file.
    return createOutput(output.file, name, rules, 0);
}

void writeBlock(BlockOutput& output) {
    waitForWriter(output);
    const std::size_t size = std::exchange(output.size, 0);
    if (output.failed || size == 0)
        return;
    std::swap(output.block, output.writing);
    runInBackground(output.writer, [&output, size] {
        writeOutput(output.file, std::string_view(output.writing.data(), size));
#if defined(__linux__)
        // The disk starts on the block now, not at the sync.
        if (output.file.problem == OutputProblem::none)
            ::sync_file_range(output.file.fd, output.written, static_cast<off_t>(size),
                              SYNC_FILE_RANGE_WRITE);
#endif
        output.written += static_cast<off_t>(size);
    });
}

bool closeBlockOutput(BlockOutput& output) {
    writeBlock(output);
    waitForWriter(output);
    return closeOutput(output.file);
}

void discardBlockOutput(BlockOutput& output) {
    waitForWriter(output);
    discardOutput(output.file);
}

void writeBlockLine(BlockOutput& output, std::string_view line) {
    char* at = blockRoom(output, line.size() + 2);
    std::memcpy(at, line.data(), line.size());
    at[line.size()] = '\r';
    at[line.size() + 1] = '\n';
    endRoom(output, line.size() + 2);
}
