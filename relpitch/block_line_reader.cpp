// SPDX-License-Identifier: GPL-2.0-or-later
#include "relpitch/block_line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "relpitch/pieces.h"

namespace {

// Gives the reader the next read: a block, and where its first Ctrl-Z byte is.
void readAhead(BlockLineReader& reader) {
    const std::size_t slot = reader.asked++ % readBlocks;
    reader.readJobs[slot] = runInBackground(reader.reader, [&reader, slot] {
        char* into = reader.blocks[slot].data();
        BlockLineReader::Read& read = reader.reads[slot];
        read = {};
        if (reader.readsEnded)
            return;
        ssize_t n = 0;
        do {
            n = ::read(reader.fd, into, reader.blockSize);
        } while (n < 0 && errno == EINTR);
        read.bytes = n;
        read.error = n < 0 ? errno : 0;
        const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
        const auto* mark = static_cast<const char*>(std::memchr(into, endOfFileMark, size));
        read.markAt = mark ? static_cast<std::size_t>(mark - into) : size;
        reader.readsEnded = n <= 0 || mark != nullptr;
    });
}

// Makes the next block read the current one, once the reader has it; false at the end of the
// file or on an error. The block handed out before is free then: the reader may read into every
// block but the new current one.
bool refill(BlockLineReader& reader) {
    reader.next = 0;
    reader.filled = 0;
    while (reader.asked < reader.handedOut + readBlocks) readAhead(reader);
    const std::size_t slot = reader.handedOut % readBlocks;
    waitForJob(reader.reader, reader.readJobs[slot]);
    const BlockLineReader::Read& read = reader.reads[slot];
    if (read.bytes <= 0) {
        reader.error = read.error;
        // No read may be left writing into the block still held.
        finishBlockReading(reader);
        return false;
    }
    ++reader.handedOut;
    reader.current = slot;
    reader.filled = static_cast<std::size_t>(read.bytes);
    reader.markAt = read.markAt;
    return true;
}

bool haveBytes(BlockLineReader& reader) {
    return reader.next < reader.filled || refill(reader);
}

// Where the line starting at the block's next byte ends within the block, and how.
struct LineEnd {
    std::size_t length = 0;  // bytes of the line in this block
    bool lineFeed = false;
    bool mark = false;
};

LineEnd findLineEnd(const BlockLineReader& reader) {
    const char* start = blockBytes(reader) + reader.next;
    const std::size_t available = reader.filled - reader.next;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    LineEnd end;
    end.length = lf ? static_cast<std::size_t>(lf - start) : available;
    end.lineFeed = lf != nullptr;
    if (reader.markAt < reader.next + end.length) {
        end.length = reader.markAt - reader.next;
        end.lineFeed = false;
        end.mark = true;
    }
    return end;
}

// A line and its CR, if any, fit in 256 bytes before the cut.
constexpr std::size_t keptBytes = melodyLineBytes + 1;

void keep(BlockLineReader& reader, const char* bytes, std::size_t size) {
    const std::size_t taken = std::min(size, keptBytes - reader.piecedSize);
    std::memcpy(reader.pieced.data() + reader.piecedSize, bytes, taken);
    reader.piecedSize += taken;
}

std::string_view piecedLine(const BlockLineReader& reader) {
    return std::string_view(reader.pieced.data(), reader.piecedSize);
}

}  // namespace

void startBlockReading(BlockLineReader& reader, int fd, std::size_t blockSize) {
    finishBlockReading(reader);
    reader.fd = fd;
    reader.blockSize = std::clamp<std::size_t>(blockSize, 1, defaultBlockSize);
    reader.next = 0;
    reader.filled = 0;
    reader.markAt = 0;
    reader.ended = false;
    reader.error = 0;
    reader.asked = 0;
    reader.handedOut = 0;
    reader.readsEnded = false;
    // The file is read once, front to back.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void finishBlockReading(BlockLineReader& reader) {
    waitForBackground(reader.reader);
}

bool nextLineAtBlockEnd(BlockLineReader& reader, std::string_view& line) {
    if (!haveBytes(reader)) {
        // The empty line of an empty file, with the block's bytes after it.
        line = std::string_view(blockBytes(reader), 0);
        reader.ended = true;
        return reader.error == 0;
    }
    LineEnd end = findLineEnd(reader);
    const char* start = blockBytes(reader) + reader.next;
    if (end.lineFeed || end.mark) {
        line = keptLine(std::string_view(start, end.length),
                        end.length > 0 ? start[end.length - 1] : '\0');
        reader.next += end.length + 1;
        if (end.mark)
            reader.ended = true;
    } else {
        // The line runs on into the next blocks: keep its first bytes and its last one.
        reader.piecedSize = 0;
        keep(reader, start, end.length);
        char lastByte = end.length > 0 ? start[end.length - 1] : '\0';
        reader.next = reader.filled;
        for (;;) {
            if (!haveBytes(reader)) {
                if (reader.error != 0)
                    return false;
                reader.ended = true;
                break;
            }
            end = findLineEnd(reader);
            start = blockBytes(reader) + reader.next;
            keep(reader, start, end.length);
            if (end.length > 0)
                lastByte = start[end.length - 1];
            reader.next += end.length;
            if (end.lineFeed || end.mark) {
                ++reader.next;
                reader.ended = end.mark;
                break;
            }
        }
        line = keptLine(piecedLine(reader), lastByte);
    }
    // A line end at the very end of the file, or before a Ctrl-Z, starts no further line.
    if (!reader.ended) {
        if (reader.next >= reader.filled) {
            // Keep the line's bytes: they may lie in the block about to be refilled.
            if (line.data() != reader.pieced.data()) {
                reader.piecedSize = 0;
                keep(reader, line.data(), line.size());
                line = piecedLine(reader);
            }
            if (!haveBytes(reader)) {
                if (reader.error != 0)
                    return false;
                reader.ended = true;
            }
        }
        if (!reader.ended && blockBytes(reader)[reader.next] == endOfFileMark)
            reader.ended = true;
    }
    return true;
}
