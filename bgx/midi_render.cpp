// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/midi_render.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "bgx/midi_file.h"
#include "editor/editor_state.h"
#include "music/playback.h"

namespace {

constexpr std::size_t flushBytes = 64 * 1024;

// What a note's length, dot and tone come to at one tempo, worked out once for each kind.
struct NoteTimes {
    uint16_t tempo = 0;
    double bend = 0;
    std::array<int32_t, 2 * 256> durations{};  // lengths 1..255, undotted and dotted; 0 unknown
    std::array<int16_t, 65536> keys{};         // by frequency: key + 1, 0 unknown
};

int32_t durationOf(NoteTimes& times, const BufferNote& note) {
    const auto length = static_cast<uint16_t>(note.length);
    if (length == 0 || length >= 256)
        return noteDuration(times.tempo, note.length, note.dot == 1);
    int32_t& known = times.durations[2 * std::size_t{length} + (note.dot == 1 ? 1 : 0)];
    if (known == 0)
        known = noteDuration(times.tempo, note.length, note.dot == 1) + 1;
    return known - 1;
}

int keyOf(NoteTimes& times, uint16_t frequency) {
    int16_t& known = times.keys[frequency];
    if (known == 0)
        known = static_cast<int16_t>(midiNoteOf(frequency, times.bend) + 1);
    return known - 1;
}

// A note's event as writeEvent writes it, in one append: the delta as a variable-length quantity
// and the three bytes. A delta beyond the 28 bits a quantity holds goes through writeEvent.
void writeNoteEvent(MidiTrackWriter& track, uint64_t tick, uint8_t status, uint8_t key,
                    uint8_t velocity) {
    const uint64_t delta = tick > track.lastTick ? tick - track.lastTick : 0;
    if (delta > 0x0FFFFFFF) {
        writeEvent(track, tick, {status, key, velocity});
        return;
    }
    std::array<char, 7> bytes{};
    std::size_t n = 0;
    for (int shift = 21; shift > 0; shift -= 7)
        if (delta >> shift != 0)
            bytes[n++] = static_cast<char>(0x80 | (delta >> shift & 0x7F));
    bytes[n++] = static_cast<char>(delta & 0x7F);
    bytes[n++] = static_cast<char>(status);
    bytes[n++] = static_cast<char>(key);
    bytes[n++] = static_cast<char>(velocity);
    track.bytes.append(bytes.data(), n);
    track.lastTick = tick > track.lastTick ? tick : track.lastTick;
}

// One pass over the file. tempo: the tempo to time by, or 0 to take the one in force at the
// first note; usedTempo gives the one the notes were timed by, finalTempo the one the file ended
// with.
bool writePass(const std::string& path, const BgxSettings& settings, uint16_t tempo,
               OutputFile& out, uint16_t& usedTempo, uint16_t& finalTempo, std::string& reason) {
    MelodyStream stream;
    if (!openMelody(stream, path, settings, reason)) {
        reason = path + ": " + reason;
        return false;
    }
    BufferNote note;
    bool more = nextNote(stream, note);
    auto times = std::make_unique<NoteTimes>();
    times->tempo = tempo != 0 ? tempo : editorState.tempo;
    usedTempo = times->tempo;
    times->bend = baseBend(settings.baseFrequency);
    // The header goes first with a track length of 0; the real one is put in at the end.
    bool ok = writeOutput(out, midiHeader(0), reason);
    uint64_t trackBytes = 0;
    const uint32_t microsecondsPerQuarter = midiTempoOf(times->tempo);
    MidiTrackWriter track;
    track.bytes.reserve(flushBytes + 64);
    writeTempo(track, 0, microsecondsPerQuarter);
    writeEvent(track, 0, {0xC0, squareLeadProgram});
    if (pitchBendValue(times->bend) != 8192) {
        const uint16_t value = pitchBendValue(times->bend);
        writeEvent(track, 0,
                   {0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)});
    }
    int64_t now = 0;
    for (; ok && more; more = nextNote(stream, note)) {
        const int32_t duration = durationOf(*times, note);
        uint16_t frequency = 0;
        const bool sounds =
            cellFrequency(note.octave, note.step, note.accidental, frequency) && duration > 0;
        const int key = sounds ? keyOf(*times, frequency) : -1;
        if (key >= 0) {
            const auto k = static_cast<uint8_t>(key);
            writeNoteEvent(track, midiTickAt(now, microsecondsPerQuarter), 0x90, k, 100);
            writeNoteEvent(track, midiTickAt(now + duration, microsecondsPerQuarter), 0x80, k, 64);
        }
        now += (duration > 0 ? duration : 0) + settings.soundTime;
        if (track.bytes.size() >= flushBytes) {
            trackBytes += track.bytes.size();
            ok = writeOutput(out, track.bytes, reason);
            track.bytes.clear();
        }
    }
    finalTempo = editorState.tempo;
    closeMelody(stream);
    writeEndOfTrack(track, midiTickAt(now, microsecondsPerQuarter));
    trackBytes += track.bytes.size();
    ok = ok && writeOutput(out, track.bytes, reason);
    if (ok && trackBytes > 0xFFFFFFFF) {
        reason = out.name + ": the melody is too long for one MIDI track";
        ok = false;
    }
    if (ok) {
        const std::string header = midiHeader(static_cast<uint32_t>(trackBytes));
        ok = ::pwrite(out.fd, header.data(), header.size(), 0) ==
             static_cast<ssize_t>(header.size());
        if (!ok)
            reason = out.name + ": " + std::strerror(errno);
    }
    return ok;
}

}  // namespace

bool writeMelodyMidi(const std::string& path, const BgxSettings& settings, OutputFile& out,
                     std::string& reason) {
    uint16_t used = 0;
    uint16_t last = 0;
    // Read at the tempo in force at the first note: the last differs only when a tempo command
    // after it changed it, and then every note is written again at the last.
    if (!writePass(path, settings, 0, out, used, last, reason))
        return false;
    if (used == last)
        return true;
    if (::lseek(out.fd, 0, SEEK_SET) != 0 || ::ftruncate(out.fd, 0) != 0) {
        reason = out.name + ": " + std::strerror(errno);
        return false;
    }
    return writePass(path, settings, last, out, used, last, reason);
}
