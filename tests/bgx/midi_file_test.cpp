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
    ASSERT_EQ(song.tempos.size(), 2u);
    EXPECT_EQ(song.tempos[0].tick, 0u);
    EXPECT_EQ(song.tempos[0].microsecondsPerQuarter, 600000u);
    EXPECT_EQ(song.tempos[1].tick, 480u);
    EXPECT_EQ(song.tempos[1].microsecondsPerQuarter, 500000u);
    ASSERT_EQ(song.notes.size(), 2u);
    EXPECT_EQ(song.notes[0].key, 60);
    EXPECT_EQ(song.notes[0].on, 0u);
    EXPECT_EQ(song.notes[0].off, 480u);
    EXPECT_EQ(song.notes[0].track, 2);
    EXPECT_EQ(song.notes[1].key, 62);
    EXPECT_EQ(song.notes[1].on, 480u);
    EXPECT_EQ(song.notes[1].off, 720u);
    EXPECT_EQ(melodyTempoOf(song.tempos[0].microsecondsPerQuarter), 100);
    EXPECT_TRUE(song.notes[0].ended);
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
    ImportGrid grid;
    const std::vector<VoicePart> voice = voiceOf(song, 0, 0, grid);
    // In units of a 96th note: a 32nd is 3.
    const std::vector<VoicePart> expected = {{-1, 0, 24},  {60, 24, 24}, {64, 48, 12},
                                             {60, 60, 12}, {67, 72, 24}, {67, 96, 24}};
    ASSERT_EQ(voice.size(), expected.size());
    for (std::size_t i = 0; i < voice.size(); ++i) {
        EXPECT_EQ(voice[i].key, expected[i].key) << i;
        EXPECT_EQ(voice[i].start, expected[i].start) << i;
        EXPECT_EQ(voice[i].length, expected[i].length) << i;
    }
    EXPECT_TRUE(grid.tripletBeats.empty());
    // Channel 10 named: only the drum note, after its rest.
    const std::vector<VoicePart> drums = voiceOf(song, 0, 10, grid);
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
        cellsOfPart({61, 0, 3 * c.thirtySeconds}, 61, ImportGrid{}, cells);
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

// The counter gives the division's ticks at every tempo, for times that step across each
// rounding point, by steps from 0 ms to the longest a note and its gap take.
TEST(MidiWrite, TheTickCounterGivesTheDividedTicks) {
    std::vector<uint32_t> tempos = {1,      2,      3,       7,        916,      1000,    65536,
                                    500000, 999999, 1000000, 0x7FFFFF, 0x800000, 0xFFFFFF};
    for (const int beats : {1, 37, 61, 119, 120, 121, 240, 977, 12345, 65535})
        tempos.push_back(midiTempoOf(static_cast<uint16_t>(beats)));
    std::mt19937_64 random(20);
    for (const uint32_t tempo : tempos) {
        MidiTickCounter counter = midiTickCounter(tempo);
        int64_t now = 0;
        ASSERT_EQ(counter.tick, 0u);
        const auto stepTo = [&](int64_t time) {
            const MidiTickStep step = midiTickStep(counter, time - now);
            ASSERT_EQ(midiTickAfter(counter, step), midiTickAt(time, tempo))
                << time << " ms at " << tempo;
            advanceTicks(counter, step);
            now = time;
            ASSERT_EQ(counter.tick, midiTickAt(now, tempo)) << now << " ms at " << tempo;
        };
        // Just below, at and past the times where a tick rounds up, then random steps.
        for (int64_t tick = 1; tick < 2000; tick += 97) {
            const int64_t at = (2 * tick + 1) * tempo / 960000;
            for (int64_t d = -2; d <= 2; ++d)
                if (at + d >= now)
                    stepTo(at + d);
        }
        for (int k = 0; k < 2000; ++k)
            stepTo(now + static_cast<int64_t>(random() % (k % 7 == 0 ? 425536 : 9)));
    }
}

TEST(MidiRead, TheTempoInForceFromEachTick) {
    // Two tempos at tick 0 (the second holds), one repeating it at 960 (no change), another at
    // 1920; a note never switched off ends with its track, at 2400.
    const std::string track =
        bytes({0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,  // 100
               0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 60
               0x00, 0x90, 60,   100,                     // never off
               0x87, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x87, 0x40, 0xFF,
               0x51, 0x03, 0x06, 0x1A, 0x80, 0x83, 0x60, 0xFF, 0x2F, 0x00});
    MidiSong song;
    std::string reason;
    ASSERT_TRUE(readMidi(header(0, 1, 480) + chunk("MTrk", track), song, reason)) << reason;
    ASSERT_EQ(song.tempos.size(), 2u);
    EXPECT_EQ(song.tempos[0].tick, 0u);
    EXPECT_EQ(song.tempos[0].microsecondsPerQuarter, 1000000u);
    EXPECT_EQ(song.tempos[1].tick, 1920u);
    EXPECT_EQ(song.tempos[1].microsecondsPerQuarter, 400000u);
    ASSERT_EQ(song.notes.size(), 1u);
    EXPECT_FALSE(song.notes[0].ended);
    EXPECT_EQ(song.notes[0].off, 2400u);

    // A first tempo after tick 0: 120 holds until it.
    const std::string late =
        bytes({0x83, 0x60, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00, 0xFF, 0x2F, 0x00});
    ASSERT_TRUE(readMidi(header(0, 1, 480) + chunk("MTrk", late), song, reason)) << reason;
    ASSERT_EQ(song.tempos.size(), 2u);
    EXPECT_EQ(song.tempos[0].microsecondsPerQuarter, midiDefaultTempo);
    EXPECT_EQ(song.tempos[1].tick, 480u);
}

TEST(MidiImport, TheTempoOfMostOfTheMusic) {
    MidiSong song;
    song.division = 480;
    song.tempos = {{0, 500000}, {480, 600000}};
    EXPECT_EQ(mainTempoOf(song.tempos, 4800), 600000u);
    EXPECT_EQ(mainTempoOf(song.tempos, 720), 500000u);
    EXPECT_EQ(mainTempoOf(song.tempos, 960), 500000u);  // a tie: the tempo of the start
    // --tempo stands for the 120 before the file's first tempo, never for one the file sets.
    const std::vector<MidiTempo> slow = temposFrom(song, 100);
    ASSERT_EQ(slow.size(), 1u);  // 100 until tick 480, then the file's 100
    EXPECT_EQ(slow[0].microsecondsPerQuarter, 600000u);
    song.startTempoSet = true;
    song.tempos = {{0, 400000}};
    EXPECT_EQ(temposFrom(song, 100)[0].microsecondsPerQuarter, 400000u);
}

std::vector<std::pair<int16_t, int16_t>> lengthsOf(const MidiSong& song) {
    ImportGrid grid;
    std::vector<std::pair<int16_t, int16_t>> out;
    for (const VoicePart& part : voiceOf(song, 0, 0, grid)) {
        std::vector<MelodyCell> cells;
        cellsOfPart(part, part.key, grid, cells);
        for (const MelodyCell& c : cells) out.emplace_back(c.step == 9 ? -1 : c.step, c.length);
    }
    return out;
}

TEST(MidiVoice, TripletsTakeLengthsOf12And24AndStraightBeatsStay) {
    const struct {
        const char* what;
        std::vector<MidiNote> notes;
        std::vector<std::pair<int16_t, int16_t>> stepsAndLengths;
    } cases[] = {
        {"triplet 8ths, then straight 8ths",
         {note(0, 160, 69), note(160, 320, 71), note(320, 480, 73), note(480, 720, 69),
          note(720, 960, 71)},
         {{6, 12}, {7, 12}, {1, 12}, {6, 8}, {7, 8}}},
        {"triplet 16ths in an 8th, then an 8th",
         {note(0, 80, 69), note(80, 160, 71), note(160, 240, 73), note(240, 480, 74)},
         {{6, 24}, {7, 24}, {1, 24}, {2, 8}}},
        {"triplet quarters",
         {note(0, 320, 60), note(320, 640, 62), note(640, 960, 64)},
         {{1, 6}, {2, 6}, {3, 6}}},
        {"a played triplet, a little off the grid",
         {note(5, 150, 69), note(170, 300, 71), note(315, 470, 73)},
         {{6, 12}, {7, 12}, {1, 12}}},
        {"16ths stay 16ths",
         {note(0, 120, 60), note(120, 240, 62), note(240, 480, 64)},
         {{1, 16}, {2, 16}, {3, 8}}},
    };
    for (const auto& c : cases) {
        MidiSong song;
        song.division = 480;
        song.notes = c.notes;
        EXPECT_EQ(lengthsOf(song), c.stepsAndLengths) << c.what;
    }
}

TEST(MidiVoice, NotesOnOneGridPointAreNotLostButAChordIsOneNote) {
    MidiSong song;
    song.division = 480;  // a 32nd is 60 ticks
    // A grace note of 20 ticks before D: both round to the start, D moves on by a 32nd (and
    // lasts a dotted 8th and a 32nd).
    song.notes = {note(0, 20, 60), note(20, 480, 62), note(480, 960, 64)};
    EXPECT_EQ(lengthsOf(song),
              (std::vector<std::pair<int16_t, int16_t>>{{1, 32}, {2, 8}, {2, 32}, {3, 4}}));
    // A chord struck over 10 ticks is one point: its highest note alone.
    song.notes = {note(0, 480, 60), note(10, 480, 67), note(5, 480, 64)};
    EXPECT_EQ(lengthsOf(song), (std::vector<std::pair<int16_t, int16_t>>{{5, 4}}));
}

TEST(MidiImport, NotesOutsideTheKeyboardMoveByOctavesIntoIt) {
    MidiSong song;
    song.division = 480;
    song.notes = {note(0, 480, 20), note(480, 960, 120), note(960, 1440, 60)};
    const struct {
        int transpose;
        int16_t leftOctave;
        const char* notes;
        const char* warning;
    } cases[] = {
        {0, 4, "O4G+4O7C4O5C4",
         "2 of 3 notes lay outside the keyboard at left octave 4 (O4C to O7C)"},
        {12, 4, "O4G+4O7C4O6C4", "2 of 3 notes"},
        {0, 6, "O6G+4O8C4O6C4", "(O6C to O8B)"},
        {-2, 3, "O3F+4O5A+4O4A+4", "2 of 3 notes"},
    };
    for (const auto& c : cases) {
        ImportChoice choice;
        choice.transpose = c.transpose;
        choice.leftOctave = c.leftOctave;
        ImportResult result;
        std::string reason;
        ASSERT_TRUE(importMidi(song, choice, result, reason)) << reason;
        EXPECT_EQ(result.text, std::string("p:\r\nT120\r\n;\r\np:\r\n") + c.notes + "\r\n;\r\n");
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_NE(result.warnings[0].find(c.warning), std::string::npos) << result.warnings[0];
    }
    // A melody that fits the keyboard as a whole is told the transposition that keeps it so.
    song.notes = {note(0, 480, 40), note(480, 960, 50)};
    ImportResult result;
    std::string reason;
    ASSERT_TRUE(importMidi(song, ImportChoice{}, result, reason));
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("--transpose 12 keeps"), std::string::npos)
        << result.warnings[0];
}

TEST(MidiImport, NoNotesOnTheChosenTrackIsAnError) {
    MidiSong song;
    song.division = 480;
    song.notes = {note(0, 480, 36, 9)};
    ImportResult result;
    std::string reason;
    EXPECT_FALSE(importMidi(song, ImportChoice{}, result, reason));
    EXPECT_NE(reason.find("no notes"), std::string::npos);
    ImportChoice drums;
    drums.channel = 10;
    EXPECT_TRUE(importMidi(song, drums, result, reason)) << reason;
}

}  // namespace
