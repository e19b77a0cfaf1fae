// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Relpitch: copies a melody file, turning every absolute octave command ("O" and a digit) into
// the relative steps ">" and "<" that reach the same octave from the one before.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "music/melody_format.h"

// A path as directory (ending with its separator when there is one), base name and extension.
struct PathParts {
    std::string directory;
    std::string baseName;
    std::string extension;  // at most 3 bytes
};

// A plain byte scan: the last "\" or "/" ends the directory, the last "." of the file part
// starts the extension. A drive colon is no separator.
PathParts splitPath(std::string_view path);
// directory + base name + "." + extension; the point stays even when the extension is empty.
std::string joinPath(const PathParts& parts);

// Rewrites the line's octave commands in place and leaves currentOctave at the last one. A line
// holds at most 255 bytes; a longer one is taken as its first 255.
void convertLine(std::string& line, int16_t& currentOctave);
// convertInto reads and stores whole pieces of 16 bytes: it reads up to 16 bytes beyond the end
// of the line, which must be readable, and writes up to 16 bytes beyond the converted line.
inline constexpr std::size_t convertRoom = melodyLineBytes + 16;
// The same conversion into out and copy alike, the input left as it is; currentOctave is from 0
// to 9, as every conversion leaves it.
struct ConvertedLine {
    std::size_t length = 0;
    // False when the kept part of the input holds no voice separator or no phrase end, so that
    // the converted line cannot close its phrase; true when it may.
    bool mayClose = true;
};
ConvertedLine convertInto(std::string_view line, int16_t& currentOctave,
                          std::span<char, convertRoom> out, std::span<char, convertRoom> copy);

// The line holds a phrase header: a colon right after "p" or "P", wherever it lies. The line
// must have a piece of readable room after it.
bool holdsPhraseHeader(std::string_view line);
// The line holds both a voice separator and a phrase end, and so closes its phrase. The line must
// have a piece of readable room after it.
bool closesPhrase(std::string_view line);

// An echoed line as a terminal shows it: control bytes in caret notation (^[ for ESC, ^? for
// DEL), bytes that are no Shift JIS character as M- and their low seven bits in that notation;
// characters, double-byte ones included, as they are.
std::string visibleEchoLine(std::string_view line);

struct BlockLineReader;
struct BlockOutput;
// Writes the converted copy of the melody the reader gives to output, and echoes each line of the
// input the copy holds; stops at the end of the input or at the first failed write.
void convertMelody(BlockLineReader& input, BlockOutput& output);

// The whole program on its parameters (the command line without the program name); gives the
// exit code: 0 after a conversion, 1 for input missing, output present or an I/O error, 2 for
// the usage text.
int runRelpitch(std::span<const std::string_view> parameters);
// The banner and the usage text for --help, without clearing the screen; gives the exit code 0.
int showRelpitchHelp();
