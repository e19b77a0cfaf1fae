// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the editor's reader does to a melody file without a word, as a compiler tells of a
// source file: errors where the reader drops or changes what is written, warnings where it plays
// as written but the text is not the editor's MML.
#include <cstdint>
#include <string>
#include <vector>

#include "bgx/melody_stream.h"

enum class CheckSeverity : uint8_t { warning, error };

struct CheckProblem {
    uint64_t line = 0;
    uint32_t column = 0;  // bytes from 1
    uint32_t span = 1;    // the bytes of the line the problem covers, from column on
    CheckSeverity severity = CheckSeverity::error;
    std::string message;  // UTF-8; characters of the file decoded from Shift JIS
    std::string fix;      // what the covered bytes should read, when it is known
};

// Reads the whole file and gives its problems in the order of their places. False with the
// reason when the file cannot be read.
bool checkMelody(const std::string& path, const BgxSettings& settings,
                 std::vector<CheckProblem>& problems, std::string& reason);

// Where a line of the file is shown under its problem: the line decoded from Shift JIS, with
// terminal controls and bytes that are no character written visibly, and the screen columns of
// the covered bytes.
struct ShownLine {
    std::string text;
    std::size_t caretColumn = 0;  // from 0
    std::size_t caretWidth = 1;
};
ShownLine showLine(std::string_view bytes, uint32_t column, uint32_t span);

// One line of a file as the reader splits lines (CR, LF or CR LF), up to the end-of-file mark.
// Problems are shown with their lines: readSourceLines gives the lines asked for (sorted, each
// once), and tells where the end-of-file mark stands when text the reader never sees follows it.
struct SourceLines {
    std::vector<uint64_t> numbers;
    std::vector<std::string> texts;
    bool findMark = true;        // the file holds the mark: find it; else only the lines asked for
    bool markHidesText = false;  // a 1Ah with more than blanks and line ends after it
    bool markHidesPhrase = false;  // and a phrase among them
    uint64_t markLine = 0;
    uint32_t markColumn = 0;
};
bool readSourceLines(const std::string& path, SourceLines& lines, std::string& reason);
