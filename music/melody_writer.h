#pragma once
// Appending the note buffer to a melody file as one phrase.
#include <string>
#include <string_view>

struct SaveResult {
    bool saved = false;
    std::string reason;  // why it failed, for the user: the file name and the cause, Shift JIS
};

// Appends cells 1 .. cursorIndex-1 as a phrase (a new phrase after every 25 notes), creating
// the file with its tempo header when it is missing. path: the melody file's name as Shift JIS
// bytes, at most 14. A failure leaves the file as it was, as far as the system allows.
SaveResult appendMelodyPhrase(std::string_view path);

// The text appendMelodyPhrase adds to the file: the header when newFile, then the phrases.
std::string melodyPhraseText(bool newFile);
