// SPDX-License-Identifier: GPL-2.0-or-later
// Load, save, the external editor and clearing the buffer, through the real editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scenario.h"
#include "tests/support/scenario_script.h"
#include "tests/support/temp_folder.h"

using namespace scenario_script;
namespace fs = std::filesystem;

namespace {

// A file in a working folder made before the run, for the editor to find there.
void writeFile(const TempFolder& folder, const std::string& name, const std::string& text,
               bool executable = false) {
    std::ofstream(folder / name, std::ios::binary) << text;
    if (executable)
        fs::permissions(folder / name, fs::perms::owner_all, fs::perm_options::add);
}

std::string row(const ScenarioRun& run, const std::string& snapshot, int number) {
    return screenText(run, snapshot, 1, number, 80);
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(FileCommands, FortyNotesWrapToTheSecondGridRow) {
    std::string notes;
    for (int i = 0; i < 40; ++i) notes += clickWhiteKey(i % 2 + 1);
    const ScenarioRun run =
        runScenario("wait 100\n" + enterRecordMode() + notes + "snapshot recorded\n" +
                    clickButton(2, 4) + "wait 25000\n" + quit());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(row(run, "recorded", 17), "  " + repeat("O4", 38) + "  ");
    EXPECT_EQ(row(run, "recorded", 18), "  " + repeat("C D ", 19) + "  ");
    EXPECT_EQ(row(run, "recorded", 20), "  O4O4" + std::string(74, ' '));
    EXPECT_EQ(row(run, "recorded", 21), "  C D " + std::string(74, ' '));
    // The cursor stands on cell 41: all forty notes play.
    const std::vector<PlayedTone> tones = playedTones(readToneLog(run));
    ASSERT_EQ(tones.size(), 80u);
    EXPECT_EQ(tones[40].frequency, 131);
    EXPECT_EQ(tones[79].frequency, 147);
}

TEST(FileCommands, SavesOncePerClickAndLoadsBackAtTheCursor) {
    const ScenarioRun run = runScenario(
        "wait 100\n" + enterRecordMode() + clickWhiteKey(1) + clickRestKey() + clickWhiteKey(2) +
        // Each click is held over many passes of the main loop.
        clickButton(3, 2, 400) + clickButton(3, 2, 400) + "snapshot saved\n" + clickButton(3, 1) +
        "wait 500\nmouse 400 300\nwait 50\nsnapshot loaded\n" + clickButton(2, 4) + "wait 6000\n" +
        quit());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readWholeFile(run.workDir / "MeloFile.BGX"),
              "p:\r\nT120\r\n;\r\np:\r\nO4C4R4O4D4\r\n;\r\np:\r\nO4C4R4O4D4\r\n;\r\n");
    EXPECT_EQ(screenText(run, "saved", 72, 5, 5), "    2");

    EXPECT_EQ(screenText(run, "loaded", 72, 4, 5), "ﾛｰﾄﾞ!");
    EXPECT_EQ(screenText(run, "loaded", 3, 17, 20), "O4  O4O4  O4O4  O4  ");
    EXPECT_EQ(screenText(run, "loaded", 3, 18, 20), "C R D C R D C R D   ");
    EXPECT_EQ(screenText(run, "loaded", 3, 19, 20), "4 4 4 4 4 4 4 4 4   ");
    // The screen is whole again: the panel, and the labels of all three groups.
    EXPECT_EQ(screenText(run, "loaded", 4, 4, 10), "Base_Freq ");
    EXPECT_EQ(screenText(run, "loaded", 28, 5, 9), "PlayTempo");
    EXPECT_EQ(screenText(run, "loaded", 60, 5, 10), "ﾌｧｲﾙ_Save ");
    expectMatchesGolden(run.dumpDir / "loaded.png",
                        fs::path(TONVERA_COMMANDS_GOLDENS) / "loaded.png");

    // The cursor moved past the loaded notes: the three recorded and six loaded cells play.
    const std::vector<PlayedTone> tones = playedTones(readToneLog(run));
    ASSERT_EQ(tones.size(), 2u + 6u);
    EXPECT_EQ(tones[2].frequency, 131);
    EXPECT_EQ(tones[7].frequency, 147);
}

TEST(FileCommands, LoadBeyondTheGridStopsOnItsLastCell) {
    const TempFolder work("commands");
    // Eighty notes, a dotted one and a rest among them, and a tempo of its own.
    writeFile(work, "MeloFile.BGX", "p:\r\nT150\r\nO5C8.R8D8" + repeat("E8", 77) + "\r\n;\r\n");
    const ScenarioRun run =
        runScenario("wait 100\n" + enterRecordMode() + clickButton(3, 1) +
                        "wait 500\nsnapshot loaded\n" + clickButton(2, 4) + "wait 20000\n" + quit(),
                    {.env = {}, .workDir = work.path()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(screenText(run, "loaded", 3, 17, 6), "O5  O5");
    EXPECT_EQ(screenText(run, "loaded", 3, 18, 6), "C R D ");
    EXPECT_EQ(screenText(run, "loaded", 3, 19, 6), "8.8 8 ");
    EXPECT_EQ(screenText(run, "loaded", 75, 20, 4), "O5O5");
    EXPECT_EQ(screenText(run, "loaded", 75, 21, 4), "E E ");
    EXPECT_EQ(screenText(run, "loaded", 40, 5, 5), "  150");
    // The cursor stays on cell 76, so cells 1..75 play: 74 notes and the rest.
    const std::vector<PlayedTone> tones = playedTones(readToneLog(run));
    ASSERT_EQ(tones.size(), 74u);
    EXPECT_DOUBLE_EQ(tones[0].length, 300.0);  // a dotted eighth at tempo 150
    EXPECT_DOUBLE_EQ(tones[1].length, 200.0);
}

TEST(FileCommands, FailedSaveKeepsTheEditorAndTheBuffer) {
    // A directory in the file's place stops the save for every user, root included.
    const TempFolder work("commands");
    fs::create_directory(work.path() / "MeloFile.BGX");
    const ScenarioRun run =
        runScenario("wait 100\n" + enterRecordMode() + clickWhiteKey(1) + clickButton(3, 2) +
                        "snapshot failed\n" + clickWhiteKey(2) + "snapshot after\n" + quit(),
                    {.env = {}, .workDir = work.path()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string message = screenText(run, "failed", 3, 3, 45);
    EXPECT_NE(message.find("MeloFile.BGX"), std::string::npos) << message;
    EXPECT_EQ(screenText(run, "failed", 72, 5, 5), "    0");
    EXPECT_TRUE(fs::is_directory(work.path() / "MeloFile.BGX"));
    // Still running, the note still recorded, the message kept until the next command.
    EXPECT_EQ(screenText(run, "after", 3, 17, 4), "O4O4");
    EXPECT_EQ(screenText(run, "after", 3, 18, 4), "C D ");
    EXPECT_EQ(screenText(run, "after", 3, 3, 45), message);
}

struct ShellCase {
    const char* name;
    std::string melody;
    std::string comspec;
    std::vector<std::string> files;
    std::string expected;  // what the started program wrote, with @ for the working folder
};

TEST(FileCommands, ShellStartsTheEditorOnTheMelodyFiles) {
    const std::string recordArguments =
        "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > args.txt\n";
    const ShellCase cases[] = {
        {"editor", "@/edit.sh", "", {"b.BGX", "a.BGX", "c.txt"}, "@\n[a.BGX]\n[b.BGX]\n"},
        {"no match", "@/edit.sh", "", {}, "@\n[*.BGX]\n"},
        {"interpreter", "my editor", "@/edit.sh", {"a.BGX"}, "@\n[/c]\n[my]\n[editor]\n[a.BGX]\n"},
        {"cannot start", "", "", {"a.BGX"}, ""},
        // A file named like an option reaches the editor as a file.
        {"option-like name", "@/edit.sh", "", {"-a.BGX", "b.BGX"}, "@\n[./-a.BGX]\n[b.BGX]\n"},
    };
    for (const ShellCase& c : cases) {
        const TempFolder work("commands");
        writeFile(work, "edit.sh", recordArguments, true);
        for (const std::string& file : c.files) writeFile(work, file, "p:\r\nC\r\n;\r\n");
        const auto inWork = [&](std::string text) {
            if (const std::size_t at = text.find('@'); at != std::string::npos)
                text.replace(at, 1, work.path().string());
            return text;
        };
        const ScenarioRun run =
            runScenario("wait 100\n" + enterRecordMode() + clickWhiteKey(1) + clickButton(3, 3) +
                            "wait 600\nmouse 400 300\nwait 50\nsnapshot back\n" + quit(),
                        {.env = {{"MELODY", inWork(c.melody)}, {"COMSPEC", inWork(c.comspec)}},
                         .workDir = work.path()});
        ASSERT_EQ(run.exitCode, 0) << c.name << run.out << run.err;
        const std::string expected = inWork(c.expected);
        if (expected.empty()) {
            EXPECT_FALSE(fs::exists(work.path() / "args.txt")) << c.name;
            EXPECT_EQ(run.err.find("VZFM"), std::string::npos) << c.name << run.err;
        } else {
            EXPECT_EQ(readWholeFile(work.path() / "args.txt"), expected) << c.name;
        }
        // The screen is rebuilt with the text from before, the recorded note included.
        EXPECT_EQ(screenText(run, "back", 28, 4, 10), "File_name ") << c.name;
        EXPECT_EQ(screenText(run, "back", 3, 17, 2), "O4") << c.name;
        expectMatchesGolden(run.dumpDir / "back.png",
                            fs::path(TONVERA_COMMANDS_GOLDENS) / "after_shell.png");
    }
}

TEST(FileCommands, TheExternalEditorGetsTheFileSizeSignalAsAShellGivesIt) {
    // The editor ignores SIGXFSZ for its own saves; the program it starts must not inherit that.
    const TempFolder work("commands");
    writeFile(work, "edit.sh", "#!/bin/sh\ngrep SigIgn /proc/$$/status > ignored.txt\n", true);
    const ScenarioRun run =
        runScenario("wait 100\n" + enterRecordMode() + clickButton(3, 3) + "wait 600\n" + quit(),
                    {.env = {{"MELODY", (work.path() / "edit.sh").string()}, {"COMSPEC", ""}},
                     .workDir = work.path()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string line = readWholeFile(work.path() / "ignored.txt");
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ((ignored >> (SIGXFSZ - 1)) & 1, 0u) << line;
}

TEST(FileCommands, TheFileSizeLimitFailsTheSaveAndKeepsTheFileAndTheEditor) {
    // As "ulimit -f 4" leaves it for the editor: 4 KB, below the file and its new phrase.
    const TempFolder work("commands");
    const std::string old = "p:\r\nT120\r\n;\r\np:\r\n" + repeat("C4", 2100) + "\r\n;\r\n";
    writeFile(work, "MeloFile.BGX", old);
    writeFile(
        work, "limited.sh",
        "#!/bin/bash\nulimit -f 4 || exit 125\nexec \"" + std::string(TONVERA_BINARY) + "\"\n",
        true);
    const ScenarioRun run =
        runHeadlessProgram(work.path() / "limited.sh",
                           "wait 100\n" + enterRecordMode() + clickWhiteKey(1) + clickButton(3, 2) +
                               "snapshot failed\n" + clickWhiteKey(2) + "snapshot after\n" + quit(),
                           {.env = {}, .workDir = work.path()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(screenText(run, "failed", 3, 3, 45), "保存できません MeloFile.BGX: File too large  ");
    EXPECT_EQ(screenText(run, "failed", 72, 5, 5), "    0");
    EXPECT_EQ(readWholeFile(work.path() / "MeloFile.BGX"), old);
    EXPECT_EQ(screenText(run, "after", 3, 18, 4), "C D ");
    // Nothing is left beside the file.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"MeloFile.BGX", "limited.sh"}));
}

TEST(FileCommands, AMelodyFileThatNeverEndsIsNoFile) {
    // A load would read it without end: it is taken as missing, and a save names the reason.
    const TempFolder work("commands");
    fs::create_symlink("/dev/zero", work.path() / "MeloFile.BGX");
    const ScenarioRun run = runScenario("wait 100\n" + enterRecordMode() + clickWhiteKey(1) +
                                            clickButton(3, 1) + "wait 500\nsnapshot loaded\n" +
                                            clickButton(3, 2) + "snapshot saved\n" + quit(),
                                        {.env = {}, .workDir = work.path(), .timeoutSeconds = 30});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(screenText(run, "loaded", 72, 4, 5), "     ");
    EXPECT_EQ(screenText(run, "loaded", 3, 17, 4), "O4  ");
    // The help line holds the reason's first 16 columns.
    EXPECT_EQ(screenText(run, "saved", 3, 3, 45), "保存できません MeloFile.BGX: not a regular fi");
    EXPECT_TRUE(fs::is_symlink(work.path() / "MeloFile.BGX"));
}

TEST(FileCommands, ClearInTheMiddleEmptiesTheBuffer) {
    std::string notes;
    for (int key = 1; key <= 5; ++key) notes += clickWhiteKey(key);
    const ScenarioRun run =
        runScenario("wait 100\n" + enterRecordMode() + notes + pressKey("left") + pressKey("left") +
                    clickButton(3, 4) + "snapshot cleared\n" + clickWhiteKey(6) +
                    "snapshot again\n" + clickButton(2, 4) + "wait 1500\n" + quit());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    for (int r = 17; r <= 19; ++r)
        EXPECT_EQ(screenText(run, "cleared", 3, r, 10), std::string(10, ' '));
    EXPECT_EQ(screenText(run, "again", 3, 17, 4), "O4  ");
    EXPECT_EQ(screenText(run, "again", 3, 18, 4), "A   ");
    const std::vector<PlayedTone> tones = playedTones(readToneLog(run));
    ASSERT_EQ(tones.size(), 7u);  // six clicked, one played
    EXPECT_EQ(tones[6].frequency, 220);
}

}  // namespace
