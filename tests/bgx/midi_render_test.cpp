// SPDX-License-Identifier: GPL-2.0-or-later
// bgx midi against a plain writer of the same rules, made here from the format's pieces one event
// at a time: on hand-made melodies for each rule and on generated ones, at several settings, the
// files are the same byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bgx/commands.h"
#include "bgx/melody_stream.h"
#include "bgx/midi_file.h"
#include "editor/editor_state.h"
#include "tests/bgx/piece_sizes.h"
#include "tests/support/temp_folder.h"

namespace {

// One pass at a tempo (0: the one in force at the first note); gives the tempo the file ends with.
std::string plainTrack(const std::string& path, const BgxSettings& settings, uint16_t tempo,
                       uint16_t& usedTempo, uint16_t& finalTempo) {
    MelodyStream stream;
    std::string reason;
    EXPECT_TRUE(openMelody(stream, path, settings, reason)) << reason;
    BufferNote note;
    bool any = nextNote(stream, note);
    usedTempo = tempo != 0 ? tempo : editorState.tempo;
    const uint32_t micro = midiTempoOf(usedTempo);
    const double bend = baseBend(settings.baseFrequency);
    MidiTrackWriter track;
    writeTempo(track, 0, micro);
    writeEvent(track, 0, {0xC0, squareLeadProgram});
    if (const uint16_t value = pitchBendValue(bend); value != 8192)
        writeEvent(track, 0,
                   {0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)});
    int64_t now = 0;
    for (; any; any = nextNote(stream, note)) {
        const NoteTiming timing = timeNote(note, usedTempo);
        const int key = timing.sounds ? midiNoteOf(timing.frequency, bend) : -1;
        if (key >= 0) {
            const auto k = static_cast<uint8_t>(key);
            writeEvent(track, midiTickAt(now, micro), {0x90, k, 100});
            writeEvent(track, midiTickAt(now + timing.duration, micro), {0x80, k, 64});
        }
        now += noteSpan(timing, settings.soundTime);
    }
    finalTempo = editorState.tempo;
    closeMelody(stream);
    writeEndOfTrack(track, midiTickAt(now, micro));
    return midiHeader(static_cast<uint32_t>(track.bytes.size())) + track.bytes;
}

// Every note timed by the tempo the file ends with.
std::string plainMidi(const std::string& path, const BgxSettings& settings) {
    uint16_t used = 0;
    uint16_t last = 0;
    std::string bytes = plainTrack(path, settings, 0, used, last);
    return used == last ? bytes : plainTrack(path, settings, last, used, last);
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Setting {
    BgxSettings settings;
    std::vector<std::string> words;
};

std::vector<Setting> settingsTried() {
    std::vector<Setting> tried(6);
    tried[1].settings.soundTime = 0;
    tried[1].words = {"--sound-time", "0"};
    tried[2].settings.baseFrequency = 113;  // a bend, and other keys at the edges
    tried[2].settings.leftOctave = 6;
    tried[2].words = {"--base-frequency", "113", "--left-octave", "6"};
    tried[3].settings.tempo = 65535;
    tried[3].settings.soundTime = 65535;  // silences beyond the 28 bits of a delta
    tried[3].settings.leftOctave = 3;
    tried[3].words = {"--tempo", "65535", "--sound-time", "65535", "--left-octave", "3"};
    tried[4].settings.tempo = 1;  // the longest quarter the tempo field holds, and beyond
    tried[4].settings.baseLength = 0;
    tried[4].settings.baseFrequency = 0;
    tried[4].words = {"--tempo", "1", "--base-length", "0", "--base-frequency", "0"};
    tried[5].settings.tempo = 0;
    tried[5].settings.soundTime = 1;
    tried[5].settings.baseFrequency = 3000;  // most notes above the keys MIDI has
    tried[5].words = {"--tempo", "0", "--sound-time", "1", "--base-frequency", "3000"};
    return tried;
}

std::vector<std::string> melodies() {
    std::vector<std::string> files = {
        "",
        "p:\r\nT120\r\n;\r\n",
        "p:\r\nT120\r\n;\r\np:\r\nO4C4D4.E+8R4O5G8A16B-32C16\r\n;\r\n",
        // Tempos before and after the first note: a second pass.
        "p:T200;p:CDE;p:T90;p:FGA;p:T65535;\r\n",
        "p:CDE;p:T1;\r\n",
        // Tempos at which times of whole ms fall on half ticks, which round up.
        "p:T7812;p:C4D8E16F32G64C3.R1C7D9;\r\n",
        "p:T23433;p:C4D8E16F32G64C3.R1C7D9;\r\n",
        "p:T0;p:C;p:T0;\r\n",
        // Lengths of every kind: none, dotted, the longest, past the table, a note that takes no
        // time.
        "p:C0D0.E1F1.G3A7B255C256D300E.R1.R0L0CL255DL300E;\r\n",
        "p:C32767D-1E65535;\r\n",
        // Octaves beyond the keyboard and MIDI's keys, signs, repeats, rests only.
        "p:O0CO1DO2EO8FO9G<<<<C>>>>>>>>>>>>>>C;\r\n",
        "p:C+C-C#D+E-B+F-;^^C^;\r\n",
        "p:RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR1R1R1R1R1;p:C;\r\n",
        "p:" + std::string(255, 'R') + ";p:C;\r\n",
        "p:\r\n" + std::string(300, 'C') + "\r\n;\r\n",
    };
    // Generated: words of every kind in random order, in phrases of random lengths.
    const std::vector<std::string> words = {
        "C",   "D4", "E8.", "F+16", "G-32", "A#",   "B2",  "R4",  "R",    "^",     "O3",
        "O5",  "O7", "O0",  "O9",   "<",    ">",    "L8",  "L3",  "L0",   "L1",    "C255",
        "C99", "D0", "C.",  "A1.",  "T60",  "T200", "T1",  "T0",  "T999", "T7812", "&",
        "V15", "@1", "C+4", "x",    " ",    "B-64", "E3.", "G12", "R1.",  "F#2",   "R16"};
    std::mt19937 random(20);
    for (int file = 0; file < 40; ++file) {
        std::string text;
        const int phrases = 1 + static_cast<int>(random() % 12);
        for (int p = 0; p < phrases; ++p) {
            std::string body;
            const std::size_t size = random() % 200;
            while (body.size() < size) body += words[random() % words.size()];
            text += "p:\r\n" + body + "\r\n;\r\n";
        }
        files.push_back(text);
    }
    return files;
}

// bgx midi's file of the melody at the setting, against the plain writer's; written gives it.
testing::AssertionResult samePlainBytes(const TempFolder& dir, const std::string& text,
                                        const Setting& setting, std::string& written) {
    const std::string melody = (dir / "M.BGX").string();
    const std::string midi = (dir / "M.mid").string();
    std::ofstream(melody, std::ios::binary) << text;
    std::vector<std::string> command = {"midi", melody, "-o", midi, "--force"};
    command.insert(command.end(), setting.words.begin(), setting.words.end());
    if (runBgx(command) != 0)
        return testing::AssertionFailure() << "bgx midi failed";
    const std::string expected = plainMidi(melody, setting.settings);
    written = fileBytes(midi);
    if (written == expected)
        return testing::AssertionSuccess();
    const auto differ =
        std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
    return testing::AssertionFailure()
           << written.size() << " bytes against " << expected.size()
           << ", first difference at byte " << differ.first - written.begin();
}

bool bridges(const std::string& midi) {
    return midi.find(std::string("\xFF\x01\x00", 3)) != std::string::npos;
}

TEST(MidiWrite, TheFileIsThePlainWritersByteForByte) {
    const TempFolder dir("bgx-midi");
    const std::vector<std::string> files = melodies();
    bool bridged = false;  // a silence longer than a delta holds came up
    for (const Setting& setting : settingsTried()) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string written;
            ASSERT_TRUE(samePlainBytes(dir, files[i], setting, written))
                << "melody " << i << ": " << files[i];
            bridged = bridged || bridges(written);
        }
    }
    EXPECT_TRUE(bridged);
}

// Files of several times the blocks the track is gathered in, so that they go round: notes of
// every length, and notes each after a silence bridged by text events.
TEST(MidiWrite, ALongFileIsThePlainWritersByteForByte) {
    const TempFolder dir("bgx-midi");
    std::mt19937 random(21);
    std::string varied;
    while (varied.size() < 600 * 1024) {
        std::string body;
        while (body.size() < 240) {
            body += "CDEFGABR"[random() % 8];
            body += std::to_string(1 << random() % 6);
            if (random() % 4 == 0)
                body += '.';
        }
        varied += "p:\r\n" + body + "\r\n;\r\n";
    }
    // A note after 300 phrases of rests: some 9600 text events before it, one after another,
    // far more than the room kept for a run of notes, so that they run past the blocks' ends.
    std::string bridging;
    std::string rests;
    for (int phrase = 0; phrase < 300; ++phrase) rests += "p:" + std::string(250, 'R') + ";\r\n";
    for (int note = 0; note < 24; ++note) bridging += rests + "p:C;\r\n";
    Setting quick;
    quick.settings.tempo = 65535;
    quick.settings.soundTime = 65535;
    quick.words = {"--tempo", "65535", "--sound-time", "65535"};
    std::string written;
    ASSERT_TRUE(samePlainBytes(dir, varied, Setting{}, written));
    EXPECT_GT(written.size(), 5u * 256 * 1024);
    ASSERT_TRUE(samePlainBytes(dir, bridging, quick, written));
    EXPECT_GT(written.size(), 5u * 256 * 1024);
    EXPECT_TRUE(bridges(written));
}

// Files written in many pieces, each by a forked writer, at every setting: where the state at a
// piece's start is guessed right and where not, tempos that call for a second pass, pieces
// without a note that sounds, lengths beyond the table, a silence longer than a delta at a
// piece's start, an end-of-file mark in the middle.
TEST(MidiWrite, InPiecesTheFileIsThePlainWritersByteForByte) {
    const TempFolder dir("bgx-midi");
    const auto phrases = [](auto body) {
        std::string text = "p:\r\nT150\r\n;\r\n";
        for (int n = 0; text.size() < 48 * 1024; ++n) text += "p:\r\n" + body(n) + "\r\n;\r\n";
        return text;
    };
    const auto same = [](std::string_view body) {
        return [body](int) { return std::string(body); };
    };
    const std::string plain = phrases(same("O4C4D4.E+8R4O5G8A16B-32C16"));
    std::string silences = phrases(same("O4C8D8E8F8"));
    for (std::size_t at = 8000; at < silences.size(); at += 9000)
        silences.insert(silences.find("p:", at), "p:\r\n" + std::string(250, 'R') + "\r\n;\r\n");
    std::string marked = plain;
    marked.insert(marked.find("p:", 30000), 1, '\x1a');
    struct Case {
        std::string text;
        bool taken;  // at the default setting
    };
    const std::vector<Case> cases = {
        {plain, true},
        {phrases(
             [](int n) { return "O4CDE" + (n % 97 == 96 ? "T" + std::to_string(60 + n) : ""); }),
         true},
        {silences, true},
        {marked, true},
        // The octave goes up and down by turns: a piece's reader guesses it right half the time.
        {phrases([](int n) { return std::string(n % 2 == 0 ? "C>D" : "E<F"); }), false},
        // The sign "^" repeats, set once and carried over every piece: guessed wrong.
        {phrases([](int n) { return std::string(n == 0 ? "C+" : "CD^8E^8"); }), false},
        {phrases(same("O4C300D2R1500E4")), true},  // lengths the kept notes do not hold
        {phrases(same("O1CO9DO5E")), true},        // notes beyond MIDI's keys
        // Each note after a long silence: at the longest tempo and gap, too long for a delta.
        {phrases(same(std::string(250, 'R') + "C")), true},
    };
    const PieceSizesFor sizes(smallPieces);
    const std::vector<Setting> settings = settingsTried();
    for (std::size_t s = 0; s < settings.size(); ++s)
        for (std::size_t i = 0; i < cases.size(); ++i) {
            std::string written;
            ASSERT_TRUE(samePlainBytes(dir, cases[i].text, settings[s], written))
                << "melody " << i << " at " << testing::PrintToString(settings[s].words);
            if (s == 0 && cases[i].taken && manyProcessors()) {
                EXPECT_GT(melodyPiecesTaken, 0u) << "melody " << i;
            }
        }
}

}  // namespace
