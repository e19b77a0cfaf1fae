// SPDX-License-Identifier: GPL-2.0-or-later
// The MIDI reader on the forms files take (format 1, running status, note-on of velocity 0, the
// tempo in another track), the highest voice of overlapping notes, and the lengths of import.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bgx/import_midi.h"
#include "bgx/midi_file.h"

namespace {

std::string chunk(const std::string& id, const std::string& data) {
    std::string out = id;
    for (int i = 3; i >= 0; --i) out += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
    return out + data;
}

std::string header(int format, int tracks, int division) {
    return chunk("MThd",
                 std::string{0, static_cast<char>(format), 0, static_cast<char>(tracks),
                             static_cast<char>(division >> 8), static_cast<char>(division & 0xFF)});
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

TEST(MidiRead, RunningStatusVelocityZeroAndATempoInAnotherTrack) {
    // Track 1: tempo 100 (600000 us) at tick 0, later a second tempo. Track 2 on channel 1: C4
    // for a quarter (note-on of velocity 0 as its end, running status), then D4 with a note-off.
    const std::string conductor = bytes({0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x83, 0x60, 0xFF,
                                         0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
    const std::string voice = bytes({0x00, 0x90, 60,   100,  0x83, 0x60, 60,   0,    0x00, 62,
                                     90,   0x81, 0x70, 0x80, 62,   64,   0x00, 0xFF, 0x2F, 0x00});
    const std::string file =
        header(1, 2, 480) + chunk("MTrk", conductor) + chunk("XYZW", "skip") + chunk("MTrk", voice);
    MidiSong song;
    std::string reason;
    ASSERT_TRUE(readMidi(file, song, reason)) << reason;
    EXPECT_EQ(song.format, 1);
    EXPECT_EQ(song.tracks, 2);
    EXPECT_EQ(song.division, 480);
    EXPECT_TRUE(song.hasTempo);
    EXPECT_EQ(song.firstTempo, 600000u);
    EXPECT_TRUE(song.laterTempos);
    ASSERT_EQ(song.notes.size(), 2u);
    EXPECT_EQ(song.notes[0].key, 60);
    EXPECT_EQ(song.notes[0].on, 0u);
    EXPECT_EQ(song.notes[0].off, 480u);
    EXPECT_EQ(song.notes[0].track, 2);
    EXPECT_EQ(song.notes[1].key, 62);
    EXPECT_EQ(song.notes[1].on, 480u);
    EXPECT_EQ(song.notes[1].off, 720u);
    EXPECT_EQ(melodyTempoOf(song, 120), 100);
}

TEST(MidiRead, RefusesWhatItCannotRead) {
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {"RIFF", "not a MIDI file"},
        {header(2, 1, 480), "format 2"},
        {header(0, 1, 0xE728), "SMPTE"},
        {header(0, 1, 480) + chunk("MTrk", bytes({0x00, 0x90, 60})), "ends inside an event"},
        {header(0, 1, 480) + chunk("MTrk", bytes({0x00, 60, 100})), "without a status"},
        {header(0, 1, 480) + "MTrk" + bytes({0, 0, 1, 0, 0}), "longer than the file"},
        {header(0, 1, 480) + chunk("MTrk", bytes({0x80, 0x80, 0x80, 0x80, 0x01})), "ends inside"},
    };
    for (const auto& c : cases) {
        MidiSong song;
        std::string reason;
        EXPECT_FALSE(readMidi(c.file, song, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

MidiNote note(uint64_t on, uint64_t off, int key, int channel = 0) {
    return {on, off, static_cast<uint8_t>(key), static_cast<uint8_t>(channel), 1};
}

TEST(MidiVoice, TheHighestSoundingNoteWinsAndAStruckKeyIsANewNote) {
    MidiSong song;
    song.division = 480;  // a 32nd is 60 ticks
    song.notes = {
        note(480, 1440, 60),      // C4 from the second beat, held two beats
        note(960, 1200, 64),      // E4 above it for half a beat: E wins, then C again
        note(1440, 1920, 67),     // G4 right after
        note(1920, 2400, 67),     // G4 struck again: a second note
        note(1920, 2400, 40),     // below it: never heard
        note(2400, 2880, 36, 9),  // the drums, left out
    };
    const std::vector<VoicePart> voice = voiceOf(song, 0, 0);
    const std::vector<VoicePart> expected = {{-1, 8}, {60, 8}, {64, 4}, {60, 4}, {67, 8}, {67, 8}};
    ASSERT_EQ(voice.size(), expected.size());
    for (std::size_t i = 0; i < voice.size(); ++i) {
        EXPECT_EQ(voice[i].key, expected[i].key) << i;
        EXPECT_EQ(voice[i].length, expected[i].length) << i;
    }
    // Channel 10 named: only the drum note, after its rest.
    const std::vector<VoicePart> drums = voiceOf(song, 0, 10);
    ASSERT_EQ(drums.size(), 2u);
    EXPECT_EQ(drums[1].key, 36);
}

TEST(MidiVoice, LengthsSplitIntoTheValuesTheFormatWrites) {
    const struct {
        uint64_t thirtySeconds;
        std::vector<std::pair<int16_t, int16_t>> lengthsAndDots;
    } cases[] = {
        {8, {{4, 0}}},
        {12, {{4, 1}}},
        {1, {{32, 0}}},
        {3, {{16, 1}}},
        {7, {{8, 1}, {32, 0}}},
        {48, {{1, 1}}},
        {100, {{1, 1}, {1, 1}, {8, 0}}},
    };
    for (const auto& c : cases) {
        std::vector<MelodyCell> cells;
        cellsOfPart({61, c.thirtySeconds}, 0, cells);
        ASSERT_EQ(cells.size(), c.lengthsAndDots.size()) << c.thirtySeconds;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].length, c.lengthsAndDots[i].first);
            EXPECT_EQ(cells[i].dot, c.lengthsAndDots[i].second);
            EXPECT_EQ(cells[i].octave, 5);  // key 61 is C sharp of octave 5
            EXPECT_EQ(cells[i].step, 1);
            EXPECT_EQ(cells[i].accidental, 1);
        }
    }
}

TEST(MidiWrite, NotesTempoAndBend) {
    EXPECT_EQ(midiTempoOf(120), 500000u);
    EXPECT_EQ(midiTempoOf(0), 1000000u);  // timed as 60
    EXPECT_EQ(midiTempoOf(3), 0xFFFFFFu);
    EXPECT_EQ(midiTickAt(505, 500000), 485u);  // 484.8
    EXPECT_EQ(midiNoteOf(131, 0), 48);         // O4C at base 110
    EXPECT_EQ(midiNoteOf(440, 0), 69);
    EXPECT_EQ(midiNoteOf(0, 0), -1);
    EXPECT_DOUBLE_EQ(baseBend(110), 0);
    EXPECT_DOUBLE_EQ(baseBend(220), 0);
    // 113.3 Hz lies half way between A2 and A#2: a bend of about half a semitone.
    EXPECT_NEAR(baseBend(113), 12 * std::log2(113 / 110.0), 1e-9);
    EXPECT_EQ(pitchBendValue(0), 8192);
    EXPECT_EQ(pitchBendValue(0.5), 10240);
    EXPECT_EQ(keyShiftOf(110), 0);
    EXPECT_EQ(keyShiftOf(220), 12);
}

// The clock's multiplication gives the division's ticks at every tempo, for times around each
// rounding point, powers of two and times so long that the product wraps.
TEST(MidiWrite, TheTickClockGivesTheDividedTicks) {
    std::vector<uint32_t> tempos = {1,      2,      3,       7,        916,      1000,    65536,
                                    500000, 999999, 1000000, 0x7FFFFF, 0x800000, 0xFFFFFF};
    for (const int beats : {1, 37, 61, 119, 120, 121, 240, 977, 12345, 65535})
        tempos.push_back(midiTempoOf(static_cast<uint16_t>(beats)));
    std::mt19937_64 random(20);
    for (const uint32_t tempo : tempos) {
        const MidiTickClock clock = midiTickClock(tempo);
        std::vector<int64_t> times = {0,
                                      1,
                                      2,
                                      5,
                                      505,
                                      1000,
                                      999999,
                                      int64_t{1} << 40,
                                      int64_t{1} << 52,
                                      std::numeric_limits<int64_t>::max()};
        // Just below, at and past the times where a tick rounds up.
        for (int64_t tick = 1; tick < 2000; tick += 97) {
            const int64_t at = (2 * tick + 1) * tempo / 960000;
            for (int64_t d = -2; d <= 2; ++d) times.push_back(std::max<int64_t>(at + d, 0));
        }
        for (int k = 0; k < 2000; ++k)
            times.push_back(static_cast<int64_t>(random() >> (k % 64 == 0 ? 1 : k % 40 + 1)));
        for (const int64_t ms : times)
            ASSERT_EQ(midiTickAt(clock, ms), midiTickAt(ms, tempo)) << ms << " ms at " << tempo;
    }
}

}  // namespace
