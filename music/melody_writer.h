#pragma once
// Appending the note buffer to a melody file as one phrase.
#include <string>
#include <string_view>

struct SaveResult {
    bool saved = false;
    std::string reason;  // why it failed, for the user
};

// path: the melody file's name as Shift JIS bytes, at most 14.
SaveResult appendMelodyPhrase(std::string_view path);
