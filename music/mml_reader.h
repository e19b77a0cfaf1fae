#pragma once
// Reading melody text: lines into phrase bodies, bodies into tokens, tokens into notes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// What the reader keeps from the start of a file to its end. The first three are set by every
// load; the repeat values live on from one load to the next. repeatStep 0: no letter note read
// since start-up, so "^" has nothing to repeat.
struct MmlReadingState {
    int32_t loadOctave = 0;
    int32_t loadLength = 0;
    int32_t loadTempo = 0;
    int16_t repeatStep = 0;
    int16_t repeatAccidental = 0;
};
extern MmlReadingState mmlReading;

// The notes of one load in file order, indexed 1..1000: octave is absolute, step 1..7 or -1
// for a rest, tie always 0.
inline constexpr int32_t noteListSize = 1000;
struct NoteList {
    std::array<int16_t, noteListSize + 1> octave{};
    std::array<int16_t, noteListSize + 1> step{};
    std::array<int16_t, noteListSize + 1> accidental{};
    std::array<int16_t, noteListSize + 1> length{};
    std::array<int16_t, noteListSize + 1> dot{};
    std::array<int16_t, noteListSize + 1> tie{};
};
extern NoteList noteList;
// Notes read by the current load; those beyond noteListSize are counted but not kept.
extern int32_t noteCount;

// The reading state and the note list as at start-up: no letter note read, no note kept.
void resetMusicReading();
// Sets the reading state from the editor for a new load and empties the note list.
void startReading();

// The phrase scan over the lines of one file.
struct PhraseScan {
    bool pending = false;
    std::string pendingText;
};
// One line of the file as read (at most 255 bytes). True with the body when the line completes a
// phrase or is a marker line.
bool phraseBodyOfLine(PhraseScan& scan, std::string_view line, std::string& body);

// The argument of a token (at most its first 10 characters count).
struct TokenArgument {
    int16_t accidental = 0;
    bool hasNumber = false;
    int32_t number = 0;
    bool dotted = false;
};
// Scans the token's argument; a token of more than one character also sets repeatAccidental
// (a "^" token takes it instead).
TokenArgument readArgument(std::string_view token);

// Cuts a body into tokens and carries out each, adding notes to the note list.
void parsePhraseLine(std::string_view body);
