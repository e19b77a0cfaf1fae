#pragma once
// The converter's output: a file created new and written in large blocks.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

struct OutputFile {
    int fd = -1;
    std::array<char, 1 << 16> pending{};  // bytes not yet written
    std::size_t pendingSize = 0;
    int error = 0;  // errno of the first failure, 0 when none
};

// Creates the file exclusively: a file, directory or link already at the path is never opened,
// so nothing that appeared after the existence check is overwritten. False with error set.
bool createOutput(OutputFile& output, const std::string& path);
// Appends the line with its CR LF.
void writeOutputLine(OutputFile& output, std::string_view line);
// Writes what is pending and closes; false when any write or the close failed.
bool closeOutput(OutputFile& output);
