// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The fixed bytes of the melody text format, shared by the editor's reader and writer and by
// Relpitch, which reads the same files by its own, simpler line rules.
#include <cstddef>
#include <string_view>

// Ends the text as DOS ends a text file: nothing after it is read.
inline constexpr char endOfFileMark = 0x1A;
// The bytes of a line that count; the rest of a longer line is skipped.
inline constexpr std::size_t melodyLineBytes = 255;

// A phrase opens with a header, written in the first form and read in both, and ends with its
// end mark; what follows a voice separator in a phrase is another voice, not read.
inline constexpr std::string_view phraseHeader = "p:";
inline constexpr std::string_view capitalPhraseHeader = "P:";
inline constexpr char phraseEnd = ';';
inline constexpr char voiceSeparator = ',';
// A line holding this marker outside a phrase is a phrase body of its own.
inline constexpr std::string_view markerLine = "FM1";
