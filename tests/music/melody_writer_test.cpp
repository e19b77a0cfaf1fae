#include "music/melody_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/music/music_fixture.h"

namespace {

using MusicWriter = MusicFileTest;

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST_F(MusicWriter, NewFileByteForByte) {
    record(1, 1, 0, 4);
    record(1, 2, 0, 4, 1);
    record(1, 3, 1, 8, 0, 1);
    record(1 - 4, 9, 0, 4);  // a rest as the piano records it
    record(2, 5, 0, 8);
    const SaveResult r = appendMelodyPhrase("MELO.BGX");
    ASSERT_TRUE(r.saved) << r.reason;
    EXPECT_EQ(readFile("MELO.BGX"), "p:\r\nT120\r\n;\r\np:\r\nO4C4D4.E+8^R4O5G8\r\n;\r\n");
}

TEST_F(MusicWriter, EveryNotePartAndTheOctaveRule) {
    editorState.leftOctave = 5;
    record(3, 8, -1, 16, 1, 2);  // upper C flat of keyboard octave 3: absolute octave 7
    record(3, 7, 0, -2);         // same octave: none written; a negative length keeps its sign
    record(0, 9, 0, 1);          // a loaded rest: octave field 0
    record(3, 1, 0, 32);         // after the rest the octave comes again
    record(4, 8, 0, 2);          // the top key
    ASSERT_TRUE(appendMelodyPhrase("A.BGX").saved);
    EXPECT_EQ(readFile("A.BGX"), "p:\r\nT120\r\n;\r\np:\r\nO7C-16.&B-2R1O7C32O8C2\r\n;\r\n");
}

TEST_F(MusicWriter, PhrasesOfTwentyFiveNotes) {
    struct Case {
        const char* name;
        int16_t lastOctave;  // the 26th note's keyboard octave, 0: no 26th note
        std::string phrases;
    };
    const std::string full = repeated("C4", 24);
    const Case cases[] = {
        {"25 cells", 0, "p:\r\nO4" + full + "C4\r\n;\r\np:\r\n\r\n;\r\n"},
        {"26 cells, same octave", 1, "p:\r\nO4" + full + "C4\r\n;\r\np:\r\nD8\r\n;\r\n"},
        {"26 cells, new octave", 2, "p:\r\nO4" + full + "C4\r\n;\r\np:\r\nO5D8\r\n;\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editorState.cursorIndex = 1;
        for (int i = 0; i < 25; ++i) record(1, 1, 0, 4);
        if (c.lastOctave != 0)
            record(c.lastOctave, 2, 0, 8);
        std::remove("M.BGX");
        ASSERT_TRUE(appendMelodyPhrase("M.BGX").saved);
        EXPECT_EQ(readFile("M.BGX"), "p:\r\nT120\r\n;\r\n" + c.phrases);
    }
}

TEST_F(MusicWriter, EmptySaveAndAppendingWithoutHeader) {
    editorState.tempo = 65535;
    ASSERT_TRUE(appendMelodyPhrase("E.BGX").saved);
    EXPECT_EQ(readFile("E.BGX"), "p:\r\nT65535\r\n;\r\np:\r\n\r\n;\r\n");

    editorState.tempo = 90;
    record(2, 6, 0, 4);
    ASSERT_TRUE(appendMelodyPhrase("E.BGX").saved);
    EXPECT_EQ(readFile("E.BGX"), "p:\r\nT65535\r\n;\r\np:\r\n\r\n;\r\np:\r\nO5A4\r\n;\r\n");
}

TEST_F(MusicWriter, AppendCutsAtTheEndOfFileMark) {
    const std::string phrase = "p:\r\nO4C4\r\n;\r\n";
    const std::string longText = "\x1A" + std::string(200, 'x');
    const std::string lateMark = std::string(200, 'x') + "\x1A" + "y\x1Az";
    struct Case {
        const char* name;
        std::string before, after;
    };
    const Case cases[] = {
        {"mark at the end", "p:\r\nT90\r\n;\r\n\x1A", "p:\r\nT90\r\n;\r\n" + phrase},
        {"text after the mark",
         "ab\x1A"
         "cdefgh",
         "ab" + phrase},
        {"mark before the last 128 bytes", longText, longText + phrase},
        {"first mark of the last 128 bytes", lateMark, std::string(200, 'x') + phrase},
        {"no mark", "old", "old" + phrase},
    };
    record(1, 1, 0, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("X.BGX", c.before);
        ASSERT_TRUE(appendMelodyPhrase("X.BGX").saved);
        EXPECT_EQ(readFile("X.BGX"), c.after);
    }
}

TEST_F(MusicWriter, FailedSaveReportsAndWritesNothing) {
    record(1, 1, 0, 4);
    std::filesystem::create_directory("DIR.BGX");
    struct Case {
        const char* path;
        int error;
    };
    const Case cases[] = {{"NONE/M.BGX", ENOENT}, {"DIR.BGX", EISDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const SaveResult r = appendMelodyPhrase(c.path);
        EXPECT_FALSE(r.saved);
        EXPECT_EQ(r.reason, std::string(c.path) + ": " + std::strerror(c.error));
    }
    EXPECT_FALSE(std::filesystem::exists("NONE"));
    EXPECT_TRUE(std::filesystem::is_directory("DIR.BGX"));
    EXPECT_TRUE(std::filesystem::is_empty("DIR.BGX"));
}

TEST_F(MusicWriter, FailedSaveInReadOnlyDirectory) {
    record(1, 1, 0, 4);
    std::filesystem::create_directory("ro");
    writeFile("ro/OLD.BGX", "p:\r\n;\r\n");
    ::chmod("ro/OLD.BGX", 0444);
    ::chmod("ro", 0555);
    if (::access("ro", W_OK) == 0)
        GTEST_SKIP() << "permissions are not enforced for this user";
    for (const char* path : {"ro/NEW.BGX", "ro/OLD.BGX"}) {
        SCOPED_TRACE(path);
        const SaveResult r = appendMelodyPhrase(path);
        EXPECT_FALSE(r.saved);
        EXPECT_EQ(r.reason, std::string(path) + ": " + std::strerror(EACCES));
    }
    EXPECT_FALSE(std::filesystem::exists("ro/NEW.BGX"));
    EXPECT_EQ(readFile("ro/OLD.BGX"), "p:\r\n;\r\n");
}

}  // namespace
