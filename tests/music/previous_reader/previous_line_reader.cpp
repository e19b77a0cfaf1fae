// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/music/previous_reader/previous_line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/console/console.h"

namespace previous {

namespace {

// Cuts the bytes of a descriptor into text lines, one block at a time. readLine scans the block up
// to a stop byte, appends what fits to the caller's line and calls fill when the block is used up,
// so one line may span several blocks. The bytes from position up to filled are the ones still
// unread.
constexpr std::size_t bufferBytes = 64 * 1024;

// The bytes that end a line or the file.
constexpr std::array<bool, 256> lineStops = [] {
    std::array<bool, 256> table{};
    table['\r'] = true;
    table['\n'] = true;
    table[static_cast<unsigned char>(endOfFileMark)] = true;
    return table;
}();

// Overwrites the block from its start, so it may be called only once position has reached filled.
bool fill(MelodyLineReader& reader) {
    if (reader.ended || reader.fd < 0)
        return false;
    ssize_t n = 0;
    do {
        n = ::read(reader.fd, reader.buffer.data(), reader.buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        reader.ended = true;
        return false;
    }
    reader.position = 0;
    reader.filled = static_cast<std::size_t>(n);
    return true;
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
    // A descriptor the reader still holds is forgotten here, not closed, so closeLineReader comes
    // first when a reader is reused.
    reader = MelodyLineReader{};
    reader.fd = fd;
    reader.buffer.resize(bufferBytes);
}

void closeLineReader(MelodyLineReader& reader) {
    if (reader.fd >= 0)
        ::close(reader.fd);
    reader.fd = -1;
}

bool readLine(MelodyLineReader& reader, std::string& line) {
    line.clear();
    reader.lineCut = false;
    bool any = false;  // bytes of this line were read
    for (;;) {
        if (reader.position == reader.filled && !fill(reader))
            return any;
        const char* const data = reader.buffer.data();
        // The CR may have been the last byte of an earlier block, so its LF is looked for only now
        // that a next byte is there.
        if (reader.afterCarriageReturn) {
            reader.afterCarriageReturn = false;
            if (data[reader.position] == '\n') {
                ++reader.position;
                continue;
            }
        }
        // The bytes of the line up to its end, or to the end of what is buffered, in one piece.
        std::size_t end = reader.position;
        while (end < reader.filled && !lineStops[static_cast<unsigned char>(data[end])]) ++end;
        if (end > reader.position) {
            any = true;
            // With 250 bytes kept, room is 5: of 20 more bytes 5 are appended, lineCut is set, and
            // position still passes all 20.
            const std::size_t room = melodyLineBytes - std::min(line.size(), melodyLineBytes);
            if (end - reader.position > room)
                reader.lineCut = true;
            line.append(data + reader.position, std::min(end - reader.position, room));
            reader.position = end;
        }
        if (end == reader.filled)
            continue;
        const char c = data[end];
        // Setting ended and dropping the buffered rest makes later calls return false. Text before
        // the mark still counts as a line.
        if (c == endOfFileMark) {
            reader.ended = true;
            reader.position = reader.filled;
            return any;
        }
        ++reader.position;
        reader.afterCarriageReturn = c == '\r';
        return true;
    }
}

}  // namespace previous
