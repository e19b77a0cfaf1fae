// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reading a text file line by line as DOS reads text: a line ends at CR, LF or CR LF, the byte
// 1Ah ends the file, and only the first 255 bytes of a line are kept. Lines are handed out where
// they lie in the reader's block; only a line that runs over the block's end is put together.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "music/melody_format.h"

struct MelodyLineReader {
    int fd = -1;
    std::vector<char> buffer;
    std::size_t position = 0;
    std::size_t filled = 0;
    bool afterCarriageReturn = false;  // a LF right after a CR ends no second line
    bool ended = false;
    bool lineCut = false;     // the last line read was longer than 255 bytes
    bool markSeen = false;    // the file ended at its end-of-file mark, not at its last byte
    uint64_t blockStart = 0;  // the file offset of the block's first byte
    // Read with pread from blockStart, so that readers sharing a descriptor do not move each
    // other; set by seekLineReader.
    bool positioned = false;
    // The kept bytes of a line that ran over the end of the block.
    std::array<char, melodyLineBytes> joined{};
};

// Opens the file for reading; false when it cannot be opened.
bool openLineReader(MelodyLineReader& reader, const std::string& name);
// Reads from a descriptor already open; closeLineReader closes it.
void attachLineReader(MelodyLineReader& reader, int fd);
void closeLineReader(MelodyLineReader& reader);
// Goes on reading at a file offset, as at the start of a line; the end of the file is not yet
// seen.
void seekLineReader(MelodyLineReader& reader, uint64_t offset);
// The file offset of the next byte to read. A line start just after a CR LF whose LF was not yet
// read lies one beyond it: lineStartReached tells whether the next line starts at or past an
// offset, the byte before which is a LF.
inline uint64_t lineReaderOffset(const MelodyLineReader& reader) {
    return reader.blockStart + reader.position;
}
inline bool lineStartReached(const MelodyLineReader& reader, uint64_t offset) {
    return lineReaderOffset(reader) + (reader.afterCarriageReturn ? 1 : 0) >= offset;
}
// The next line, cut to 255 bytes; false at the end of the file. A read error ends the file. The
// line stays valid until the next call.
bool nextLine(MelodyLineReader& reader, std::string_view& line);
// The same, copied into line.
bool readLine(MelodyLineReader& reader, std::string& line);
