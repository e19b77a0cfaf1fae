// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Appending the note buffer to a melody file as one phrase.
#include <cstdint>
#include <string>
#include <string_view>

struct SaveResult {
    bool saved = false;
    std::string reason;  // why it failed, for the user: the file name and the cause, Shift JIS
};

// Appends cells 1 .. cursorIndex-1 as a phrase (a new phrase after every 25 notes), creating
// the file with its tempo header when it is missing. path: the melody file's name as Shift JIS
// bytes, at most 14; a name holding a control byte is refused. The new text is written beside
// the file and takes its place in one step, so the file is always the old one or the new one; a
// symbolic link is followed and the file it names is replaced. An advisory lock on the file (on
// its folder while it is still to be made) is held from reading the old text to the rename, so
// another editor's save to it is waited for (a few seconds at most) and appended to.
SaveResult appendMelodyPhrase(std::string_view path);

// The steps of a save in order. A test sets saveStopStep to make the program kill itself on
// reaching that step and then looks at what is on the disk; none in every real run.
enum class SaveStep : uint8_t {
    none,
    temporaryCreated,
    oldTextCopied,
    phraseWritten,
    synced,
    renamed,
};
extern SaveStep saveStopStep;

// The text appendMelodyPhrase adds to the file: the header when newFile, then the phrases.
std::string melodyPhraseText(bool newFile);

// The writer's rules for one cell at a time, for writers of more than the note buffer holds.
// octave: the keyboard octave (written as octave + leftOctave - 1); step 1..8, 9 for a rest.
struct MelodyCell {
    int16_t octave = 0;
    int16_t step = 0;
    int16_t accidental = 0;
    int16_t length = 0;
    int16_t dot = 0;
    int16_t tie = 0;
};
struct PhraseWriting {
    int32_t count = 0;
    int16_t previousOctave = -1;
};
// The header phrase of a new file, with its tempo.
void appendHeaderText(std::string& out, uint16_t tempo);
// "p:": the phrases that follow hold 25 cells each.
void startPhraseText(std::string& out, PhraseWriting& writing);
void appendCellText(std::string& out, PhraseWriting& writing, const MelodyCell& cell,
                    int16_t leftOctave);
// Ends the last phrase.
void endPhraseText(std::string& out);
