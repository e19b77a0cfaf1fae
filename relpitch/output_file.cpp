// SPDX-License-Identifier: GPL-2.0-or-later
#include "relpitch/output_file.h"

#include <fcntl.h>

#include <cstring>
#include <utility>

bool createBlockOutput(BlockOutput& output, const std::string& name, const OutputRules& rules) {
    // A job of an earlier output may still use the file and these counters, so it must be done
    // before they are reset.
    waitForBackground(output.writer);
    output.filling = 0;
    output.size = 0;
    output.given = {};
    output.failed = false;
    output.writeFailed = false;
    output.written = 0;
    // Lines are stored through plain pointers, which never grow a vector, so each block gets its
    // full size beforehand.
    for (std::vector<char>& block : output.blocks) block.resize(outputBlockSize);
    // Every block goes straight to the file.
    return createOutput(output.file, name, rules, 0);
}

void writeBlock(BlockOutput& output) {
    output.failed = output.failed || output.writeFailed.load(std::memory_order_acquire);
    // The size goes back to 0 even after a failure, so later lines overwrite this block instead of
    // running past its end.
    const std::size_t size = std::exchange(output.size, 0);
    if (output.failed || size == 0)
        return;
    const char* block = output.blocks[output.filling].data();
    // The job holds block and size by value, since filling and size move on while it waits.
    output.writtenBy[output.filling] = runInBackground(output.writer, [&output, block, size] {
        OutputFile& file = output.file;
        writeOutput(file, std::string_view(block, size));
#if defined(__linux__)
        // The disk starts on the block now, not at the sync.
        if (file.problem == OutputProblem::none)
            ::sync_file_range(file.fd, output.written, static_cast<off_t>(size),
                              SYNC_FILE_RANGE_WRITE);
#endif
        output.written += static_cast<off_t>(size);
        if (file.problem != OutputProblem::none)
            output.writeFailed.store(true, std::memory_order_release);
    });
    output.given[output.filling] = true;
    output.filling = (output.filling + 1) % writeBlocks;
    // With four blocks, giving block 3 leads back to block 0, which may be filled again only once
    // its last job is done.
    if (output.given[output.filling])
        waitForJob(output.writer, output.writtenBy[output.filling]);
}

bool closeBlockOutput(BlockOutput& output) {
    writeBlock(output);
    // The last block's job still uses the file until this wait ends.
    waitForBackground(output.writer);
    return closeOutput(output.file);
}

void discardBlockOutput(BlockOutput& output) {
    waitForBackground(output.writer);
    discardOutput(output.file);
}

void writeBlockLine(BlockOutput& output, std::string_view line) {
    char* at = blockRoom(output, line.size() + 2);
    std::memcpy(at, line.data(), line.size());
    at[line.size()] = '\r';
    at[line.size() + 1] = '\n';
    endRoom(output, line.size() + 2);
}
