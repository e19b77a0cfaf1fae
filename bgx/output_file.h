// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where a command's output goes: a temporary file in the output's folder, renamed to the name only
// when everything is written, so an error or an interruption leaves no partial file; for "-", an
// unnamed temporary file copied to standard output at the end. The file can be written at any
// position (pwrite on fd). An existing file is replaced only when forced.
#include <cstdint>
#include <string>
#include <string_view>

struct OutputFile {
    std::string name;       // as the user gave it, for messages
    std::string temporary;  // empty for standard output
    int fd = -1;
    bool force = false;
};

// The default output name: the input's, with its extension (if any) replaced.
std::string replaceExtension(const std::string& input, std::string_view extension);

// Opens the output; false with the reason (which names the file). Fails at once when the name
// exists and force is not set.
bool openOutput(OutputFile& out, const std::string& name, bool force, std::string& reason);
bool writeOutput(OutputFile& out, std::string_view bytes, std::string& reason);
// Renames the finished temporary file into place (never over an existing file unless forced).
bool commitOutput(OutputFile& out, std::string& reason);
// Removes the temporary file; nothing of the output is left.
void abandonOutput(OutputFile& out);

// The temporary file of the output being written, removed by an interrupting signal. The signal
// handlers of the commands call this; it only uses what is safe in a handler.
void removeOutputInHandler();
