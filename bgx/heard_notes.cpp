// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/heard_notes.h"

#include "bgx/midi_file.h"

// Turns a melody file into a list of timed notes in two passes: the first finds the tempo, the
// second times each note with it and moves a running clock on. The result is cleared at the start,
// so a failed call leaves no notes of an earlier melody.
bool readHeardMelody(const std::string& path, const BgxSettings& settings, HeardMelody& melody,
                     std::string& reason) {
    melody = HeardMelody{};
    MelodySummary summary;
    if (!summarizeMelody(path, settings, summary, reason))
        return false;
    melody.tempo = summary.tempo;
    melody.bend = baseBend(settings.baseFrequency);
    MelodyStream stream;
    if (!openMelody(stream, path, settings, reason))
        return false;
    BufferNote note;
    uint64_t phrase = 0;
    int64_t now = 0;
    while (nextNote(stream, note)) {
        const NoteTiming timing = timeNote(note, melody.tempo);
        HeardNote heard;
        heard.start = now;
        heard.duration = timing.duration > 0 ? timing.duration : 0;
        heard.rest = note.step == restStep;
        heard.key = timing.sounds ? midiNoteOf(timing.frequency, melody.bend) : -1;
        heard.step = note.step;
        heard.accidental = note.accidental;
        // Written octave 1 is the left octave itself: with leftOctave 3 it becomes 3, and octave 2
        // becomes 4.
        heard.octave = static_cast<int16_t>(note.octave + settings.leftOctave - 1);
        heard.length = note.length;
        heard.dotted = note.dot == 1;
        heard.phraseStart = stream.phrases != phrase;
        phrase = stream.phrases;
        melody.notes.push_back(heard);
        // The span, not the duration, moves the clock, so the gap after a tone counts.
        now += noteSpan(timing, settings.soundTime);
    }
    melody.end = now;
    closeMelody(stream);
    return true;
}
