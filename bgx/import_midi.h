// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A MIDI file as a melody file: one voice, the highest sounding note wherever notes overlap,
// quantised beat by beat to 32nds or to triplets, whichever fits the beat's notes, at the tempo
// that holds for most of the music, every note within the keyboard.
#include <cstdint>
#include <string>
#include <vector>

#include "bgx/midi_file.h"
#include "music/melody_writer.h"

// Positions and lengths of import, in units of a 96th of a whole note: a 32nd is 3 units, a
// triplet 16th (length 24) 4, a quarter 24.
inline constexpr uint64_t unitsPerQuarter = 24;

// For each beat (quarter) from the start, whether its notes start on a triplet grid (12ths and
// 24ths of a whole) rather than on 32nds. Beats past the end are straight.
struct ImportGrid {
    std::vector<uint8_t> tripletBeats;
};
bool isTripletAt(const ImportGrid& grid, uint64_t unit);

// A stretch of the voice: a key, or a rest (key -1), in units.
struct VoicePart {
    int key = -1;
    uint64_t start = 0;
    uint64_t length = 0;
};

// The voice of the chosen track and channel (0: all; channel 0 leaves out the drums, 10): the
// notes quantised on the grid each beat chooses, a note that would start on the same point as
// the one before it (but started later) moved on by one step of the grid, so no note is lost;
// then the highest sounding key from each moment on, a new part wherever a key starts again, and
// silence between notes as rests, from the start of the song.
std::vector<VoicePart> voiceOf(const MidiSong& song, int track, int channel, ImportGrid& grid);

// One part as cells of the melody format: its length split where the beats change between
// straight and triplet, each piece into whole notes, halves, quarters, 8ths, 16ths and 32nds,
// dotted or not (or into triplet halves, quarters, 8ths and 16ths: lengths 3, 6, 12, 24),
// longest first. pitch: semitones from the C of octave 0; the cells hold the absolute octave,
// to be written at a left octave of 1, and a rest's octave matches no note's, so the note after
// a rest always carries its octave.
void cellsOfPart(const VoicePart& part, int pitch, const ImportGrid& grid,
                 std::vector<MelodyCell>& cells);
inline constexpr int16_t writtenLeftOctave = 1;
inline constexpr int16_t restOctave = -32768;

// The semitones from MIDI keys to the melody's notes at a base frequency: O4C is key 48 at 110.
int keyShiftOf(uint16_t baseFrequency);

// The lowest and highest pitch (semitones from the C of octave 0) of the keyboard at a left
// octave, as far as an octave command can name them (up to the B of octave 8).
int keyboardLowest(int16_t leftOctave);
int keyboardHighest(int16_t leftOctave);
// A pitch moved by whole octaves into the range.
int foldedInto(int pitch, int lowest, int highest);

// The tempo that holds for the most ticks up to a tick, in microseconds a quarter.
uint32_t mainTempoOf(const std::vector<MidiTempo>& tempos, uint64_t endTick);
// The song's tempo map with a tempo of the user's (quarters a minute) until the file's first,
// where the file sets none at its start.
std::vector<MidiTempo> temposFrom(const MidiSong& song, uint16_t startTempo);
// A tempo in microseconds a quarter as the melody's tempo, quarter notes a minute.
uint16_t melodyTempoOf(uint32_t microsecondsPerQuarter);

struct ImportChoice {
    int track = 0;
    int channel = 0;
    int transpose = 0;  // semitones
    int16_t leftOctave = 4;
    uint16_t baseFrequency = 110;
    uint16_t startTempo = 120;  // until the file's first tempo; MIDI's own is 120
};
struct ImportResult {
    std::string text;  // the melody file
    std::vector<std::string> warnings;
};
// The melody file of a song. False with the reason when there is nothing to write (no notes on
// the chosen track and channel) or the song lasts too long.
bool importMidi(const MidiSong& song, const ImportChoice& choice, ImportResult& result,
                std::string& reason);
