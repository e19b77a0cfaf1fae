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
// symbolic link is followed and the file it names is replaced.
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
