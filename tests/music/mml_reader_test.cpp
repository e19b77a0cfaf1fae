// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/mml_reader.h"

#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "music/mml_loader.h"
#include "tests/music/music_fixture.h"

namespace {

// Checks how melody text becomes notes at three levels: one command token, one phrase body, and a
// whole file read by loadMelody. The reader leaves its results in shared globals, so body cases
// call freshStart, then parsePhraseLine, then compare what readNotes copies out of noteList. File
// cases write T.BGX and run the loader before the same comparison. The repeat values in mmlReading
// outlive a start of reading, so a test that depends on them sets or clears them itself.
struct Note {
    int16_t octave, step, accidental, length, dot;
    friend bool operator==(const Note&, const Note&) = default;
    // googletest prints both sides of a failed comparison through this operator instead of dumping
    // raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const Note& n) {
        return os << "{" << n.octave << "," << n.step << "," << n.accidental << "," << n.length
                  << "," << n.dot << "}";
    }
};

// Copies the list out from index 1, its first used entry. noteCount goes on rising after the list
// is full, so the loop stops at noteListSize to keep from reading past the arrays.
std::vector<Note> readNotes() {
    std::vector<Note> notes;
    for (int32_t i = 1; i <= std::min(noteCount, noteListSize); ++i)
        notes.push_back({noteList.octave[i], noteList.step[i], noteList.accidental[i],
                         noteList.length[i], noteList.dot[i]});
    return notes;
}

// Both resets are needed: startReading begins a new count but keeps the step and accidental that
// "^" repeats, and resetMusicReading clears those.
void freshStart() {
    putSettings(startSettings);
    resetMusicReading();  // as at start-up: no letter note read yet
    startReading();
}

TEST(MusicArgumentScan, Table) {
    struct Case {
        const char* token;
        int16_t accidental;
        bool hasNumber;
        int32_t number;
        bool dotted;
    };
    // A sign after the digits still sets the accidental but spoils the number: "C4+" gives 1 and
    // "C4-5" gives -1, each with hasNumber true and number 0. A dot counts only at the end of the
    // token, so "C.4" and "C4.&" are not dotted. In "C+-8" the plus wins.
    const Case cases[] = {
        {"C+4.", 1, true, 4, true},
        {"C#4", 1, true, 4, false},
        {"C4&", 0, true, 4, false},
        {"C4.&", 0, true, 4, false},
        {"C.4", 0, true, 4, false},
        {"C+.", 0, false, 0, true},
        {"C4+", 1, true, 0, false},
        {"C-", -1, false, 0, false},
        {"C", 0, false, 0, false},
        {"C-4", -1, true, 4, false},
        {"C+-8", 1, true, 8, false},
        {"C12.", 0, true, 12, true},
        {"C.", 0, false, 0, true},
        {"C123456789", 0, true, 123456789, false},
        {"C1234567890", 0, true, 123456789, false},  // only ten characters count
        {"C000000008", 0, true, 8, false},
        {"C4..", 0, true, 4, true},
        {"C4-5", -1, true, 0, false},
        {"C&+4", 0, true, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        const TokenArgument a = readArgument(c.token);
        EXPECT_EQ(a.accidental, c.accidental);
        EXPECT_EQ(a.hasNumber, c.hasNumber);
        EXPECT_EQ(a.number, c.number);
        EXPECT_EQ(a.dotted, c.dotted);
    }
}

// Any token longer than one character overwrites the kept accidental, even an octave command: "O5"
// sets it to 0, so the next "^8" is natural. "^8" itself takes the kept value and leaves it in
// place.
TEST(MusicArgumentScan, RepeatAccidentalFollowsEveryLongToken) {
    mmlReading.repeatAccidental = 1;
    readArgument("C");  // one character: left alone
    EXPECT_EQ(mmlReading.repeatAccidental, 1);
    EXPECT_EQ(readArgument("^8").accidental, 1);
    readArgument("O5");
    EXPECT_EQ(mmlReading.repeatAccidental, 0);
    EXPECT_EQ(readArgument("^8").accidental, 0);
}

TEST(MusicBodies, CommandsTable) {
    using N = Note;
    // Step value the reader stores for a rest; letter notes use 1 for C up to 7 for B.
    const int16_t R = -1;
    struct Case {
        const char* body;
        std::vector<Note> notes;
    };
    // Note lengths are narrowed to 16 bits before they are checked: 65536 becomes 0 and 65535
    // becomes -1, so both fall back to 4, while 65537 becomes 1. L and "^" accept 1 to 100 only,
    // but a letter note keeps 200. A bare "^" repeats the step without its accidental, so "C+4^"
    // ends on a natural C. The arrows stop at octaves 3 and 8: from 6, four "<" give 3. O has no
    // such limit, as O9 shows.
    const Case cases[] = {
        {"O4C4^8", {N{4, 1, 0, 4, 0}, N{4, 1, 0, 8, 0}}},
        {"O4C+4^", {N{4, 1, 1, 4, 0}, N{4, 1, 0, 4, 0}}},
        {"D+4^8.", {N{4, 2, 1, 4, 0}, N{4, 2, 1, 8, 1}}},
        {"L8C", {N{4, 1, 0, 8, 0}}},
        {"L0C", {N{4, 1, 0, 4, 0}}},
        {"L101C", {N{4, 1, 0, 4, 0}}},
        {"L100C^", {N{4, 1, 0, 100, 0}, N{4, 1, 0, 100, 0}}},
        {"C200", {N{4, 1, 0, 200, 0}}},
        {"C^200^0^101^100",
         {N{4, 1, 0, 4, 0}, N{4, 1, 0, 4, 0}, N{4, 1, 0, 4, 0}, N{4, 1, 0, 4, 0},
          N{4, 1, 0, 100, 0}}},
        {"C0C65536C65535C32768C65537",
         {N{4, 1, 0, 4, 0}, N{4, 1, 0, 4, 0}, N{4, 1, 0, 4, 0}, N{4, 1, 0, 4, 0},
          N{4, 1, 0, 1, 0}}},
        {"C4+", {N{4, 1, 1, 4, 0}}},
        {"R8R.", {N{4, R, 0, 8, 0}, N{4, R, 0, 4, 1}}},
        {"O8>C", {N{8, 1, 0, 4, 0}}},
        {"O3<C", {N{3, 1, 0, 4, 0}}},
        {"O5>2C<<<<C", {N{6, 1, 0, 4, 0}, N{3, 1, 0, 4, 0}}},
        {"O9C", {N{9, 1, 0, 4, 0}}},
        {"O4+C", {N{0, 1, 0, 4, 0}}},  // a number text that is no integer counts as 0
        {"O-3C", {N{3, 1, 0, 4, 0}}},  // the sign is scanned past
        {"1CDE", {N{4, 1, 0, 4, 0}, N{4, 2, 0, 4, 0}, N{4, 3, 0, 4, 0}}},
        {"@5V10Q2EFGAB",
         {N{4, 3, 0, 4, 0}, N{4, 4, 0, 4, 0}, N{4, 5, 0, 4, 0}, N{4, 6, 0, 4, 0},
          N{4, 7, 0, 4, 0}}},
        {"cdefgab",
         {N{4, 1, 0, 4, 0}, N{4, 2, 0, 4, 0}, N{4, 3, 0, 4, 0}, N{4, 4, 0, 4, 0}, N{4, 5, 0, 4, 0},
          N{4, 6, 0, 4, 0}, N{4, 7, 0, 4, 0}}},
        {"O70000C", {N{static_cast<int16_t>(70000 - 65536), 1, 0, 4, 0}}},
        {"^8C", {N{4, 1, 0, 4, 0}}},  // nothing to repeat yet
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Octave, base length and repeat step carry over from one body to the next, so each case
        // must begin from the defaults.
        freshStart();
        parsePhraseLine(c.body);
        EXPECT_EQ(readNotes(), c.notes);
    }
}

// Tempo is also narrowed to 16 bits, so 65537 reads as 1, and number text that is no integer, such
// as "4+", gives 0.
TEST(MusicBodies, TempoAndRepeatStepAcrossBodies) {
    freshStart();
    parsePhraseLine("T90");
    EXPECT_EQ(editorState.tempo, 90);
    parsePhraseLine("TC");  // no number: the tempo read last stays
    EXPECT_EQ(editorState.tempo, 90);
    parsePhraseLine("T65537");
    EXPECT_EQ(editorState.tempo, 1);
    parsePhraseLine("T4+");
    EXPECT_EQ(editorState.tempo, 0);

    // The repeat values outlive a new start of reading.
    freshStart();
    parsePhraseLine("G-8");
    startReading();
    parsePhraseLine("^2");
    // Stops here on a wrong count, because front() on an empty vector is undefined.
    ASSERT_EQ(noteCount, 1);
    EXPECT_EQ(readNotes().front(), (Note{4, 5, -1, 2, 0}));
}

// The body is 999 D, one E and 200 D. The E lands in entry 1000, the last one kept, so a later
// note written over it would show as a D.
TEST(MusicBodies, NotesBeyondTheListAreCountedOnly) {
    freshStart();
    const std::string body(1200, 'D');
    parsePhraseLine(body.substr(0, 999) + "E" + body.substr(0, 200));
    EXPECT_EQ(noteCount, 1200);
    EXPECT_EQ(noteList.step[999], 2);
    EXPECT_EQ(noteList.step[1000], 3);
}

// Whole files, read through the loader.
using MusicFileTexts = MusicFileTest;

TEST_F(MusicFileTexts, Table) {
    using N = Note;
    const std::string c252(252, 'C');
    struct Case {
        const char* name;
        std::string text;
        std::vector<Note> notes;
    };
    // Also pins the defaults, octave 4 and length 4, which each load must restore: the case after
    // the O6 one expects octave 4 again.
    const std::vector<Note> cde = {N{4, 1, 0, 4, 0}, N{4, 2, 0, 4, 0}, N{4, 3, 0, 4, 0}};
    // The size limit is 255 bytes, with "p:" and the semicolon counted: 2 + 252 + 1 fits. One more
    // D pushes the semicolon to byte 256, where it is cut off, so the phrase never ends and the
    // following "p:E;" yields nothing either. Lines joined into one phrase share that limit.
    // Inside a phrase "FM1C" is plain text: an F of length 1, then a C.
    const Case cases[] = {
        {"second voice dropped", "p:CDE,EGB;\r\n", cde},
        {"phrase never ends", "p:CG\r\np:CDE\r\n", {}},
        {"marker line", "FM1O6CDE\r\n", {N{6, 1, 0, 4, 0}, N{6, 2, 0, 4, 0}, N{6, 3, 0, 4, 0}}},
        {"marker anywhere", "xFM1CDE\r\n", cde},
        {"marker inside a phrase is text",
         "p:\r\nFM1C\r\n;\r\n",
         {N{4, 4, 0, 1, 0}, N{4, 1, 0, 4, 0}}},
        {"lines of one phrase", "p:\r\nC\r\nD\r\nE\r\n;\r\n", cde},
        {"spaces removed, case folded",
         " P : c d\te ;\r\n",
         {N{4, 1, 0, 4, 0}, N{4, 2, 0, 4, 0}, N{4, 3, 0, 4, 0}}},
        {"markers are case-sensitive", "fm1CDE\r\npp:C;\r\n", {N{4, 1, 0, 4, 0}}},
        {"semicolons removed", "p:C;D;E;\r\n", cde},
        {"text before the colon", "abc p:CDE;\r\n", cde},
        {"comma line ends a pending phrase",
         "p:C\r\nD,E\r\nF;\r\n",
         {N{4, 1, 0, 4, 0}, N{4, 2, 0, 4, 0}}},
        {"other lines ignored", "Tonvera\r\nO8CDE\r\np:E;\r\n", {N{4, 3, 0, 4, 0}}},
        {"LF and CR line ends", "p:C\nD\rE\r\n;", cde},
        {"end-of-file mark", "p:CDE;\r\n\x1Ap:G;\r\n", cde},
        {"mark inside a line", "p:CDE;\x1A\r\n", cde},
        {"header and phrase",
         "p:\r\nT120\r\n;\r\np:\r\nO4C4D4.E+8^R4O5G8\r\n;\r\n",
         {N{4, 1, 0, 4, 0}, N{4, 2, 0, 4, 1}, N{4, 3, 1, 8, 0}, N{4, 3, 0, 4, 0}, N{4, -1, 0, 4, 0},
          N{5, 5, 0, 8, 0}}},
        {"line of 255 bytes", "p:" + c252 + ";\r\n", std::vector<Note>(252, N{4, 1, 0, 4, 0})},
        {"line of 256 bytes cut", "p:" + c252 + "D;\r\np:E;\r\n", {}},
        {"joined body of 255 bytes", "p:\r\n" + std::string(250, 'C') + "\r\nDE;\r\n",
         [] {
             // The phrase spans two lines, and its D and E must follow the 250 C without a break.
             std::vector<Note> v(250, Note{4, 1, 0, 4, 0});
             v.push_back({4, 2, 0, 4, 0});
             v.push_back({4, 3, 0, 4, 0});
             return v;
         }()},
        {"joined body cut", "p:\r\n" + std::string(250, 'C') + "\r\nDEF;\r\np:G;\r\n", {}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("T.BGX", c.text);
        mmlReading.repeatStep = 6;  // as if an A was read by an earlier load
        mmlReading.repeatAccidental = 0;
        editorState.cursorIndex = 1;
        loadMelody("T.BGX");
        // Compares the note list and not the note buffer, whose cells end at 76, since some cases
        // hold over 250 notes.
        EXPECT_EQ(readNotes(), c.notes);
    }
}

}  // namespace
