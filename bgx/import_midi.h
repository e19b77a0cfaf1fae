// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A MIDI file as a melody file: one voice, the highest sounding note wherever notes overlap,
// quantised to the lengths the melody format writes.
#include <cstdint>
#include <string>
#include <vector>

#include "bgx/midi_file.h"
#include "music/melody_writer.h"

// A stretch of the voice: a key, or a rest (key -1), in 32nd notes.
struct VoicePart {
    int key = -1;
    uint64_t length = 0;
};

// The voice of the chosen track and channel (0: all; channel 0 leaves out the drums, 10),
// on a grid of 32nd notes: the highest sounding key from each moment on, a new part wherever a
// key starts again; silence between notes as rests, from the start of the song.
std::vector<VoicePart> voiceOf(const MidiSong& song, int track, int channel);

// One part as cells of the melody format: its length in 32nds split into whole notes, halves,
// quarters, 8ths, 16ths and 32nds, dotted or not, longest first; the key shifted by the semitones
// of the base frequency. The cells hold the absolute octave, to be written at a left octave of 1,
// and a rest's octave matches no note's, so the note after a rest always carries its octave.
void cellsOfPart(const VoicePart& part, int keyShift, std::vector<MelodyCell>& cells);
inline constexpr int16_t writtenLeftOctave = 1;
inline constexpr int16_t restOctave = -32768;

// The semitones from MIDI keys to the melody's notes at a base frequency: O4C is key 48 at 110.
int keyShiftOf(uint16_t baseFrequency);

// The tempo the melody gets: the first of the song, in quarter notes a minute.
uint16_t melodyTempoOf(const MidiSong& song, uint16_t fallback);
