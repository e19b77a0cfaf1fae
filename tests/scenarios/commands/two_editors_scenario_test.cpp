// SPDX-License-Identifier: GPL-2.0-or-later
// Two editors at work in one folder at the same moment: saves to one melody file, loads of two
// melody files through the one phrase file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "tests/support/scenario.h"
#include "tests/support/scenario_script.h"
#include "tests/support/temp_folder.h"

using namespace scenario_script;
namespace fs = std::filesystem;

namespace {

constexpr int tries = 20;
constexpr std::size_t fileBytes = std::size_t{1} << 20;

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Both editors started at once in the folder; each one's run, once both have ended.
std::pair<ScenarioRun, ScenarioRun> runTogether(const fs::path& folder, const std::string& first,
                                                const std::string& second) {
    auto other = std::async(std::launch::async,
                            [&] { return runScenario(second, {.env = {}, .workDir = folder}); });
    ScenarioRun one = runScenario(first, {.env = {}, .workDir = folder});
    return {std::move(one), other.get()};
}

TEST(TwoEditors, SavesToOneFileKeepBothPhrases) {
    // A file of 1 MB takes the save some milliseconds to copy: long enough for the two to meet.
    const std::string old =
        "p:\r\nT120\r\n;\r\n" + repeat("p:\r\n" + repeat("C8", 100) + "\r\n;\r\n", fileBytes / 210);
    const std::string phraseC = "p:\r\nO4C4\r\n;\r\n";
    const std::string phraseE = "p:\r\nO4E4\r\n;\r\n";
    const auto saving = [](int key) {
        return "wait 100\n" + enterRecordMode() + clickWhiteKey(key) + clickButton(3, 2) +
               "snapshot saved\n" + quit();
    };
    for (int i = 0; i < tries; ++i) {
        SCOPED_TRACE("try " + std::to_string(i + 1));
        const TempFolder work("two-editors");
        writeFile(work / "MeloFile.BGX", old);
        const auto [c, e] = runTogether(work.path(), saving(1), saving(3));
        ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
        ASSERT_EQ(e.exitCode, 0) << e.out << e.err;
        // Each editor counted its own save, and the file holds both phrases after the old text.
        EXPECT_EQ(screenText(c, "saved", 72, 5, 5), "    1");
        EXPECT_EQ(screenText(e, "saved", 72, 5, 5), "    1");
        const std::string text = readWholeFile(work / "MeloFile.BGX");
        const bool both = text == old + phraseC + phraseE || text == old + phraseE + phraseC;
        ASSERT_TRUE(both) << "the file ends with: " << text.substr(old.size() - 20);
        ASSERT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1);
    }
}

TEST(TwoEditors, LoadsOfTwoFilesInOneFolderEachGetTheirOwnNotes) {
    // One note a phrase, the rest of each body a volume command the reader skips: long bodies
    // make a phrase file of about 1 MB. The tempo at the end shows whose end was read.
    const auto melody = [](char letter, int tempo) {
        return repeat("p:\r\nO4" + std::string(1, letter) + "8" + repeat("V9", 120) + "\r\n;\r\n",
                      fileBytes / 256) +
               "p:\r\nT" + std::to_string(tempo) + "\r\n;\r\n";
    };
    const auto loading = [](const std::string& name) {
        return "wait 100\n" + enterRecordMode() + clickButton(2, 1) + typeLine(name) +
               clickButton(3, 1) + "wait 500\nsnapshot loaded\n" + quit();
    };
    for (int i = 0; i < tries; ++i) {
        SCOPED_TRACE("try " + std::to_string(i + 1));
        const TempFolder work("two-editors");
        writeFile(work / "A.BGX", melody('C', 151));
        writeFile(work / "B.BGX", melody('E', 91));
        const auto [a, b] = runTogether(work.path(), loading("A"), loading("B"));
        ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
        ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
        // Both grid rows full of the file's own letter, and the file's own tempo.
        for (const int row : {18, 21}) {
            EXPECT_EQ(screenText(a, "loaded", 3, row, 76), repeat("C ", 38)) << row;
            EXPECT_EQ(screenText(b, "loaded", 3, row, 76), repeat("E ", 38)) << row;
        }
        EXPECT_EQ(screenText(a, "loaded", 40, 5, 5), "  151");
        EXPECT_EQ(screenText(b, "loaded", 40, 5, 5), "   91");
        if (HasFailure())
            break;
    }
}

}  // namespace
