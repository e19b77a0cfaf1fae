// SPDX-License-Identifier: GPL-2.0-or-later
// The tree keeps the layering of layering.txt: every file's includes name only parts its own part
// may use.
#include "tests/layering/layering.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Holds the real source tree to its layering table, then tries the table reader and the include
// check on a small table and a tree made for the purpose. Each test runs readLayering first and
// goes on to partOf or layeringFaults when it succeeds. The root of the real tree comes from a
// macro that the build has to define.
const fs::path sourceRoot = TONVERA_SOURCE_DIR;

// A file that does not open reads as empty text. readLayering accepts that as a table without
// parts, and the C++ files found then show up as faults.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent folders come first, since a stream does not make them. The temporary stream closes at
// the end of its statement, so the text is in place before the tree is walked.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The part shared is one file inside the folder of high, which makes the longest path matter. The
// parts low and shared may use nothing but themselves, and all may use everything.
const char* const smallTable =
    "# a comment\n"
    "part low    low\n"
    "part high   high\n"
    "part shared high/shared.h\n"
    "part all    tools\n"
    "uses low\n"
    "uses shared\n"
    "uses high   low shared\n"
    "uses all    *\n";

}  // namespace

TEST(Layering, EveryIncludeOfTheTreeKeepsTheTable) {
    Layering layering;
    std::string error;
    ASSERT_TRUE(readLayering(readText(sourceRoot / "layering.txt"), layering, error)) << error;
    const std::vector<std::string> faults = layeringFaults(sourceRoot, layering);
    // Joined into one text, so that a single failure lists all the faults.
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
}

TEST(Layering, LongestPathDecidesThePart) {
    Layering layering;
    std::string error;
    ASSERT_TRUE(readLayering(smallTable, layering, error)) << error;
    EXPECT_EQ(partOf(layering, "high/a.cpp"), "high");
    EXPECT_EQ(partOf(layering, "high/shared.h"), "shared");
    EXPECT_EQ(partOf(layering, "high/deeper/b.h"), "high");
    // It begins with "high", but no slash follows, so no part holds it.
    EXPECT_EQ(partOf(layering, "higher/c.h"), "");
    EXPECT_EQ(partOf(layering, "low"), "low");
}

TEST(Layering, NamesEachForbiddenIncludeAndEachFileOfNoPart) {
    TempFolder tree("layering");
    writeText(tree.path() / "low/a.h", "#pragma once\n#include <vector>\n");
    writeText(tree.path() / "low/b.cpp", "#include \"low/a.h\"\n  #  include \"high/x.h\"\n");
    writeText(tree.path() / "high/x.h", "#include \"low/a.h\"\n#include \"high/shared.h\"\n");
    writeText(tree.path() / "high/shared.h", "#include \"low/a.h\"\n");
    // Its include of a file of no part gives no fault, because the part all uses everything;
    // stray/s.h is reported for itself.
    writeText(tree.path() / "tools/t.cpp", "#include \"high/x.h\"\n#include \"stray/s.h\"\n");
    writeText(tree.path() / "stray/s.h", "\n");
    writeText(tree.path() / "stray/notes.txt", "#include \"high/x.h\"\n");
    // A build tree and a hidden folder are not the tree's own files.
    writeText(tree.path() / "build/CMakeCache.txt", "");
    writeText(tree.path() / "build/gen.cpp", "#include \"high/x.h\"\n");
    writeText(tree.path() / ".git/hook.cpp", "#include \"high/x.h\"\n");

    Layering layering;
    std::string error;
    ASSERT_TRUE(readLayering(smallTable, layering, error)) << error;
    // Sorted by path. The include of high/shared.h in high/x.h is missing here because high may
    // use shared.
    const std::vector<std::string> expected{
        "high/shared.h:1: includes low/a.h, but shared may not use low",
        "low/b.cpp:2: includes high/x.h, but low may not use high",
        "stray/s.h belongs to no part of the layering",
    };
    EXPECT_EQ(layeringFaults(tree.path(), layering), expected);
}

TEST(Layering, TableThatDoesNotReadIsRefusedWithItsLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The fault that belongs to the table as a whole, a part without a uses line, has no line
    // number. In the last case "part a" lacks the path it needs.
    for (const Case c : {
             Case{"part a a\nuses a b\n", "2: no part named b"},
             Case{"part a a\npart a b\nuses a\n", "2: part a named twice"},
             Case{"part a a\n", "part a has no uses line"},
             Case{"part a a\nuse a\n",
                  "2: neither \"part NAME PATH...\" nor \"uses NAME PART...\""},
             Case{"part a\nuses a\n", "1: neither \"part NAME PATH...\" nor \"uses NAME PART...\""},
         }) {
        SCOPED_TRACE(c.text);
        Layering layering;
        std::string error;
        EXPECT_FALSE(readLayering(c.text, layering, error));
        EXPECT_EQ(error, c.error);
    }
}
