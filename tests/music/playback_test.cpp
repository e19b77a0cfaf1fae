// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/playback.h"

#include <gtest/gtest.h>

#include <vector>

#include "editor/editor_state.h"
#include "music/tuning.h"
#include "platform/console/console.h"
#include "platform/graphics/graphics_driver.h"
#include "platform/graphics/graphics_screen.h"
#include "platform/machine/devices.h"
#include "tests/support/test_host.h"

namespace {

// A played note as the tone log shows it, in milliseconds from the start of playback.
struct Sounded {
    // Times are whole milliseconds; off stays 0 until the tone's off event is seen.
    uint64_t on, off;
    uint16_t frequency;
    friend bool operator==(const Sounded&, const Sounded&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Sounded& s) {
        return os << "{" << s.on << "," << s.off << "," << s.frequency << "}";
    }
};

class MusicPlayback : public testing::Test {
  protected:
    void SetUp() override {
        host_ = &installTestHost();
        resetEditorRecords();
        resetGraphicsDriver();
        resetConsole();
        graphStart();  // the mouse is read through the graphics driver
        // One time unit is then one millisecond, so waits in units can be compared directly with
        // the logged times.
        editorState.unitsPerSecond = 1000;
        putSettings(startSettings);
        editorState.cursorIndex = 1;
        buildTuning(startSettings.baseFrequency);
        loadKeyboardOctaves();
    }

    // Writes at the cursor and moves it on. Playback covers the cells before the cursor, so
    // setting cursorIndex back to 1 empties the tune.
    void cell(int16_t octave, int16_t step, int16_t accidental, int16_t length, int16_t dot = 0) {
        const int i = editorState.cursorIndex++;
        noteBuffer.octave[i] = octave;
        noteBuffer.step[i] = step;
        noteBuffer.accidental[i] = accidental;
        noteBuffer.length[i] = length;
        noteBuffer.dot[i] = dot;
    }

    // Plays the buffer and pairs the host's tone events into notes. The host clock runs on between
    // calls, so times are taken relative to start, and the log is cleared to drop earlier tones.
    // An on event opens an entry and an off event closes the latest one; an off before any on is
    // ignored.
    std::vector<Sounded> play() {
        const uint64_t start = host_->now;
        host_->tones.clear();
        playBuffer();
        endedAt_ = (host_->now - start) / 1000;
        std::vector<Sounded> out;
        for (const ToneEvent& e : host_->tones) {
            const uint64_t ms = (e.atMicroseconds - start) / 1000;
            if (e.on) {
                out.push_back({ms, 0, e.frequency});
            } else if (!out.empty()) {
                out.back().off = ms;
            }
        }
        return out;
    }

    // Set by SetUp and not owned by the fixture.
    TestHost* host_ = nullptr;
    // Length of the last playBuffer call in milliseconds, including the gap after the final note.
    uint64_t endedAt_ = 0;
};

TEST_F(MusicPlayback, DurationsAtTempo120) {
    struct Case {
        int16_t length;
        uint64_t plain, dotted;
    };
    const Case cases[] = {{1, 2000, 3000}, {2, 1000, 1500}, {3, 667, 1000}, {4, 500, 750},
                          {8, 250, 375},   {16, 125, 188},  {32, 63, 94}};
    for (const Case& c : cases) {
        cell(1, 6, 0, c.length);
        cell(1, 6, 0, c.length, 1);
    }
    const std::vector<Sounded> log = play();
    // The loop below indexes 14 entries, so a shorter log must end the test here.
    ASSERT_EQ(log.size(), 14u);
    uint64_t t = 0;
    for (std::size_t i = 0; i < 14; ++i) {
        const Case& c = cases[i / 2];
        const uint64_t d = i % 2 == 0 ? c.plain : c.dotted;
        EXPECT_EQ(log[i], (Sounded{t, t + d, 220}))
            << "length " << c.length << (i % 2 ? " dotted" : "");
        t += d + 5;  // the gap of soundTime
    }
    EXPECT_EQ(endedAt_, t);
}

TEST_F(MusicPlayback, SilentCellsTakeTheirTime) {
    cell(1, 1, 1, 4);    // C sharp 4
    cell(-3, 9, 0, 4);   // rest
    cell(0, 1, 0, 4);    // below the keyboard
    cell(5, 1, 0, 8);    // above it
    cell(4, 2, 1, 4);    // top key, sharp, whatever the step
    cell(2, 3, -1, -4);  // negative length: no time, the gap still comes
    cell(3, 6, 0, 8);
    const std::vector<Sounded> log = play();
    // The first note and its gap end at 505. The three silent cells add 505, 505 and 255, which
    // puts the next tone at 1770. The negative length still logs a tone, on and off at 2275, and
    // the last note starts one gap later at 2280.
    const std::vector<Sounded> expected = {
        {0, 500, 139}, {1770, 2270, 1109}, {2275, 2275, 311}, {2280, 2530, 880}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(endedAt_, 2535u);
}

TEST_F(MusicPlayback, EmptyAndSingleCell) {
    // An empty buffer sounds nothing and takes no time, not even a gap.
    EXPECT_TRUE(play().empty());
    EXPECT_EQ(endedAt_, 0u);
    cell(1, 1, 0, 4);
    EXPECT_EQ(play(), (std::vector<Sounded>{{0, 500, 131}}));
}

TEST_F(MusicPlayback, ZeroTempoAndLengthAndLongWaits) {
    // Without a gap the second note starts at the very moment the first one ends.
    editorState.soundTime = 0;
    editorState.tempo = 0;  // timed as 60
    cell(1, 1, 0, 0);       // timed as 4
    cell(1, 1, 0, 2);
    EXPECT_EQ(play(), (std::vector<Sounded>{{0, 1000, 131}, {1000, 3000, 131}}));

    editorState.cursorIndex = 1;
    editorState.tempo = 1;
    // A whole note at tempo 1 takes 240000 ms, and the dot makes it 360000; a 16-bit wait reaches
    // only 65535.
    cell(1, 1, 0, 1, 1);  // 360000 units, far beyond one 16-bit wait
    EXPECT_EQ(play(), (std::vector<Sounded>{{0, 360000, 131}}));
}

TEST_F(MusicPlayback, StopsAfterTheCurrentNote) {
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        // The right button comes first in this pair, so {true, false} in a row means right
        // pressed.
        bool right, left;
        std::size_t notes;
    };
    // One key press is read after each note, so 'a' then ESC stops after the second. ESC stops
    // playback only when no key follows it; otherwise both are taken as one sequence, and even a
    // space in it does not stop.
    const Case cases[] = {
        {"ESC alone", {27}, false, false, 1},
        {"space", {' '}, false, false, 1},
        {"right button", {}, true, false, 1},
        {"ESC sequence", {27, 'V'}, false, false, 3},
        {"ESC sequence takes its second key", {27, ' '}, false, false, 3},
        {"other key", {'a'}, false, false, 3},
        {"left button", {}, false, true, 3},
        {"ESC after a key", {'a', 27}, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installTestHost();
        graphStart();
        editorState.cursorIndex = 1;
        cell(1, 1, 0, 4);
        cell(1, 2, 0, 4);
        cell(1, 3, 0, 4);
        devices.keyboard.assign(c.keys.begin(), c.keys.end());
        devices.mouse.right = c.right;
        devices.mouse.left = c.left;
        const std::vector<Sounded> log = play();
        EXPECT_EQ(log.size(), c.notes);
        // Each note takes 500 ms plus the 5 ms gap.
        EXPECT_EQ(endedAt_, c.notes * 505);  // a note is never cut short, its gap neither
        EXPECT_EQ(editorState.rightButton, c.right);
        EXPECT_EQ(editorState.leftButton, c.left);
        // Keys are used up whether or not they stop playback.
        EXPECT_TRUE(devices.keyboard.empty());
    }
}

}  // namespace
