// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/console/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// These tests follow an output file from createOutput through its writes to closeOutput or
// discardOutput, and check both the folder and the reported problem. The bytes gather in a
// temporary file and get the wanted name only at a successful close, so a failed or discarded
// output must leave no entry behind. A failure stays in the OutputFile, from which its kind, text
// and place are read. The last test covers the wording of read failures and the change of a file
// extension.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An existing file is overwritten. The stream is a temporary, so it is closed and its bytes are
// written out when the statement ends.
void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Counts every kind of entry directly in the folder, links and pipes included, so a forgotten
// temporary file shows as one too many.
std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The order of the members matters: dir is taken from folder, which must be built first, and
// output is destroyed before the folder.
struct OutputFiles : ::testing::Test {
    TempFolder folder{"output-file"};
    fs::path dir = folder.path();
    OutputFile output;
};

TEST_F(OutputFiles, WhatHasTheNameIsRefusedForItsRealReason) {
    put(dir / "input", "in");
    put(dir / "other", "other");
    // A hard link is the same file under another name, so comparing paths would not reveal it as
    // the input. The identity in the stat result passed as input does.
    fs::create_hard_link(dir / "input", dir / "second-name");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_symlink(dir / "other", dir / "link");
    struct stat input {};
    ASSERT_EQ(::stat((dir / "input").c_str(), &input), 0);
    struct Case {
        std::string name;
        bool replace;
        OutputProblem problem;
        std::string text;
    };
    // Permission to replace covers ordinary files only: the input, a folder and a link are refused
    // in spite of it. The link points to a regular file and is still refused, so it is judged as a
    // link and not followed.
    const Case cases[] = {
        {"other", false, OutputProblem::present, "already exists"},
        {"input", true, OutputProblem::theInput, "is the input file"},
        {"second-name", true, OutputProblem::theInput, "is the input file"},
        {"folder", true, OutputProblem::notRegular, "is a directory"},
        {"fifo", false, OutputProblem::notRegular, "is a FIFO (named pipe), not a regular file"},
        {"link", true, OutputProblem::notRegular, "is a symbolic link, not a regular file"},
        {"no-folder/out", false, OutputProblem::system, "No such file or directory"},
    };
    // One OutputFile serves all cases, so each refusal has to replace the problem left by the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(
            createOutput(output, (dir / c.name).string(), {.replace = c.replace, .input = &input}));
        EXPECT_EQ(output.problem, c.problem);
        EXPECT_EQ(outputProblemText(output), c.text);
        EXPECT_EQ(outputProblemPlace(output), (dir / c.name).string());
    }
    EXPECT_FALSE(createOutput(output, "/dev/null", {.replace = true}));
    EXPECT_EQ(outputProblemText(output), "is a character device, not a regular file");
    EXPECT_EQ(contents(dir / "input"), "in");
    EXPECT_EQ(contents(dir / "other"), "other");
    // The six are input, other, second-name, folder, fifo and link: no refusal left a temporary
    // file.
    EXPECT_EQ(entries(dir), 6u);
}

TEST_F(OutputFiles, TheLongestNameTakesItsOutputNewOrReplaced) {
    // 255 bytes is the longest file name; the temporary name beside it must fit as well.
    const fs::path longest = dir / std::string(255, 'n');
    // The order matters: the first round creates the file that the second one replaces.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replacing" : "new");
        ASSERT_TRUE(createOutput(output, longest.string(), {.replace = replace}, 64));
        writeOutputLine(output, "p:");
        writeOutput(output, std::string(100, 'c'));
        // Writes over the first byte of what was already written, turning p into P, and does not
        // insert. The file stays at 2 + 2 + 100 = 104 bytes, since writeOutputLine adds CR and LF.
        writeOutputAt(output, "P", 0);
        ASSERT_TRUE(closeOutput(output)) << outputProblemText(output);
        EXPECT_EQ(contents(longest), "P:\r\n" + std::string(100, 'c'));
        EXPECT_EQ(entries(dir), 1u);
    }
}

TEST_F(OutputFiles, AFailedOrAbandonedOutputLeavesNothing) {
    const fs::path name = dir / "out";
    ASSERT_TRUE(createOutput(output, name.string(), {}));
    writeOutput(output, "half");
    discardOutput(output);
    EXPECT_EQ(entries(dir), 0u);

    // A name taken while the output was written is kept, and the output goes.
    ASSERT_TRUE(createOutput(output, name.string(), {}));
    writeOutput(output, "mine");
    // The name was free when createOutput looked, so only a check at the close can notice this
    // file and keep it.
    put(name, "theirs");
    EXPECT_FALSE(closeOutput(output));
    EXPECT_EQ(output.problem, OutputProblem::present);
    EXPECT_EQ(contents(name), "theirs");
    EXPECT_EQ(entries(dir), 1u);

    // A write that fails is kept with its reason and fails the close.
    fs::remove(name);
    // The name has to be free again, or createOutput would refuse it as present.
    ASSERT_TRUE(createOutput(output, name.string(), {}));
    // Sets the error directly, with no need for a file that is really too large. The write after
    // it must not clear the error.
    failOutput(output, EFBIG);
    writeOutput(output, "after the failure");
    EXPECT_FALSE(closeOutput(output));
    EXPECT_EQ(outputProblemText(output), "File too large");
    EXPECT_EQ(entries(dir), 0u);
}

TEST_F(OutputFiles, StandardOutputIsMadeInTheTemporaryFolder) {
    ::setenv("TMPDIR", (dir / "missing").c_str(), 1);
    // The missing folder already fails the creation, before anything is written.
    EXPECT_FALSE(createOutput(output, "-", {.standardOutput = true}));
    ::unsetenv("TMPDIR");
    EXPECT_EQ(output.problem, OutputProblem::temporaryFolder);
    // The place is the temporary folder and not "-", because that folder is what the user has to
    // correct.
    EXPECT_EQ(outputProblemPlace(output),
              (dir / "missing").string() +
                  " (TMPDIR, where the output is made before it goes to standard output)");
    EXPECT_EQ(outputProblemText(output), "No such file or directory");
    // Without the rule "-" is a name like any other.
    const CurrentFolder here(dir);
    ASSERT_TRUE(createOutput(output, "-", {}));
    ASSERT_TRUE(closeOutput(output));
    // The relative name is resolved from the current folder, so the file appears in dir.
    EXPECT_TRUE(fs::is_regular_file(dir / "-"));
}

TEST(ReadProblems, AFileToReadThatIsNoRegularFileIsNamedForWhatItIs) {
    // EINVAL alone would say little, so the text names the kind of file found at the path. With
    // ENOENT there is nothing to inspect and the system's own message is used.
    EXPECT_EQ(readProblemText("/dev/zero", EINVAL), "is a character device, not a regular file");
    EXPECT_EQ(readProblemText("/", EINVAL), "is a directory");
    EXPECT_EQ(readProblemText("/nonexistent", ENOENT), "No such file or directory");
    // Only a dot in the last part of the path starts an extension, so the one in dir.v stays. A
    // leading dot, as in .hidden, starts none, and the new extension is appended.
    EXPECT_EQ(replaceExtension("dir.v/song.BGX", ".wav"), "dir.v/song.wav");
    EXPECT_EQ(replaceExtension("dir.v/.hidden", ".wav"), "dir.v/.hidden.wav");
}

}  // namespace
