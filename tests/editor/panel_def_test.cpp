// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "commands/command_panel.h"
#include "tests/editor/editor_fixture.h"

namespace {

// The codes of the buttons enabled, as group * 10 + button.
std::set<int> enabledCodes() {
    std::set<int> codes;
    for (int g = 1; g <= 3; ++g)
        for (int b = 1; b <= 4; ++b)
            if (buttonEnabled[g][b])
                codes.insert(g * 10 + b);
    return codes;
}

std::set<int> readText(const std::string& text) {
    for (auto& group : buttonEnabled) group.fill(false);
    std::string copy = text;
    // fmemopen of an empty buffer is refused; a file of no bytes is a zero-length read.
    std::FILE* file = copy.empty() ? std::tmpfile() : fmemopen(copy.data(), copy.size(), "rb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr)
        return {};
    readPanelDefFrom(file);
    std::fclose(file);
    return enabledCodes();
}

std::set<int> allCodes() {
    return {11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34};
}

struct LineCase {
    const char* line;
    std::set<int> codes;
};

TEST(PanelDefLines, EachLineEnablesItsCodeOrNothing) {
    const LineCase cases[] = {
        {"11", {11}},     {"1 1", {11}},      {"*11", {}},      {"11;", {}},   {"11abc", {}},
        {"+21", {21}},    {" 3 4 ", {34}},    {"10", {}},       {"15", {}},    {"20", {}},
        {"25", {}},       {"30", {}},         {"35", {}},       {"41", {}},    {"\t11", {}},
        {"11\t", {}},     {"", {}},           {"   ", {}},      {"$0C", {12}}, {"$e", {14}},
        {"-11", {}},      {"$", {}},          {"+", {}},        {"1.1", {}},   {"65547", {11}},
        {"-65525", {11}}, {"4294967307", {}}, {"$1000B", {11}}, {"011", {11}}, {" *11", {}},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(readText(std::string(c.line) + "\r\n"), c.codes) << '"' << c.line << '"';
}

TEST(PanelDefLines, LineEndsAndTheLastLine) {
    EXPECT_EQ(readText("11\r\n12\n13"), (std::set<int>{11, 12, 13}));
    EXPECT_EQ(readText("* all but one\r\n\r\n33\r\n33\r\n"), (std::set<int>{33}));
    EXPECT_EQ(readText("24\r\n*\r\n31"), (std::set<int>{24, 31}));
    EXPECT_EQ(readText(""), std::set<int>{});
    EXPECT_EQ(readText("* comments only\r\n*22\r\n"), std::set<int>{});
}

TEST(PanelDefLines, OnlyTheFirst255CharactersOfALineCount) {
    // A code beyond character 255 is cut off; one that ends at 255 still counts.
    EXPECT_EQ(readText(std::string(253, ' ') + "21\r\n" + std::string(254, ' ') + "22\r\n23"),
              (std::set<int>{21, 23}));
    // The rest of a long line is skipped, not read as a line of its own.
    EXPECT_EQ(readText(std::string(255, '*') + "11\r\n" + std::string(255, ' ') + "31\r\n"),
              std::set<int>{});
}

class PanelDefFile : public EditorTest {};

TEST_F(PanelDefFile, MissingFileEnablesEveryButton) {
    readPanelDef();
    EXPECT_EQ(enabledCodes(), allCodes());
}

TEST_F(PanelDefFile, ReadOnlyFileIsRead) {
    { std::ofstream("panel.def", std::ios::binary) << "11\r\n32\r\n"; }
    ::chmod("panel.def", 0444);
    readPanelDef();
    EXPECT_EQ(enabledCodes(), (std::set<int>{11, 32}));
}

TEST_F(PanelDefFile, EmptyFileEnablesNothing) {
    { std::ofstream("panel.def", std::ios::binary); }
    readPanelDef();
    EXPECT_EQ(enabledCodes(), std::set<int>{});
}

TEST_F(PanelDefFile, AnythingButARegularFileCountsAsMissing) {
    // A directory would read as empty, a FIFO would block the start, a device never ends.
    for (const int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove("panel.def");
        if (kind == 0) {
            std::filesystem::create_directory("panel.def");
        } else if (kind == 1) {
            ASSERT_EQ(::mkfifo("panel.def", 0644), 0);
        } else {
            std::filesystem::create_symlink("/dev/zero", "panel.def");
        }
        readPanelDef();
        EXPECT_EQ(enabledCodes(), allCodes());
    }
}

}  // namespace
