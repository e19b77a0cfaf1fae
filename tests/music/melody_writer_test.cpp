// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/melody_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "tests/music/music_fixture.h"

namespace {

using MusicWriter = MusicFileTest;

// Checks the bytes appendMelodyPhrase writes, and that a save which fails, is killed or meets
// another save leaves a whole file behind. A test records notes, saves them under a name in the
// current folder and reads the file back. The recorded notes outlast a save, so a second save
// appends them again; a test that wants other notes sets cursorIndex back to 1. The later tests
// work with real permissions, locks and child processes, and also look for files left beside the
// melody.
std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST_F(MusicWriter, NewFileByteForByte) {
    // The arguments are keyboard octave, step, accidental and length, then the dot and the joining
    // mark: 1, 3, 1, 8, 0, 1 becomes E+8^.
    record(1, 1, 0, 4);
    record(1, 2, 0, 4, 1);
    record(1, 3, 1, 8, 0, 1);
    record(1 - 4, 9, 0, 4);  // a rest as the piano records it
    record(2, 5, 0, 8);
    const SaveResult r = appendMelodyPhrase("MELO.BGX");
    ASSERT_TRUE(r.saved) << r.reason;
    // A new file starts with a phrase that holds the tempo. The octave is written at the first
    // note and again where it changes, here O5 before the G.
    EXPECT_EQ(readFile("MELO.BGX"), "p:\r\nT120\r\n;\r\np:\r\nO4C4D4.E+8^R4O5G8\r\n;\r\n");
}

// The octave written is the keyboard octave plus leftOctave minus 1: 3 + 5 - 1 gives O7, and 4 + 5
// - 1 gives O8.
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
    // 24 notes, to which the cases add the 25th. The 25th closes the phrase and opens the next, so
    // exactly 25 notes leave an empty phrase behind. The octave carries over: the 26th note has an
    // O when its octave differs.
    const std::string full = repeated("C4", 24);
    const Case cases[] = {
        {"25 cells", 0, "p:\r\nO4" + full + "C4\r\n;\r\np:\r\n\r\n;\r\n"},
        {"26 cells, same octave", 1, "p:\r\nO4" + full + "C4\r\n;\r\np:\r\nD8\r\n;\r\n"},
        {"26 cells, new octave", 2, "p:\r\nO4" + full + "C4\r\n;\r\np:\r\nO5D8\r\n;\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Recording starts over at the first cell, in place of the notes of the case before.
        editorState.cursorIndex = 1;
        for (int i = 0; i < 25; ++i) record(1, 1, 0, 4);
        if (c.lastOctave != 0)
            record(c.lastOctave, 2, 0, 8);
        // The file must be gone, or the save would append to it and leave out the tempo phrase.
        std::remove("M.BGX");
        ASSERT_TRUE(appendMelodyPhrase("M.BGX").saved);
        EXPECT_EQ(readFile("M.BGX"), "p:\r\nT120\r\n;\r\n" + c.phrases);
    }
}

TEST_F(MusicWriter, EmptySaveAndAppendingWithoutHeader) {
    editorState.tempo = 65535;
    ASSERT_TRUE(appendMelodyPhrase("E.BGX").saved);
    // Without notes a phrase is still written, with an empty line in it.
    EXPECT_EQ(readFile("E.BGX"), "p:\r\nT65535\r\n;\r\np:\r\n\r\n;\r\n");

    editorState.tempo = 90;
    record(2, 6, 0, 4);
    ASSERT_TRUE(appendMelodyPhrase("E.BGX").saved);
    // The tempo of 90 does not appear, since the tempo phrase belongs to a new file.
    EXPECT_EQ(readFile("E.BGX"), "p:\r\nT65535\r\n;\r\np:\r\n\r\n;\r\np:\r\nO5A4\r\n;\r\n");
}

TEST_F(MusicWriter, AppendCutsAtTheEndOfFileMark) {
    const std::string phrase = "p:\r\nO4C4\r\n;\r\n";
    // 201 bytes with the mark at 0. The last 128 begin at byte 73, so the mark is not seen and the
    // whole text is kept.
    const std::string longText = "\x1A" + std::string(200, 'x');
    // 204 bytes with marks at 200 and 202. Both lie in the last 128, and the cut is made at the
    // first.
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
    // Neither the missing folder nor a file inside the directory may have been made on the way to
    // the error.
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
    // A user such as root is not held back by the mode bits, and the saves below would succeed.
    if (::access("ro", W_OK) == 0)
        GTEST_SKIP() << "permissions are not enforced for this user";
    // A new name and an existing file must fail alike, with the system's own reason.
    for (const char* path : {"ro/NEW.BGX", "ro/OLD.BGX"}) {
        SCOPED_TRACE(path);
        const SaveResult r = appendMelodyPhrase(path);
        EXPECT_FALSE(r.saved);
        EXPECT_EQ(r.reason, std::string(path) + ": " + std::strerror(EACCES));
    }
    EXPECT_FALSE(std::filesystem::exists("ro/NEW.BGX"));
    EXPECT_EQ(readFile("ro/OLD.BGX"), "p:\r\n;\r\n");
}

// The entries of the current folder other than the named ones.
std::vector<std::string> otherEntries(std::initializer_list<std::string_view> named) {
    std::vector<std::string> others;
    // The iterator leaves out "." and ".." but returns other names with a leading dot, so files
    // written aside are seen.
    for (const auto& e : std::filesystem::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        if (std::find(named.begin(), named.end(), name) == named.end())
            others.push_back(name);
    }
    return others;
}

TEST_F(MusicWriter, AKillAtAnyStepLeavesTheOldFileOrTheNewOne) {
    // In the fast style the child goes on directly from the fork, with the recorded note and the
    // current folder as they are here.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string old = "p:\r\nT90\r\n;\r\np:\r\nO4C4\r\n;\r\n\x1A";
    // The old text ends in the end-of-file mark, which the appended text must lose.
    const std::string appended = old.substr(0, old.size() - 1) + "p:\r\nO4D8\r\n;\r\n";
    const std::string created = "p:\r\nT120\r\n;\r\np:\r\nO4D8\r\n;\r\n";
    record(1, 2, 0, 8);
    struct Case {
        SaveStep step;
        bool existing;
    };
    // There is no old text to copy for a new file, so that step is tried with an existing one
    // alone.
    const Case cases[] = {
        {SaveStep::temporaryCreated, true}, {SaveStep::oldTextCopied, true},
        {SaveStep::phraseWritten, true},    {SaveStep::synced, true},
        {SaveStep::renamed, true},          {SaveStep::temporaryCreated, false},
        {SaveStep::phraseWritten, false},   {SaveStep::synced, false},
        {SaveStep::renamed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) +
                     (c.existing ? " existing" : " new"));
        // Clears what the kill in the case before left, which would otherwise be counted against
        // this one.
        for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove(e);
        if (c.existing)
            writeFile("K.BGX", old);
        // The step is set in the child, so saves made by the parent run through. If the child is
        // not killed, it ends with status 0 and the expectation fails.
        EXPECT_EXIT(
            {
                saveStopStep = c.step;
                appendMelodyPhrase("K.BGX");
                std::_Exit(0);
            },
            testing::KilledBySignal(SIGKILL), "");
        // The new text gets the melody's name with the rename. A kill before that must show the
        // old file, or no file if there was none.
        const bool done = c.step == SaveStep::renamed;
        if (c.existing || done) {
            EXPECT_EQ(readFile("K.BGX"), done ? (c.existing ? appended : created) : old);
        } else {
            EXPECT_FALSE(std::filesystem::exists("K.BGX"));
        }
        // What a kill can leave besides: the file written aside, never under the melody's name.
        for (const std::string& other : otherEntries({"K.BGX"}))
            EXPECT_EQ(other.rfind(".K.BGX.", 0), 0u) << other;
    }
    // The next save is whole again, whatever the one before left.
    ASSERT_TRUE(appendMelodyPhrase("K.BGX").saved);
    // The last case was killed after the rename of a new file, so that file is complete and this
    // save adds the phrase once more.
    EXPECT_EQ(readFile("K.BGX"), created + "p:\r\nO4D8\r\n;\r\n");
}

TEST_F(MusicWriter, ReplacesTheFileALinkNamesAndKeepsItsMode) {
    record(1, 1, 0, 4);
    std::filesystem::create_directory("songs");
    writeFile("songs/real.bgx", "p:\r\n;\r\n");
    ::chmod("songs/real.bgx", 0640);
    std::filesystem::create_symlink("songs/real.bgx", "L.BGX");
    ASSERT_TRUE(appendMelodyPhrase("L.BGX").saved);
    // The link must still be a link: the new text replaces the file it names, not the link.
    EXPECT_TRUE(std::filesystem::is_symlink("L.BGX"));
    EXPECT_EQ(readFile("songs/real.bgx"), "p:\r\n;\r\np:\r\nO4C4\r\n;\r\n");
    struct stat info {};
    ASSERT_EQ(::stat("songs/real.bgx", &info), 0);
    // The mask leaves the permission bits, without the file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Nothing is left beside either name.
    EXPECT_EQ(otherEntries({"L.BGX", "songs"}), std::vector<std::string>{});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("songs"),
                            std::filesystem::directory_iterator()),
              1);

    // A new file gets the mode the file creation mask gives.
    const mode_t mask = ::umask(027);
    ASSERT_TRUE(appendMelodyPhrase("N.BGX").saved);
    ::umask(mask);
    ASSERT_EQ(::stat("N.BGX", &info), 0);
    // The usual 0666 for a new file, less the mask 027, is 0640.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(MusicWriter, RefusedNamesAndFilesNameTheirReason) {
    record(1, 1, 0, 4);
    // Opening a FIFO can block, and /dev/zero has no end, so both have to be refused before their
    // text is read.
    ASSERT_EQ(::mkfifo("FIFO.BGX", 0644), 0);
    std::filesystem::create_symlink("/dev/zero", "ZERO.BGX");
    std::filesystem::create_symlink("nowhere", "DANGLING.BGX");
    struct Case {
        std::string_view path;
        std::string reason;
    };
    using namespace std::string_view_literals;
    // A control byte is shown as '^' and the byte with bit 0x40 flipped: 0x1B gives '[', 0 gives
    // '@', 0x7F gives '?'. The sv suffix keeps the zero byte, where a plain literal would end.
    const Case cases[] = {
        {"A\x1B[2J.BGX", "A^[[2J.BGX: a control character in the name"},
        {"A\0.BGX"sv, "A^@.BGX: a control character in the name"},
        {"DEL\x7F.BGX", "DEL^?.BGX: a control character in the name"},
        {"FIFO.BGX", "FIFO.BGX: not a regular file"},
        {"ZERO.BGX", "ZERO.BGX: not a regular file"},
        {"DANGLING.BGX", std::string("DANGLING.BGX: ") + std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const SaveResult r = appendMelodyPhrase(c.path);
        EXPECT_FALSE(r.saved);
        EXPECT_EQ(r.reason, c.reason);
    }
    // The link's missing target must not be created through the link.
    EXPECT_FALSE(std::filesystem::exists("nowhere"));
    EXPECT_EQ(otherEntries({"FIFO.BGX", "ZERO.BGX", "DANGLING.BGX"}), std::vector<std::string>{});
}

TEST_F(MusicWriter, AWriteOnlyFileIsReportedWithItsRealReason) {
    record(1, 1, 0, 4);
    writeFile("W.BGX", "p:\r\n;\r\n");
    ::chmod("W.BGX", 0200);
    if (::access("W.BGX", R_OK) == 0)
        GTEST_SKIP() << "permissions are not enforced for this user";
    // The old text has to be read before a phrase can follow it, so permission to write is not
    // enough.
    const SaveResult r = appendMelodyPhrase("W.BGX");
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.reason, std::string("W.BGX: ") + std::strerror(EACCES));
}

TEST_F(MusicWriter, TheFileSizeLimitFailsTheSaveAndKeepsTheOldFile) {
    record(1, 1, 0, 4);
    // 3009 bytes, above the limit of 2048 set below, so the old text by itself is too long to be
    // written again.
    const std::string old = "p:\r\n" + std::string(3000, 'C') + "\r\n;\r\n";
    writeFile("F.BGX", old);
    // In a child of its own, as the program runs: the signal ignored, the limit below the file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process. When it is ignored, the write fails with EFBIG
        // and the save can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{2048, 2048};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const SaveResult r = appendMelodyPhrase("F.BGX");
        // The exit status carries the result, since a failed expectation in the child would not
        // reach the parent. _Exit also skips the exit handlers, and the fixture's clean-up is left
        // to the parent.
        std::_Exit(!r.saved && r.reason == std::string("F.BGX: ") + std::strerror(EFBIG) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFile("F.BGX"), old);
    EXPECT_EQ(otherEntries({"F.BGX"}), std::vector<std::string>{});
}

// Another program's save, as the editor makes one: the file locked, its new text written beside
// it and renamed over it while the lock is held.
TEST_F(MusicWriter, ASaveWaitsForAnotherSaveAndAppendsToItsText) {
    record(1, 3, 0, 4);
    const std::string old = "p:\r\nT120\r\n;\r\n";
    const std::string theirs = "p:\r\nO4C4\r\n;\r\n";
    // An existing file is locked itself; for a file still to be made, the lock is on its folder.
    for (const bool creating : {false, true}) {
        SCOPED_TRACE(creating ? "the file is made by the other save" : "an existing file");
        std::remove("S.BGX");
        if (!creating)
            writeFile("S.BGX", old);
        // A first save locks the folder the file is to be made in.
        const int held = ::open(creating ? "." : "S.BGX", O_RDONLY);
        ASSERT_GE(held, 0);
        // The lock belongs to this open descriptor, so the save, which opens the file for itself,
        // has to wait even within the same process.
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        std::thread other([&] {
            // Gives the save time to reach the lock and wait there.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            writeFile(".S.BGX.other", old + theirs);
            // The rename comes before the close that releases the lock, so the waiting save finds
            // the new text in place when it goes on.
            std::rename(".S.BGX.other", "S.BGX");
            ::close(held);
        });
        const SaveResult r = appendMelodyPhrase("S.BGX");
        // The join comes before the assertion, because a failed one returns at once and would
        // destroy a thread still joinable, which ends the program.
        other.join();
        ASSERT_TRUE(r.saved) << r.reason;
        // In both cases the phrase follows the other save's text. No tempo phrase is added, even
        // where the file did not exist when this save began.
        EXPECT_EQ(readFile("S.BGX"), old + theirs + "p:\r\nO4E4\r\n;\r\n");
        EXPECT_EQ(otherEntries({"S.BGX"}), std::vector<std::string>{});
    }
}

TEST_F(MusicWriter, ALockHeldTooLongFailsTheSaveAndKeepsTheFile) {
    record(1, 1, 0, 4);
    const std::string old = "p:\r\nT120\r\n;\r\n";
    writeFile("L.BGX", old);
    const int held = ::open("L.BGX", O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The lock is held until after this call returns, so the save has to give up waiting by
    // itself.
    const SaveResult r = appendMelodyPhrase("L.BGX");
    ::close(held);
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.reason, "L.BGX: locked by a save");
    EXPECT_EQ(readFile("L.BGX"), old);
    // A save that gave up leaves no file of its own beside the melody.
    EXPECT_EQ(otherEntries({"L.BGX"}), std::vector<std::string>{});
}

}  // namespace
