// SPDX-License-Identifier: GPL-2.0-or-later
// bgx info's summary, worked out from the note list's arrays, against the same summary added up
// note by note as nextNote gives them, on generated melodies with notes in and far outside the
// keyboard, rests, repeats and tempos, at several left octaves.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bgx/melody_stream.h"
#include "music/playback.h"
#include "tests/support/temp_folder.h"

namespace {

// Adds up a summary the slow way, one nextNote at a time, as the measure for the one
// summarizeMelody works out. The test writes random melodies to a file, has both read it with the
// same settings and compares the counts of phrases, notes, rests and silent notes, and the lowest
// and highest pitch.
MelodySummary noteByNote(const std::string& path, const BgxSettings& settings) {
    MelodySummary summary;
    MelodyStream stream;
    std::string reason;
    EXPECT_TRUE(openMelody(stream, path, settings, reason)) << reason;
    BufferNote note;
    while (nextNote(stream, note)) {
        if (note.step == restStep) {
            ++summary.rests;
            continue;
        }
        uint16_t frequency = 0;
        // A note outside the keyboard is counted as silent and still goes on to the pitch range
        // and the note count below.
        if (!cellFrequency(note.octave, note.step, note.accidental, frequency))
            ++summary.silent;
        // The note's octave counts from the left octave, starting at 1: octave 1 at left octave 4
        // is written as 1 + 4 - 1 = 4.
        const int64_t pitch =
            writtenPitch(static_cast<int16_t>(note.octave + settings.leftOctave - 1), note.step,
                         note.accidental);
        if (summary.notes == 0 || pitch < summary.lowest)
            summary.lowest = pitch;
        if (summary.notes == 0 || pitch > summary.highest)
            summary.highest = pitch;
        // Counted only after both comparisons, which take a count of 0 to mean that no pitch has
        // been stored yet.
        ++summary.notes;
    }
    summary.phrases = stream.phrases;
    closeMelody(stream);
    return summary;
}

TEST(MelodySummary, TheArraysGiveWhatTheNotesGive) {
    const std::vector<std::string> pieces = {"C",  "D4",  "E+8", "F-16.",  "G#2", "A.",  "B32",
                                             "R4", "R",   "^",   "^8",     "O0",  "O1",  "O3",
                                             "O5", "O7",  "O9",  "O32000", ">",   "<",   "L8",
                                             "L0", "T90", "c",   "d+",     "e4.", "O-2", "@5"};
    // A fixed seed, so a failing melody comes back on the next run.
    std::mt19937 random(20261220);
    const TempFolder dir("bgx-summary");
    const std::string path = (dir / "S.BGX").string();
    for (int file = 0; file < 60; ++file) {
        std::string text;
        const auto phrases = std::uniform_int_distribution<int>(1, 12)(random);
        for (int p = 0; p < phrases; ++p) {
            text += "p:\r\n";
            // Zero is allowed, which gives a phrase without notes. The tokens are joined with
            // nothing between them.
            const auto tokens = std::uniform_int_distribution<int>(0, 60)(random);
            for (int t = 0; t < tokens; ++t)
                text += pieces[std::uniform_int_distribution<std::size_t>(
                    0, pieces.size() - 1)(random)];
            text += "\r\n;\r\n";
        }
        std::ofstream(path, std::ios::binary) << text;
        // 1 and 7 lie outside the 3 to 6 that the command line takes, and push more of the notes
        // off the keyboard.
        for (const int16_t leftOctave : {int16_t{1}, int16_t{4}, int16_t{7}}) {
            SCOPED_TRACE(text + " at left octave " + std::to_string(leftOctave));
            BgxSettings settings;
            settings.leftOctave = leftOctave;
            const MelodySummary expected = noteByNote(path, settings);
            MelodySummary summary;
            std::string reason;
            ASSERT_TRUE(summarizeMelody(path, settings, summary, reason)) << reason;
            EXPECT_EQ(summary.phrases, expected.phrases);
            EXPECT_EQ(summary.notes, expected.notes);
            EXPECT_EQ(summary.rests, expected.rests);
            EXPECT_EQ(summary.silent, expected.silent);
            // A melody of rests alone, or an empty one, has no pitch to compare.
            if (expected.notes > 0) {
                EXPECT_EQ(summary.lowest, expected.lowest);
                EXPECT_EQ(summary.highest, expected.highest);
            }
        }
    }
}

}  // namespace
