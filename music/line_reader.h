// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reading a text file line by line as DOS reads text: a line ends at CR, LF or CR LF, the byte
// 1Ah ends the file, and only the first 255 bytes of a line are kept. Lines are handed out where
// they lie in the reader's block; only a line that runs over the block's end is put together.
#include <array>
#include <cstddef>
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
    bool lineCut = false;   // the last line read was longer than 255 bytes
    bool markSeen = false;  // the file ended at its end-of-file mark, not at its last byte
    // The kept bytes of a line that ran over the end of the block.
    std::array<char, melodyLineBytes> joined{};
};

// Opens the file for reading; false when it cannot be opened.
bool openLineReader(MelodyLineReader& reader, const std::string& name);
// Reads from a descriptor already open; closeLineReader closes it.
void attachLineReader(MelodyLineReader& reader, int fd);
void closeLineReader(MelodyLineReader& reader);
// The next line, cut to 255 bytes; false at the end of the file. A read error ends the file. The
// line stays valid until the next call.
bool nextLine(MelodyLineReader& reader, std::string_view& line);
// The same, copied into line.
bool readLine(MelodyLineReader& reader, std::string& line);
