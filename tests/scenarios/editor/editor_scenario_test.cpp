// SPDX-License-Identifier: GPL-2.0-or-later
// The editor run headless as a user meets it: the first screen, the piano under the mouse, the
// quit question, and a panel.def that leaves buttons out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scenario.h"
#include "tests/support/scenario_script.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace scenario_script;

const std::filesystem::path goldens = EDITOR_GOLDEN_DIR;

struct Placed {
    int column;
    std::string text;
};

// A text row as the dump shows it: each text from its column, blanks between.
std::string row(const std::vector<Placed>& parts) {
    std::string out;
    for (const Placed& p : parts) {
        out += std::string(static_cast<std::size_t>(std::max(0, p.column - 1 - screenWidth(out))),
                           ' ');
        out += p.text;
    }
    return out;
}

std::string line(const std::vector<std::string>& lines, std::size_t rowNumber) {
    return rowNumber <= lines.size() ? lines[rowNumber - 1] : std::string();
}

std::vector<PlayedTone> soundedTones(const ScenarioRun& run) {
    return playedTones(readToneLog(run));
}

TEST(EditorScenario, StartUpScreen) {
    const ScenarioRun run = runScenario("wait 100\nsnapshot start\n" + quit());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> text = dumpLines(run, "start.txt");
    ASSERT_EQ(text.size(), 25u);
    EXPECT_EQ(line(text, 1), row({{6, "Tonvera[FMR]  ver 1.12   ...  1995.11.12"}}));
    EXPECT_EQ(line(text, 2), "");
    EXPECT_EQ(line(text, 3).substr(0, 47), std::string(47, ' '));
    // Before any press the mouse reports the driver's virtual (0, 0), the bottom-left corner.
    EXPECT_EQ(line(text, 3).substr(47), "X=  0 Y=400 L:FALSE R:FALSE");
    EXPECT_EQ(line(text, 4), row({{4, "Base_Freq"}, {15, "  110"}}));
    EXPECT_EQ(line(text, 5), row({{4, "Melo_Time"}, {15, "    5"}}));
    EXPECT_EQ(line(text, 6), row({{4, "ｵｸﾀ-ﾌﾞ_set"}, {15, "    4"}}));
    EXPECT_EQ(line(text, 7), row({{4, "Play_Mode"}, {15, " 記録なし"}}));
    for (std::size_t r = 8; r <= 25; ++r) EXPECT_EQ(line(text, r), "") << r;

    const std::vector<std::string> colours = dumpLines(run, "start.colour");
    ASSERT_EQ(colours.size(), 25u);
    EXPECT_EQ(colours[0].substr(5, 40), std::string(24, '6') + std::string(16, '5'));
    // Group 1 is labelled in the colour the console starts with.
    EXPECT_EQ(colours[3].substr(3, 16), std::string(16, '7'));

    // Once the program has ended the screen is cleared, so nothing is left to print.
    EXPECT_EQ(run.out, "");
    expectMatchesGolden(run.dumpDir / "start.png", goldens / "start.png");
}

TEST(EditorScenario, ClickedKeysSoundForAsLongAsTheButtonIsHeld) {
    const ScenarioRun run = runScenario(
        "wait 50\nclick 22 220 100\nwait 200\nclick 250 220 300\nwait 100\nclick 36 160 150\n" +
        quit());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<PlayedTone> tones = soundedTones(run);
    ASSERT_EQ(tones.size(), 3u);
    // C of octave 4, D of octave 5 and C sharp of octave 4 at the reference A of 110 Hz.
    const int frequencies[] = {131, 294, 139};
    const double holds[] = {100, 300, 150};
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].frequency, frequencies[i]) << i;
        EXPECT_NEAR(tones[i].length, holds[i], 2.0) << i;
    }
    EXPECT_NEAR(tones[1].start - tones[0].start, 100 + 40 + 200, 2.0);
}

TEST(EditorScenario, DraggingAcrossKeysSoundsEachNewKey) {
    const ScenarioRun run = runScenario(
        "wait 50\nmouse 22 220\ndown left\nwait 60\nmouse 220 220\nwait 60\nmouse 250 220\nwait "
        "60\n"
        "up left\nwait 100\n"
        "mouse 22 220\ndown left\nwait 60\nmouse 50 220\nwait 60\nmouse 78 220\nwait 60\nup "
        "left\n" +
        quit());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<PlayedTone> tones = soundedTones(run);
    // The C an octave up sounds nothing new: the held C keeps sounding until D replaces it.
    ASSERT_EQ(tones.size(), 5u);
    const int frequencies[] = {131, 294, 131, 147, 165};
    const double lengths[] = {120, 60, 60, 60, 60};
    for (std::size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].frequency, frequencies[i]) << i;
        EXPECT_NEAR(tones[i].length, lengths[i], 2.0) << i;
    }
}

TEST(EditorScenario, QuitQuestionDeclinedKeepsTheEditorRunning) {
    // Declined by keyboard and by mouse; the script then runs out and the editor is still waiting.
    const ScenarioRun run = runScenario(
        "wait 50\nkey esc\nwait 50\nsnapshot asked\nkey n\nwait 50\n"
        "rclick 300 300\nwait 50\nkey x\nwait 50\nclick 22 220 80\nwait 50\n");
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    const std::vector<std::string> asked = dumpLines(run, "asked.txt");
    const std::string question = row({{3, "★プログラムを終了しますか？ [ Yes / No ] ..."}});
    EXPECT_EQ(line(asked, 3).substr(0, question.size()), question);
    EXPECT_EQ(dumpLines(run, "asked.colour")[2].substr(2, 45), std::string(45, '5'));
    const std::vector<std::string> final = dumpLines(run, "final.txt");
    EXPECT_EQ(line(final, 3).substr(0, 47), std::string(47, ' '));
    EXPECT_EQ(line(final, 1), row({{6, "Tonvera[FMR]  ver 1.12   ...  1995.11.12"}}));
    const std::vector<PlayedTone> tones = soundedTones(run);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].frequency, 131);
}

TEST(EditorScenario, QuitConfirmedEndsWithExitCodeZero) {
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"esc y", "wait 50\nkey esc\nwait 50\nkey y\n"},
        {"esc Y", "wait 50\nkey esc\nwait 50\nkey Y\n"},
        {"esc enter", "wait 50\nkey esc\nwait 50\nkey enter\n"},
        {"right click, space", "wait 50\nrclick 300 300\nwait 50\nkey space\n"},
        {"right click, left click", "wait 50\nrclick 300 300\nwait 50\nclick 300 300\n"},
    };
    for (const auto& c : cases) {
        const ScenarioRun run = runScenario(c.script);
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.out << run.err;
    }
}

TEST(EditorScenario, PanelDefHidesButtons) {
    const TempFolder work("editor-panel");
    std::ofstream(work / "panel.def", std::ios::binary)
        << "* a small panel\r\n11\r\n1 4\r\n+31\r\n22;\r\n";
    ScenarioOptions options;
    options.workDir = work.path();
    // Play_Mode (button 4 of group 1) switches to edit & record mode, which shows groups 2 and 3.
    const ScenarioRun run =
        runScenario("wait 50\nclick 64 104\nwait 400\nsnapshot panel\n" + quit(), options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> text = dumpLines(run, "panel.txt");
    EXPECT_EQ(line(text, 4), row({{4, "Base_Freq"}, {15, "  110"}, {60, "ﾌｧｲﾙ_Load"}}));
    EXPECT_EQ(line(text, 5), "");
    EXPECT_EQ(line(text, 6), "");
    EXPECT_EQ(line(text, 7), row({{4, "Play_Mode"}, {15, " 編集&記録"}}));
    expectMatchesGolden(run.dumpDir / "panel.png", goldens / "panel.png");
}

}  // namespace
