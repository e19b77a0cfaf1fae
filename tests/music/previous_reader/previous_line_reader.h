// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The melody reader as it was before it read each byte once, kept unchanged but for its namespace
// as the reference the reader is compared with (reader_comparison_test.cpp).
//
// Reading a text file line by line as DOS reads text: a line ends at CR, LF or CR LF, the byte
// 1Ah ends the file, and only the first 255 bytes of a line are kept.
#include <cstddef>
#include <string>
#include <vector>

#include "music/melody_format.h"

namespace previous {

struct MelodyLineReader {
    int fd = -1;
    std::vector<char> buffer;
    std::size_t position = 0;
    std::size_t filled = 0;
    bool afterCarriageReturn = false;  // a LF right after a CR ends no second line
    bool ended = false;
    bool lineCut = false;  // the last line read was longer than 255 bytes
};

// Opens the file for reading; false when it cannot be opened.
bool openLineReader(MelodyLineReader& reader, const std::string& name);
// Reads from a descriptor already open; closeLineReader closes it.
void attachLineReader(MelodyLineReader& reader, int fd);
void closeLineReader(MelodyLineReader& reader);
// The next line, cut to 255 bytes; false at the end of the file. A read error ends the file.
bool readLine(MelodyLineReader& reader, std::string& line);

}  // namespace previous
