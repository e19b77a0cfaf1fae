#pragma once
// The input of the converter, read in large blocks and handed out one text line at a time.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

struct LineReader {
    int fd = -1;
    std::array<char, 1 << 16> block{};
    std::size_t next = 0;  // first byte of block not yet handed out
    std::size_t filled = 0;
    std::size_t markAt = 0;  // the first Ctrl-Z byte in block, filled when there is none
    std::string pieced;  // a line that runs over the end of the block, put together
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
