// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/melody_stream.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "editor/editor_state.h"
#include "music/playback.h"
#include "music/tuning.h"
#include "platform/console/output_file.h"

void applySettings(const BgxSettings& settings) {
    editorState.tempo = settings.tempo;
    editorState.leftOctave = settings.leftOctave;
    editorState.baseLength = settings.baseLength;
    editorState.soundTime = settings.soundTime;
    editorState.baseFrequency = settings.baseFrequency;
    editorState.unitsPerSecond = 1000;
    buildTuning(settings.baseFrequency);
    loadKeyboardOctaves();
}

bool openMelody(MelodyStream& stream, const std::string& path, const BgxSettings& settings,
                std::string& reason) {
    stream = MelodyStream{};
    if (!openLineReader(stream.lines, path)) {
        reason = readProblemText(path, errno);
        return false;
    }
    struct stat info {};
    if (::fstat(stream.lines.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
        closeLineReader(stream.lines);
        return false;
    }
    applySettings(settings);
    // As at start-up: no letter note read yet, so "^" has nothing to repeat.
    resetMusicReading();
    startReading();
    return true;
}

bool readBody(MelodyStream& stream) {
    for (;;) {
        std::string_view line;
        if (!nextLine(stream.lines, line))
            return false;
        ++stream.lineNumber;
        if (stream.cutLines != nullptr && stream.lines.lineCut)
            stream.cutLines->push_back(stream.lineNumber);
        if (stream.scan.trace != nullptr)
            stream.scan.trace->line = stream.lineNumber;
        std::string_view body;
        if (nextPhraseBody(stream.scan, line, body)) {
            stream.body = body;
            return true;
        }
    }
}

void parseBody(MelodyStream& stream) {
    ++stream.phrases;
    noteCount = 0;
    parsePhraseLine(stream.body);
    stream.next = 1;
}

bool nextBody(MelodyStream& stream) {
    if (!readBody(stream))
        return false;
    parseBody(stream);
    return true;
}

bool nextNote(MelodyStream& stream, BufferNote& note) {
    // The note list takes one body at a time: a body of 255 characters holds at most 255 notes.
    while (stream.next > noteCount)
        if (!nextBody(stream))
            return false;
    note = bufferNoteOf(stream.next++);
    return true;
}

void closeMelody(MelodyStream& stream) {
    closeLineReader(stream.lines);
}

int64_t writtenPitch(int16_t absoluteOctave, int16_t step, int16_t accidental) {
    static constexpr int semitones[] = {0, 0, 2, 4, 5, 7, 9, 11, 12};
    const int s = step >= 1 && step <= 8 ? semitones[step] : 0;
    return int64_t{absoluteOctave} * 12 + s + accidental;
}

std::string pitchName(int64_t pitch) {
    static constexpr const char* names[] = {"C",  "C+", "D",  "D+", "E",  "F",
                                            "F+", "G",  "G+", "A",  "A+", "B"};
    int64_t octave = pitch / 12;
    int64_t within = pitch % 12;
    if (within < 0) {
        within += 12;
        --octave;
    }
    return "O" + std::to_string(octave) + names[within];
}

namespace {

// Adds a note's pitch to the summary.
void takePitch(MelodySummary& summary, const BufferNote& note, int16_t leftOctave, uint64_t count) {
    if (note.step == restStep) {
        summary.rests += count;
        return;
    }
    uint16_t frequency = 0;
    if (!cellFrequency(note.octave, note.step, note.accidental, frequency))
        summary.silent += count;
    const auto absolute = static_cast<int16_t>(note.octave + leftOctave - 1);
    const int64_t pitch = writtenPitch(absolute, note.step, note.accidental);
    if (summary.notes == 0 || pitch < summary.lowest)
        summary.lowest = pitch;
    if (summary.notes == 0 || pitch > summary.highest)
        summary.highest = pitch;
    summary.notes += count;
}

}  // namespace

bool summarizeMelody(const std::string& path, const BgxSettings& settings, MelodySummary& summary,
                     std::string& reason) {
    MelodyStream stream;
    if (!openMelody(stream, path, settings, reason))
        return false;
    summary = MelodySummary{};
    // Notes counted by length and dot, and by the kind of their pitch: what each count comes to
    // is worked out once at the end. Lengths beyond the table's are counted apart.
    constexpr std::size_t tableLengths = 256;
    std::array<uint64_t, 2 * tableLengths> kinds{};
    std::map<std::size_t, uint64_t> longKinds;
    std::array<uint64_t, noteKinds> pitches{};
    const auto leftOctave = static_cast<int16_t>(settings.leftOctave);
    // The note list is read straight, each note counted by its kinds: its absolute octave gives
    // its keyboard octave's place among the kinds.
    const int lowest = leftOctave - 1 + noteKindLowestOctave;
    while (nextBody(stream)) {
        const auto count = static_cast<std::size_t>(std::min(noteCount, noteListSize));
        for (std::size_t k = 1; k <= count; ++k) {
            const std::size_t kind = 2 * std::size_t{static_cast<uint16_t>(noteList.length[k])} +
                                     (noteList.dot[k] == 1 ? 1 : 0);
            if (kind < kinds.size())
                ++kinds[kind];
            else
                ++longKinds[kind];
            const auto octave = static_cast<unsigned>(noteList.octave[k] - lowest);
            const auto step =
                static_cast<unsigned>(noteList.step[k] == -1 ? restStep : noteList.step[k]);
            const auto sign = static_cast<unsigned>(noteList.accidental[k] + 1);
            if (octave < noteKindOctaves && step <= static_cast<unsigned>(restStep) && sign <= 2)
                ++pitches[(octave * 10 + step) * 3 + sign];
            else
                takePitch(summary, bufferNoteOf(static_cast<int32_t>(k)), leftOctave, 1);
        }
    }
    for (std::size_t kind = 0; kind < pitches.size(); ++kind)
        if (pitches[kind] != 0)
            takePitch(summary, noteOfKind(kind), leftOctave, pitches[kind]);
    summary.phrases = stream.phrases;
    summary.tempo = editorState.tempo;
    const auto addTime = [&](std::size_t kind, uint64_t count) {
        BufferNote timed;
        timed.length = static_cast<int16_t>(static_cast<uint16_t>(kind / 2));
        timed.dot = static_cast<int16_t>(kind % 2);
        const int64_t span = noteSpan(timeNote(timed, summary.tempo), settings.soundTime);
        summary.milliseconds += static_cast<int64_t>(count) * span;
    };
    for (std::size_t kind = 0; kind < kinds.size(); ++kind)
        if (kinds[kind] != 0)
            addTime(kind, kinds[kind]);
    for (const auto& [kind, count] : longKinds) addTime(kind, count);
    closeMelody(stream);
    return true;
}

NoteTiming timeNote(const BufferNote& note, uint16_t tempo) {
    NoteTiming timing;
    timing.duration = noteDuration(tempo, note.length, note.dot == 1);
    timing.sounds = cellFrequency(note.octave, note.step, note.accidental, timing.frequency) &&
                    timing.duration > 0;
    return timing;
}

int64_t noteSpan(const NoteTiming& timing, uint16_t soundTime) {
    return (timing.duration > 0 ? timing.duration : 0) + soundTime;
}

uint64_t sampleAtMs(int64_t milliseconds, int rate) {
    return (static_cast<uint64_t>(milliseconds) * static_cast<uint64_t>(rate) + 500) / 1000;
}
