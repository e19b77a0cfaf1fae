// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <array>

#include "editor/editor_state.h"
#include "music/tuning.h"

namespace {

void tune(uint16_t base, int16_t leftOctave) {
    buildTuning(base);
    editorState.leftOctave = leftOctave;
    loadKeyboardOctaves();
}

std::array<int32_t, 8> row(int keyboardOctave, int accidental) {
    std::array<int32_t, 8> r{};
    for (int step = 1; step <= 8; ++step)
        r[step - 1] = frequencyTable.at(keyboardOctave, accidental, step);
    return r;
}

using Row = std::array<int32_t, 8>;

TEST(MusicTuning, Base110RowsAsTheyRound) {
    tune(110, 4);
    EXPECT_EQ(row(1, -1), (Row{123, 139, 156, 165, 185, 208, 233, 247}));
    EXPECT_EQ(row(1, 0), (Row{131, 147, 165, 175, 196, 220, 247, 262}));
    EXPECT_EQ(row(1, 1), (Row{139, 156, 175, 185, 208, 233, 262, 277}));
    EXPECT_EQ(row(2, 0), (Row{262, 294, 330, 349, 392, 440, 494, 523}));
    EXPECT_EQ(frequencyTable.at(3, 0, 8), 1046);  // the top key, C of octave 7

    // Octave 3 is not half of octave 4: the doubling comes before the rounding.
    tune(110, 3);
    EXPECT_EQ(row(1, 0), (Row{65, 73, 82, 87, 98, 110, 123, 131}));
}

TEST(MusicTuning, HighestKeyAndOtherBases) {
    tune(110, 6);
    EXPECT_EQ(frequencyTable.at(3, 1, 8), 4435);  // upper C sharp of octave 8

    tune(440, 3);
    EXPECT_EQ(frequencyTable.at(1, 0, 6), 440);  // 439.98

    tune(0, 4);
    for (int k = 1; k <= 3; ++k)
        for (int a = -1; a <= 1; ++a)
            for (int s = 1; s <= 8; ++s) EXPECT_EQ(frequencyTable.at(k, a, s), 0);
}

TEST(MusicTuning, EnharmonicEntriesAgreeInEveryOctave) {
    buildTuning(110);
    for (int o = 3; o <= 8; ++o) {
        SCOPED_TRACE(o);
        EXPECT_EQ(tuningTable.at(o, 3, 1), tuningTable.at(o, 4, 0));   // E sharp = F
        EXPECT_EQ(tuningTable.at(o, 7, 1), tuningTable.at(o, 8, 0));   // B sharp = upper C
        EXPECT_EQ(tuningTable.at(o, 4, -1), tuningTable.at(o, 3, 0));  // F flat = E
        EXPECT_EQ(tuningTable.at(o, 8, -1), tuningTable.at(o, 7, 0));  // upper C flat = B
        EXPECT_EQ(tuningTable.at(o, 2, -1), tuningTable.at(o, 1, 1));  // D flat = C sharp
    }
}

TEST(MusicTuning, OctaveChangeReusesTheTuning) {
    tune(110, 4);
    const FrequencyTable before = frequencyTable;
    editorState.leftOctave = 5;
    loadKeyboardOctaves();
    EXPECT_EQ(row(1, 0), (Row{262, 294, 330, 349, 392, 440, 494, 523}));
    editorState.leftOctave = 4;
    loadKeyboardOctaves();
    EXPECT_EQ(frequencyTable.value, before.value);
}

TEST(MusicTuning, LookupRule) {
    tune(110, 4);
    struct Case {
        int16_t octave, accidental, step;
        bool sounds;
        uint16_t frequency;
    };
    const Case cases[] = {
        {1, 0, 1, true, 131},  {2, 1, 3, true, 349},  {3, -1, 8, true, 988},
        {4, 0, 2, true, 1046}, {4, 1, 7, true, 1109},  // the top key, whatever the step
        {0, 0, 1, false, 0},   {5, 0, 1, false, 0},   {-3, 0, 6, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.octave << "/" << c.accidental << "/" << c.step);
        uint16_t f = 0;
        EXPECT_EQ(noteFrequency(c.octave, c.accidental, c.step, f), c.sounds);
        if (c.sounds) {
            EXPECT_EQ(f, c.frequency);
        }
    }

    // Above a base of about 1625 the highest entries pass 16 bits; the tone gets the low bits.
    tune(3000, 6);
    const int32_t entry = frequencyTable.at(3, 1, 8);
    ASSERT_GT(entry, 65535);
    uint16_t f = 0;
    ASSERT_TRUE(noteFrequency(3, 1, 8, f));
    EXPECT_EQ(f, static_cast<uint16_t>(entry & 0xFFFF));
}

}  // namespace
