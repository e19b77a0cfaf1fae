// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Standard MIDI Files: the pieces bgx writes (format 0, one track) and a reader of format 0 and 1
// files for import.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint16_t midiTicksPerQuarter = 480;
inline constexpr uint8_t squareLeadProgram = 80;  // General MIDI 81, counted from 0

// Microseconds a quarter at a tempo (0 is timed as 60), as far as the 24-bit field holds.
uint32_t midiTempoOf(uint16_t tempo);
// The tick of a time in ms at the tempo, rounded to the nearest.
uint64_t midiTickAt(int64_t milliseconds, uint32_t microsecondsPerQuarter);
// midiTickAt at one tempo for a time that only grows, without a division for each time: the
// counter keeps the division's quotient (the tick) and remainder, and a time added comes as a
// step, its own quotient and remainder, made once for each length of time.
struct MidiTickStep {
    uint64_t ticks = 0;
    uint64_t remainder = 0;  // below the counter's divisor
};
struct MidiTickCounter {
    uint64_t divisor = 2;  // 2 * microseconds a quarter
    uint64_t tick = 0;     // midiTickAt of the time so far
    // What is left of ms * 2 * 1000 * midiTicksPerQuarter + microseconds a quarter, the
    // division's dividend, after tick * divisor.
    uint64_t remainder = 1;
};
// At time 0; microsecondsPerQuarter from 1 to 0xFFFFFF.
MidiTickCounter midiTickCounter(uint32_t microsecondsPerQuarter);
// A time of 0 or more ms as a step of the counter.
MidiTickStep midiTickStep(const MidiTickCounter& counter, int64_t milliseconds);
// The tick of the time so far and a step more.
inline uint64_t midiTickAfter(const MidiTickCounter& counter, const MidiTickStep& step) {
    return counter.tick + step.ticks + (counter.remainder + step.remainder >= counter.divisor);
}
inline void advanceTicks(MidiTickCounter& counter, const MidiTickStep& step) {
    const uint64_t remainder = counter.remainder + step.remainder;
    const bool carry = remainder >= counter.divisor;
    counter.remainder = carry ? remainder - counter.divisor : remainder;
    counter.tick += step.ticks + carry;
}
// The nearest equal-tempered note (A = 440 Hz) to a frequency shifted by bendSemitones; -1 when
// there is none in 0..127.
int midiNoteOf(double frequency, double bendSemitones);
// The part of a semitone by which the base frequency lies off the equal-tempered notes, in
// semitones (-0.5..0.5); 0 for the default base of 110 Hz (A2).
double baseBend(uint16_t baseFrequency);
// The 14-bit pitch-bend value for a bend in semitones at the usual range of two semitones.
uint16_t pitchBendValue(double semitones);

// A track's events written as they come, each with its absolute tick.
struct MidiTrackWriter {
    std::string bytes;
    uint64_t lastTick = 0;
};
void writeDelta(MidiTrackWriter& track, uint64_t tick);
void writeEvent(MidiTrackWriter& track, uint64_t tick, std::initializer_list<uint8_t> event);
void writeTempo(MidiTrackWriter& track, uint64_t tick, uint32_t microsecondsPerQuarter);
void writeEndOfTrack(MidiTrackWriter& track, uint64_t tick);
// "MThd" for format 0, one track, and "MTrk" with the track's length.
std::string midiHeader(uint32_t trackBytes);

// A MIDI file read for its notes.
struct MidiNote {
    uint64_t on = 0;   // ticks
    uint64_t off = 0;  // ticks, after on (a note never ended ends with its track)
    uint8_t key = 0;
    uint8_t channel = 0;  // 0..15
    uint16_t track = 0;   // from 1
    bool ended = true;    // false for a note never switched off
};
// A tempo in force from a tick on, in microseconds a quarter.
struct MidiTempo {
    uint64_t tick = 0;
    uint32_t microsecondsPerQuarter = 500000;
};
inline constexpr uint32_t midiDefaultTempo = 500000;  // 120 a minute, until a file sets one
struct MidiSong {
    uint16_t format = 0;
    uint16_t tracks = 0;
    uint16_t division = 0;  // ticks a quarter
    // The tempo map: the first from tick 0 (120 when the file sets none there), then each
    // change in time order; of several events at one tick the last read holds.
    std::vector<MidiTempo> tempos{MidiTempo{}};
    bool startTempoSet = false;   // the file sets the tempo at tick 0
    std::vector<MidiNote> notes;  // in the order they end
};
// False with the reason when the bytes are no MIDI file bgx can read.
bool readMidi(std::string_view bytes, MidiSong& song, std::string& reason);
