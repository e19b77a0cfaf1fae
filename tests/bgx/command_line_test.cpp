// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: what is taken, what is refused and why.
#include <gtest/gtest.h>

#include "bgx/command_line.h"

namespace {

TEST(CommandLine, TakesTheOptionsOfEachCommand) {
    BgxArguments a;
    std::string message;
    ASSERT_TRUE(parseArguments(
        {"wav", "--tempo=90", "S.BGX", "-o", "-", "--rate", "22050", "--left-octave", "3",
         "--base-length", "8", "--sound-time", "0", "--base-frequency", "220", "--force"},
        a, message))
        << message;
    EXPECT_EQ(a.command, BgxCommand::wav);
    EXPECT_EQ(a.input, "S.BGX");
    EXPECT_EQ(a.output, "-");
    EXPECT_EQ(a.rate, 22050);
    EXPECT_TRUE(a.force);
    EXPECT_EQ(a.settings.tempo, 90);
    EXPECT_EQ(a.settings.leftOctave, 3);
    EXPECT_EQ(a.settings.baseLength, 8);
    EXPECT_EQ(a.settings.soundTime, 0);
    EXPECT_EQ(a.settings.baseFrequency, 220);
    ASSERT_TRUE(
        parseArguments({"import", "--track", "2", "--channel", "10", "--", "-in.mid"}, a, message));
    EXPECT_EQ(a.input, "-in.mid");
    EXPECT_EQ(a.track, 2);
    EXPECT_EQ(a.channel, 10);
}

TEST(CommandLine, RefusesWithAReason) {
    const struct {
        std::vector<std::string> words;
        const char* message;
    } cases[] = {
        {{}, "no command"},
        {{"sing", "A.BGX"}, "unknown command"},
        {{"play"}, "no input file"},
        {{"play", "A.BGX", "B.BGX"}, "one input file"},
        {{"play", "-"}, "must be a file"},
        {{"play", "A.BGX", "--left-octave", "7"}, "3 to 6"},
        {{"play", "A.BGX", "--tempo", "65536"}, "0 to 65535"},
        {{"play", "A.BGX", "--tempo", "12x"}, "0 to 65535"},
        {{"play", "A.BGX", "--tempo"}, "needs a value"},
        {{"play", "A.BGX", "-o", "x.wav"}, "does not apply"},
        {{"midi", "A.BGX", "--rate", "8000"}, "does not apply"},
        {{"wav", "A.BGX", "--channel", "1"}, "does not apply"},
        {{"import", "A.mid", "--channel", "17"}, "1 to 16"},
        {{"info", "A.BGX", "--loud"}, "unknown option"},
    };
    for (const auto& c : cases) {
        BgxArguments a;
        std::string message;
        EXPECT_FALSE(parseArguments(c.words, a, message)) << c.message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

}  // namespace
