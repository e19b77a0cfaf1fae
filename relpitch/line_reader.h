#pragma once
// The input of the converter, read in large blocks and handed out one text line at a time.
#include <array>
#include <cstddef>
#include <string_view>

#include "relpitch/relpitch.h"

// Large reads keep the system calls few; lines are handed out from the block where they lie.
inline constexpr std::size_t readBlockSize = std::size_t{1} << 20;
// Every line handed out is followed by this many readable bytes, so that it can be read in
// whole pieces (convertInto does).
inline constexpr std::size_t lineSlack = convertRoom - maxLineLength;

struct LineReader {
    int fd = -1;
    std::array<char, readBlockSize + lineSlack> block{};  // read into the first readBlockSize bytes
    std::size_t next = 0;  // first byte of block not yet handed out
    std::size_t filled = 0;
    std::size_t markAt = 0;  // the first Ctrl-Z byte in block, filled when there is none
    // A line that runs over the end of the block, put together: its first 256 bytes (a CR may
    // follow the 255 kept), or one that had to be kept while the block was refilled.
    std::array<char, maxLineLength + 1 + lineSlack> pieced{};
    std::size_t piecedSize = 0;
    bool ended = false;  // the end of the file or a Ctrl-Z byte was reached
    int error = 0;       // errno of a failed read, 0 when none
};

// Starts reading the file open on fd.
void startReading(LineReader& reader, int fd);
// The next line without its LF or CR LF, cut to 255 bytes (the rest of a longer line is
// skipped); it stays valid until the next call. Like the text files of the melody's home system,
// the first call always gives a line, empty for an empty file, and a line end just before the end
// of the file starts no further line; a Ctrl-Z byte ends the file. False when the file has ended
// or a read failed (error then set).
bool readLine(LineReader& reader, std::string_view& line);
