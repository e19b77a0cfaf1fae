// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/mml_loader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "music/melody_writer.h"
#include "music/mml_reader.h"
#include "platform/console/console.h"
#include "platform/machine/devices.h"
#include "tests/music/music_fixture.h"

namespace {

using MusicLoader = MusicFileTest;

struct Cell {
    int16_t octave, step, accidental, length, dot, tie;
    friend bool operator==(const Cell&, const Cell&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Cell& c) {
        return os << "{" << c.octave << "," << c.step << "," << c.accidental << "," << c.length
                  << "," << c.dot << "," << c.tie << "}";
    }
};

Cell cell(int i) {
    return {noteBuffer.octave[i], noteBuffer.step[i], noteBuffer.accidental[i],
            noteBuffer.length[i], noteBuffer.dot[i],  noteBuffer.tie[i]};
}

// Notes with lengths 1..n, so every cell tells which note it holds.
std::string numberedNotes(int n) {
    std::string text = "p:\r\nO5";
    for (int i = 1; i <= n; ++i) {
        text += "E" + std::to_string(i);
        if (i % 20 == 0)
            text += "\r\n;\r\np:\r\n";  // the octave holds across phrases
    }
    return text + "\r\n;\r\n";
}

TEST_F(MusicLoader, RoundTripWithTheSameAndAnotherLeftOctave) {
    record(1, 1, 0, 4);
    record(2, 2, 1, 8, 1);
    record(3, 3, -1, 16);
    record(1 - 4, 9, 0, 2);  // rest
    record(4, 8, 0, 1);      // top key: read back as a C one octave up
    record(1, 5, 0, 32);
    ASSERT_TRUE(appendMelodyPhrase("RT.BGX").saved);

    const std::array<Cell, 6> sameOctave = {Cell{1, 1, 0, 4, 0, 0},   Cell{2, 2, 1, 8, 1, 0},
                                            Cell{3, 3, -1, 16, 0, 0}, Cell{3, 9, 0, 2, 0, 0},
                                            Cell{4, 1, 0, 1, 0, 0},   Cell{1, 5, 0, 32, 0, 0}};
    for (const int leftOctave : {4, 5}) {
        SCOPED_TRACE(leftOctave);
        noteBuffer = NoteBuffer{};
        editorState.leftOctave = static_cast<int16_t>(leftOctave);
        editorState.cursorIndex = 1;
        EXPECT_EQ(loadMelody("RT.BGX"), 6);
        for (int i = 1; i <= 6; ++i) {
            Cell expected = sameOctave[static_cast<std::size_t>(i - 1)];
            expected.octave = static_cast<int16_t>(expected.octave - (leftOctave - 4));
            EXPECT_EQ(cell(i), expected) << "cell " << i;
        }
    }
}

TEST_F(MusicLoader, FillsCellsFromTheCursorUpTo76) {
    writeFile("N.BGX", numberedNotes(100));
    struct Case {
        int16_t cursor;
        int firstNote;
    };
    for (const Case c : {Case{1, 1}, Case{70, 1}, Case{76, 1}}) {
        SCOPED_TRACE(c.cursor);
        noteBuffer = NoteBuffer{};
        noteBuffer.step[c.cursor - 1] = 7;  // cells before the cursor stay
        noteBuffer.step[77] = 7;
        editorState.cursorIndex = c.cursor;
        EXPECT_EQ(loadMelody("N.BGX"), 100);
        for (int d = c.cursor; d <= 76; ++d)
            EXPECT_EQ(cell(d),
                      (Cell{2, 3, 0, static_cast<int16_t>(d - c.cursor + c.firstNote), 0, 0}))
                << d;
        if (c.cursor > 1) {
            EXPECT_EQ(noteBuffer.step[c.cursor - 1], 7);
        }
        EXPECT_EQ(noteBuffer.step[77], 7);
        EXPECT_EQ(editorState.cursorIndex, c.cursor);
    }
}

TEST_F(MusicLoader, TempoAndOctaveDefaults) {
    writeFile("H.BGX", "p:\r\nT90\r\n;\r\n");
    EXPECT_EQ(loadMelody("H.BGX"), 0);
    EXPECT_EQ(editorState.tempo, 90);

    // No octave command: the first notes lie in keyboard octave 1; the last tempo wins.
    writeFile("D.BGX", "p:T100R8;\r\np:T80GL2A\r\n;\r\n");
    editorState.baseLength = 8;
    EXPECT_EQ(loadMelody("D.BGX"), 3);
    EXPECT_EQ(editorState.tempo, 80);
    EXPECT_EQ(cell(1), (Cell{1, 9, 0, 8, 0, 0}));
    EXPECT_EQ(cell(2), (Cell{1, 5, 0, 8, 0, 0}));
    EXPECT_EQ(cell(3), (Cell{1, 6, 0, 2, 0, 0}));
}

TEST_F(MusicLoader, MoreNotesThanTheListHolds) {
    writeFile(
        "BIG.BGX", "p:" + std::string(240, 'C') + ";\r\n" + [] {
            std::string more;
            for (int i = 0; i < 4; ++i) more += "p:" + std::string(240, 'D') + ";\r\n";
            return more;
        }());
    EXPECT_EQ(loadMelody("BIG.BGX"), 1200);
    EXPECT_EQ(noteList.step[240], 1);
    EXPECT_EQ(noteList.step[1000], 2);
    EXPECT_EQ(cell(76).step, 1);
}

// Past the notes the list keeps, the notes are still counted, the last tempo still times the
// melody and the last note and sign are what the next load's "^" repeats.
TEST_F(MusicLoader, BeyondTheListTheCountTempoAndRepeatsHold) {
    std::string text;
    for (int i = 0; i < 5; ++i) text += "p:" + std::string(240, 'C') + ";\r\n";
    writeFile("LONG.BGX", text + "p:\r\nT90E+8\r\n;\r\np:G-4.R^;\r\n");
    EXPECT_EQ(loadMelody("LONG.BGX"), 1204);
    EXPECT_EQ(editorState.tempo, 90);
    const std::string phrases = readFile("snd_tmp.$$$");
    EXPECT_EQ(phrases.size(), 5 * 242 + 16);
    EXPECT_TRUE(phrases.ends_with(std::string(240, 'C') + "\r\nT90E+8\r\nG-4.R^\r\n"));
    writeFile("AGAIN.BGX", "p:^16;\r\n");
    EXPECT_EQ(loadMelody("AGAIN.BGX"), 1);
    EXPECT_EQ(cell(1), (Cell{1, 5, -1, 16, 0, 0}));
}

TEST_F(MusicLoader, CompletionMessageAndPhraseFile) {
    writeFile("melo.bgx", "p:\r\nT120\r\n;\r\nFM1o4cde\r\np:\r\nC  D\r\n;\r\n");
    devices.text.at(1, 1).byte = 'x';
    loadMelody("melo.bgx");
    EXPECT_EQ(screenRow(1), "");  // the screen was cleared
    EXPECT_EQ(screenRow(10),
              std::string(9, ' ') + toSjis("【") + "MELO.BGX" + toSjis("】の読み込みを完了！"));
    EXPECT_EQ(screenColours(10).substr(9, 20), "66777777776666666666");
    EXPECT_EQ(devices.text.colour, 6);
    EXPECT_EQ(devices.text.row, 11);
    EXPECT_EQ(readFile("snd_tmp.$$$"), "T120\r\nO4CDE\r\nCD\r\n");

    writeFile("EMPTY.BGX", "");
    EXPECT_EQ(loadMelody("EMPTY.BGX"), 0);
    EXPECT_EQ(readFile("snd_tmp.$$$"), "");
    EXPECT_EQ(screenRow(10),
              std::string(9, ' ') + toSjis("【") + "EMPTY.BGX" + toSjis("】の読み込みを完了！"));
}

TEST_F(MusicLoader, PhraseFileNotUsableStillLoads) {
    writeFile("S.BGX", "p:CDE;\r\n");
    writeFile("target", "keep");
    std::filesystem::create_symlink("target", "snd_tmp.$$$");
    EXPECT_EQ(loadMelody("S.BGX"), 3);
    EXPECT_EQ(readFile("target"), "keep");  // never written through the link
    EXPECT_EQ(cell(3), (Cell{1, 3, 0, 4, 0, 0}));

    std::filesystem::remove("snd_tmp.$$$");
    std::filesystem::create_directory("snd_tmp.$$$");
    EXPECT_EQ(loadMelody("S.BGX"), 3);

    // A hard link is a second name of another file, which is neither emptied nor written.
    std::filesystem::remove("snd_tmp.$$$");
    std::filesystem::create_hard_link("target", "snd_tmp.$$$");
    EXPECT_EQ(loadMelody("S.BGX"), 3);
    EXPECT_EQ(readFile("target"), "keep");
}

TEST_F(MusicLoader, APhraseFileAnotherLoadHoldsTooLongIsLeftToIt) {
    writeFile("S.BGX", "p:CDE;\r\n");
    // Another editor's load, stopped half way through its phrase file.
    writeFile("snd_tmp.$$$", "GAB\r\n");
    const int other = ::open("snd_tmp.$$$", O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    EXPECT_EQ(loadMelody("S.BGX"), 3);
    ::close(other);
    EXPECT_EQ(cell(3), (Cell{1, 3, 0, 4, 0, 0}));
    EXPECT_EQ(readFile("snd_tmp.$$$"), "GAB\r\n");
    // Once it is free again the next load writes it.
    EXPECT_EQ(loadMelody("S.BGX"), 3);
    EXPECT_EQ(readFile("snd_tmp.$$$"), "CDE\r\n");
}

TEST_F(MusicLoader, OnlyARegularFileIsRead) {
    // Each would block the load or feed it without end; each reads as no file, at once.
    ASSERT_EQ(::mkfifo("FIFO.BGX", 0644), 0);
    std::filesystem::create_symlink("/dev/zero", "ZERO.BGX");
    for (const char* name : {"FIFO.BGX", "ZERO.BGX"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fileReadable(name));
        EXPECT_EQ(loadMelody(name), 0);
    }
}

}  // namespace
