// SPDX-License-Identifier: GPL-2.0-or-later
// The setting commands of groups 1 and 2 and the play command, through the real editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scenario.h"
#include "tests/support/scenario_script.h"

using namespace scenario_script;

namespace {

const std::filesystem::path goldenFolder = TONVERA_COMMANDS_GOLDENS;

std::vector<PlayedTone> tonesOf(const ScenarioRun& run) {
    return playedTones(readToneLog(run));
}

TEST(SettingCommands, BaseFrequencyRetunesAtOnce) {
    const ScenarioRun run = runScenario(
        "wait 100\n" + clickWhiteKey(1) + clickButton(1, 1) +
        // An empty line leaves the prompt waiting; of two numbers the first counts.
        typeLine("") + "snapshot waiting\n" + typeLine("440 99") + "snapshot set\n" +
        clickWhiteKey(1) + clickButton(1, 2) + typeLine("-1") + "snapshot soundtime\n" + quit());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(screenText(run, "waiting", 15, 4, 7), "  110=>");
    EXPECT_EQ(screenText(run, "set", 15, 4, 12), "  440       ");
    EXPECT_EQ(screenText(run, "soundtime", 15, 5, 12), "65535       ");
    const std::vector<PlayedTone> tones = tonesOf(run);
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].frequency, 131);
    EXPECT_EQ(tones[1].frequency, 523);  // the C above the A of 440 Hz
    // The help line is gone once the command has ended.
    EXPECT_EQ(screenText(run, "set", 3, 3, 40), std::string(40, ' '));
}

TEST(SettingCommands, OctaveOutsideThreeToSixIsAskedAgain) {
    const ScenarioRun run = runScenario(
        "wait 100\n" + clickButton(1, 3) + typeLine("7") + "snapshot seven\n" + typeLine("2") +
        "snapshot two\n" + typeLine("5") + "wait 100\nmouse 400 300\nwait 100\nsnapshot five\n" +
        clickWhiteKey(1) + quit());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(screenText(run, "seven", 15, 6, 12), "    4=>     ");
    EXPECT_EQ(screenText(run, "two", 15, 6, 12), "    4=>     ");
    EXPECT_EQ(screenText(run, "five", 15, 6, 12), "    5       ");
    expectMatchesGolden(run.dumpDir / "five.png", goldenFolder / "octave_five.png");
    const std::vector<PlayedTone> tones = tonesOf(run);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].frequency, 262);  // the keyboard now starts at the C of octave 5
}

TEST(SettingCommands, ZeroTempoAndBaseLengthTakeTheirDefaults) {
    const ScenarioRun run =
        runScenario("wait 100\n" + enterRecordMode() + clickButton(2, 2) + typeLine("0") +
                    clickButton(2, 3) + typeLine("0") + "snapshot zero\n" + clickWhiteKey(1) +
                    clickButton(2, 4) + "wait 1500\n" + quit());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(screenText(run, "zero", 40, 5, 14), "   60         ");
    EXPECT_EQ(screenText(run, "zero", 40, 6, 14), "    4         ");
    const std::vector<PlayedTone> tones = tonesOf(run);
    ASSERT_EQ(tones.size(), 2u);
    // A quarter note at tempo 60 lasts a second.
    EXPECT_DOUBLE_EQ(tones[1].length, 1000.0);
}

TEST(SettingCommands, ModeSwitchShowsAndErasesGroupsTwoAndThree) {
    const ScenarioRun run = runScenario(
        "wait 100\n" + enterRecordMode() + "mouse 400 300\nwait 50\nsnapshot recording\n" +
        clickButton(2, 1) + typeLine("ABCDEFGHIJKLMNOPQRST") + clickWhiteKey(1) + clickWhiteKey(2) +
        clickButton(3, 2) + "snapshot saved\n" + clickButton(1, 4) +
        "wait 300\nmouse 400 300\nwait 50\nsnapshot playing\n" + enterRecordMode() +
        "snapshot again\n" + quit());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(screenText(run, "recording", 28, 4, 20), "File_name   MeloFile");
    EXPECT_EQ(screenText(run, "recording", 60, 4, 10), "ﾌｧｲﾙ_Load ");
    EXPECT_EQ(screenText(run, "recording", 15, 7, 10), " 編集&記録");
    expectMatchesGolden(run.dumpDir / "recording.png", goldenFolder / "record_mode.png");
    for (int row = 4; row <= 7; ++row)
        EXPECT_EQ(screenText(run, "playing", 28, row, 53), std::string(53, ' '));
    for (int row = 17; row <= 22; ++row)
        EXPECT_EQ(screenText(run, "playing", 1, row, 80), std::string(80, ' '));
    EXPECT_EQ(screenText(run, "playing", 15, 7, 9), " 記録なし");
    expectMatchesGolden(run.dumpDir / "playing.png", goldenFolder / "play_mode.png");
    // The name keeps its first 14 bytes; the file keeps its extension, the typed part is cut.
    EXPECT_EQ(screenText(run, "saved", 40, 4, 14), "ABCDEFGHIJKLMN");
    EXPECT_EQ(screenText(run, "saved", 72, 5, 5), "    1");
    EXPECT_TRUE(std::filesystem::is_regular_file(run.workDir / "ABCDEFGHIJ.BGX"));
    EXPECT_FALSE(std::filesystem::exists(run.workDir / "ABCDEFGHIJKLMN"));
    // Entered again: a fresh file name and count, and nothing recorded.
    EXPECT_EQ(screenText(run, "again", 40, 4, 8), "MeloFile");
    EXPECT_EQ(screenText(run, "again", 72, 5, 5), "    0");
    EXPECT_EQ(screenText(run, "again", 3, 17, 6), "      ");
}

// The melody C4, D4 dotted, E8, a rest, G4 tied, C sharp 16, played at tempo 120.
std::string recordMixedMelody() {
    return enterRecordMode() + clickWhiteKey(1) + pressKey(".") + clickWhiteKey(2) +
           clickWhiteKey(3) + pressKey("left") + pressKey("8") + clickRestKey() + pressKey("^") +
           clickWhiteKey(5) + clickBlackKey(1) + pressKey("left") + pressKey("G") +
           "mouse 400 300\nwait 50\n";
}

TEST(SettingCommands, PlaysTheRecordedMelodyNoteForNote) {
    const ScenarioRun run =
        runScenario("wait 100\n" + recordMixedMelody() + "snapshot recorded\n" + clickButton(2, 4) +
                    "wait 100\nsnapshot playing\nwait 3000\n" + "snapshot played\n" + quit());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(screenText(run, "recorded", 3, 17, 12), "O4O4O4  O4O4");
    EXPECT_EQ(screenText(run, "recorded", 3, 18, 12), "C D E R G C+");
    EXPECT_EQ(screenText(run, "recorded", 3, 19, 12), "4 4.8 4 4 G ");
    EXPECT_EQ(screenText(run, "playing", 40, 7, 5), "Play!");
    EXPECT_EQ(screenText(run, "played", 40, 7, 5), "_Wait");

    const std::vector<PlayedTone> tones = tonesOf(run);
    ASSERT_EQ(tones.size(), 10u);  // five notes clicked, then five played
    struct Expected {
        int frequency;
        double length;
        double silence;  // the gap of soundTime, and a rest's time before the next note
    };
    const Expected played[] = {
        {131, 500, 5}, {147, 750, 5}, {165, 250, 5 + 500 + 5}, {196, 500, 5}, {139, 125, -1}};
    for (std::size_t i = 0; i < 5; ++i) {
        const PlayedTone& tone = tones[5 + i];
        EXPECT_EQ(tone.frequency, played[i].frequency) << "note " << i + 1;
        EXPECT_DOUBLE_EQ(tone.length, played[i].length) << "note " << i + 1;
        // Between the gap and the next note the keyboard and the mouse are read once each.
        if (played[i].silence > 0) {
            EXPECT_GE(tone.silenceAfter, played[i].silence) << "note " << i + 1;
            EXPECT_LT(tone.silenceAfter, played[i].silence + 3) << "note " << i + 1;
        }
    }
}

struct StopCase {
    const char* name;
    std::string stop;  // script lines given while the first of three whole notes sounds
    bool asksQuit;
};

TEST(SettingCommands, PlaybackStopsAfterTheCurrentNote) {
    const StopCase cases[] = {
        {"esc", "key esc\n", false},
        {"space", "key space\n", false},
        // Released during the closing wait, so only the pass that played sees it.
        {"right", "rclick 400 300 1200\n", true},
    };
    for (const StopCase& c : cases) {
        const ScenarioRun run = runScenario(
            "wait 100\n" + enterRecordMode() + clickButton(2, 3) + typeLine("1") +
            clickWhiteKey(1) + clickWhiteKey(2) + clickWhiteKey(3) + clickButton(2, 4, 20) +
            "wait 1000\n" + c.stop + "wait 1500\nsnapshot stopped\n" +
            "key n\nwait 100\nsnapshot after\n" + quit());
        ASSERT_EQ(run.exitCode, 0) << c.name << run.out << run.err;
        const std::vector<PlayedTone> tones = tonesOf(run);
        ASSERT_EQ(tones.size(), 4u) << c.name;
        EXPECT_DOUBLE_EQ(tones[3].length, 2000.0) << c.name;
        EXPECT_EQ(screenText(run, "stopped", 40, 7, 5), "_Wait") << c.name;
        const std::string question = screenText(run, "stopped", 3, 3, 2);
        EXPECT_EQ(question, c.asksQuit ? "★" : "  ") << c.name;
        EXPECT_EQ(screenText(run, "after", 3, 3, 2), "  ") << c.name;
    }
}

}  // namespace
