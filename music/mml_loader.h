// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reading a melody file into the note buffer at the grid cursor.
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/editor_state.h"
#include "music/mml_reader.h"

// Written in the current directory by every load, one phrase body a line, and left there.
inline constexpr std::string_view phraseFileName = "snd_tmp.$$$";

// path: the melody file's name as Shift JIS bytes, at most 14. Fills cells from cursorIndex up
// to 76, follows the file's tempo, shows the completion message. Returns the notes read.
int32_t loadMelody(std::string_view path);

// The steps of a load. extractPhrases writes the phrase file, one body a line, and reads each
// body as it writes it: under the load's turn the file holds just those lines, so a second pass
// over it would only read the same bodies again. False when the phrase file cannot be created or
// written; every body is read all the same.
bool extractPhrases(const std::string& melodyName, const std::string& phraseName);
void copyToBuffer();

// Note k of the note list (1..1000) as the cell the load puts it in: the keyboard octave at the
// present leftOctave, a rest as step 9, tie 0.
struct BufferNote {
    int16_t octave = 0;
    int16_t step = 0;
    int16_t accidental = 0;
    int16_t length = 0;
    int16_t dot = 0;
};
// Inline: it is taken for every note, and a record returned from another file is put together in
// memory and read back whole, which stalls the processor each time.
inline BufferNote bufferNoteOf(int32_t k) {
    const auto note = static_cast<std::size_t>(k);
    BufferNote cell;
    cell.octave = static_cast<int16_t>(noteList.octave[note] - editorState.leftOctave + 1);
    cell.step = noteList.step[note] == -1 ? restStep : noteList.step[note];
    cell.accidental = noteList.accidental[note];
    cell.length = noteList.length[note];
    cell.dot = noteList.dot[note];
    return cell;
}
