// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "music/byte_search.h"
#include "platform/console/console.h"

namespace {

constexpr std::size_t bufferBytes = 128 * 1024;

// The first CR, LF or end-of-file mark at or after from in the block, filled when there is none.
std::size_t lineEndFrom(const MelodyLineReader& reader, std::size_t from) {
    return from + findFirstOf<'\r', '\n', endOfFileMark>(reader.buffer.data() + from,
                                                         reader.filled - from);
}

bool fill(MelodyLineReader& reader) {
    if (reader.ended || reader.fd < 0)
        return false;
    reader.blockStart += reader.filled;
    ssize_t n = 0;
    do {
        n = reader.positioned ? ::pread(reader.fd, reader.buffer.data(), reader.buffer.size(),
                                        static_cast<off_t>(reader.blockStart))
                              : ::read(reader.fd, reader.buffer.data(), reader.buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        reader.ended = true;
        reader.filled = reader.position = 0;
        return false;
    }
    reader.position = 0;
    reader.filled = static_cast<std::size_t>(n);
    return true;
}

// Adds bytes to the line being put together, up to the 255 kept.
void join(MelodyLineReader& reader, std::size_t& kept, const char* bytes, std::size_t size) {
    const std::size_t taken = std::min(size, melodyLineBytes - kept);
    std::memcpy(reader.joined.data() + kept, bytes, taken);
    kept += taken;
    if (taken < size)
        reader.lineCut = true;
}

}  // namespace

bool openLineReader(MelodyLineReader& reader, const std::string& name) {
    const int fd = openFileToRead(name);
    if (fd < 0)
        return false;
    attachLineReader(reader, fd);
    return true;
}

void attachLineReader(MelodyLineReader& reader, int fd) {
    reader.fd = fd;
    reader.buffer.resize(bufferBytes);
    reader.position = reader.filled = 0;
    reader.afterCarriageReturn = false;
    reader.ended = false;
    reader.lineCut = false;
    reader.markSeen = false;
    reader.blockStart = 0;
    reader.positioned = false;
}

void seekLineReader(MelodyLineReader& reader, uint64_t offset) {
    reader.blockStart = offset;
    reader.position = reader.filled = 0;
    reader.afterCarriageReturn = false;
    reader.ended = false;
    reader.lineCut = false;
    reader.markSeen = false;
    reader.positioned = true;
}

void closeLineReader(MelodyLineReader& reader) {
    if (reader.fd >= 0)
        ::close(reader.fd);
    reader.fd = -1;
}

bool nextLine(MelodyLineReader& reader, std::string_view& line) {
    reader.lineCut = false;
    bool any = false;      // bytes of this line were read
    std::size_t kept = 0;  // bytes of it put together in joined
    bool pieced = false;   // the line began in an earlier block
    for (;;) {
        if (reader.position == reader.filled && !fill(reader)) {
            line = std::string_view(reader.joined.data(), kept);
            return any;
        }
        const char* const data = reader.buffer.data();
        if (reader.afterCarriageReturn) {
            reader.afterCarriageReturn = false;
            if (data[reader.position] == '\n') {
                ++reader.position;
                continue;
            }
        }
        const std::size_t end = lineEndFrom(reader, reader.position);
        const std::size_t length = end - reader.position;
        any = any || length > 0;
        if (end == reader.filled) {
            // The line runs on into the next block.
            join(reader, kept, data + reader.position, length);
            pieced = true;
            reader.position = end;
            continue;
        }
        if (pieced) {
            join(reader, kept, data + reader.position, length);
            line = std::string_view(reader.joined.data(), kept);
        } else {
            reader.lineCut = length > melodyLineBytes;
            line = std::string_view(data + reader.position, std::min(length, melodyLineBytes));
        }
        const char c = data[end];
        if (c == endOfFileMark) {
            reader.ended = true;
            reader.markSeen = true;
            reader.position = reader.filled;
            return any;
        }
        reader.position = end + 1;
        // A CR LF in the block is passed over at once; one cut by the block's end is looked at
        // when the next block is read.
        if (c == '\r') {
            if (reader.position == reader.filled)
                reader.afterCarriageReturn = true;
            else if (data[reader.position] == '\n')
                ++reader.position;
        }
        return true;
    }
}

bool readLine(MelodyLineReader& reader, std::string& line) {
    std::string_view view;
    const bool read = nextLine(reader, view);
    line.assign(view);
    return read;
}
