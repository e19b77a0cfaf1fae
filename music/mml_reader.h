// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Reading melody text: lines into phrase bodies, bodies into tokens, tokens into notes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "music/melody_format.h"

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

// What the reader passes over, cuts or changes without a word. The editor never asks; a tool that
// explains a file (bgx check) is told through the trace of the phrase scan and the observer below.
enum class MmlNotice : uint8_t {
    // The phrase scan, told through PhraseTrace.
    phraseCut,      // a phrase beyond 255 characters once its lines are joined: the rest is lost
    lineIgnored,    // a line outside any phrase
    headerDropped,  // text before a phrase's ":" other than the "p"
    secondVoice,    // the text from a phrase's first "," on
    // The tokens, told to mmlObserver.
    tokenCut,          // characters beyond the 10th of a token
    ignoredCommand,    // "@", "V" or a first character that is no command: the token is skipped
    absorbed,          // a character that means nothing where it stands
    dotHidden,         // a "." that is not the token's last character: no dot
    tieDropped,        // "&": not read
    invalidNumber,     // a number that is no decimal integer: read as 0
    numberIgnored,     // a number after "<" or ">"
    noNumber,          // "O", "L" or "T" without a number: nothing changes
    lengthChanged,     // value: the length written; it is read as another
    octaveOutOfRange,  // value: the octave set, outside 3..8
    octaveLimit,       // ">" at octave 8 or "<" at 3: no change
    nothingToRepeat,   // "^" before any letter note: no note
    tempoChanged,      // value: the tempo written, beyond 16 bits
    tempoSet,          // value: the tempo set (every "T" with a number)
    noteRead,          // a note or rest was added to the note list (the last one counted)
};

// Told of each notice of the tokens: where its character stands in the body given to
// parsePhraseLine, and a value where the notice has one. Null (the editor) costs nothing.
using MmlObserver = void (*)(MmlNotice notice, std::size_t bodyOffset, int32_t value);
extern MmlObserver mmlObserver;

// A character's place in the file: line from 1 as the caller counts them, byte column from 1.
struct MmlOrigin {
    uint64_t line = 0;
    uint32_t column = 0;
};
struct MmlNoticeAt {
    MmlNotice notice{};
    MmlOrigin origin;
};
// Where the characters of the phrase scan came from. The caller sets line before each line and
// takes the notices. The lines the text being scanned is made of are kept as they were read; the
// origins of a body's characters are worked out from them only when bodyOrigin asks.
struct TracedLine {
    uint64_t line = 0;
    std::size_t start = 0;  // where its bytes begin in PhraseTrace::bytes
    std::size_t size = 0;
    std::size_t count = 0;  // the characters of the text it gives
};
struct PhraseTrace {
    uint64_t line = 0;
    std::vector<TracedLine> lines;
    std::string bytes;
    // The body last given, as the text it was cut from (from bodyFirst on), until its origins
    // are asked for; then text holds the origins of that text and body those of the body.
    std::string bodyText;
    std::size_t bodyFirst = 0;
    bool bodyTraced = false;
    std::vector<MmlOrigin> text;
    std::vector<MmlOrigin> body;
    std::vector<MmlNoticeAt> notices;
};

// The phrase scan over the lines of one file. The text of the line being scanned, joined to the
// phrase pending before it and without its spaces, is put together in text; the body given is
// made from it in place.
struct PhraseScan {
    bool pending = false;
    std::array<char, 2 * melodyLineBytes> text{};
    std::size_t size = 0;          // the bytes of text that count
    PhraseTrace* trace = nullptr;  // kept only when a tool asks where characters came from
    // Of the pending text: where its body starts (after its first ":"), and whether it holds a
    // ";" (one not at the end of its line).
    std::size_t bodyFirst = 0;
    bool endMarkPending = false;
};
// Where character offset of the body last given came from; the offset is within the body.
MmlOrigin bodyOrigin(PhraseTrace& trace, std::size_t offset);
// Where the phrase still pending starts; false when none is.
bool pendingOrigin(const PhraseScan& scan, MmlOrigin& origin);
// One line of the file as read (at most 255 bytes). True with the body, in capitals and without
// its ";", when the line completes a phrase or is a marker line; the body stays valid until the
// next call.
bool nextPhraseBody(PhraseScan& scan, std::string_view line, std::string_view& body);
// The same, copied into body.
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
// The same for a load once its note list is full and "^" repeats a note: the notes are counted,
// and of the reading state what outlives the load is followed (the tempo, the step and the sign
// "^" repeats); the octave and the length, set afresh by the next load, are left as they were.
void countPhraseLine(std::string_view body);
// The same without telling the observer: true when it would have been told of anything but the
// notes read, and also for a token of unusual shape whose notices it does not work out. A tool
// reads a body this way first and again, observed, only when there may be something to explain.
bool parsePhraseLineNoticing(std::string_view body);
