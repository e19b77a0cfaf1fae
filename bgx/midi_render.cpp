// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/midi_render.h"

#include <unistd.h>

#include <array>
#include <bit>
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

// The key a note sounds as, -1 for none (a rest, a note outside the keyboard, a note that takes
// no time).
int soundingKey(NoteTimes& times, const BufferNote& note, int32_t duration) {
    uint16_t frequency = 0;
    const bool sounds =
        cellFrequency(note.octave, note.step, note.accidental, frequency) && duration > 0;
    return sounds ? keyOf(times, frequency) : -1;
}

// The key of each kind of pitch that sounds (noteKindOf): key + 2, 1 silent, 0 unknown.
struct KindKeys {
    std::array<int16_t, noteKinds> keys{};
};

int kindKey(KindKeys& kinds, NoteTimes& times, const BufferNote& note, int32_t duration) {
    const int kind = noteKindOf(note);
    if (kind < 0 || duration <= 0)
        return soundingKey(times, note, duration);
    int16_t& known = kinds.keys[static_cast<std::size_t>(kind)];
    if (known == 0)
        known = static_cast<int16_t>(soundingKey(times, note, duration) + 2);
    return known - 2;
}

// The track as it is written: its bytes gathered in a block, written out when it fills; a note's
// events are put straight into the block.
struct TrackOutput {
    OutputFile* out = nullptr;
    std::array<char, flushBytes + 16> block{};
    std::size_t size = 0;
    uint64_t lastTick = 0;
    uint64_t trackBytes = 0;
    bool ok = true;
};

void flushTrack(TrackOutput& track) {
    track.trackBytes += track.size;
    writeOutput(*track.out, std::string_view(track.block.data(), track.size));
    track.ok = track.out->problem == OutputProblem::none;
    track.size = 0;
}

// Events written by midi_file's writer, from the track's last tick.
void putEvents(TrackOutput& track, const MidiTrackWriter& events) {
    flushTrack(track);
    track.trackBytes += events.bytes.size();
    writeOutput(*track.out, events.bytes);
    track.ok = track.out->problem == OutputProblem::none;
    track.lastTick = events.lastTick;
}

// A note's event whose delta lies beyond the 28 bits a quantity holds, through writeEvent.
[[gnu::noinline]] void writeFarEvent(TrackOutput& track, uint64_t tick, uint8_t status, uint8_t key,
                                     uint8_t velocity) {
    MidiTrackWriter events;
    events.lastTick = track.lastTick;
    writeEvent(events, tick, {status, key, velocity});
    putEvents(track, events);
}

// A note's event as writeEvent writes it: the delta as a variable-length quantity and the three
// bytes, put straight into the block.
[[gnu::always_inline]] inline void writeNoteEvent(TrackOutput& track, uint64_t tick, uint8_t status,
                                                  uint8_t key, uint8_t velocity) {
    const uint64_t delta = tick > track.lastTick ? tick - track.lastTick : 0;
    if (delta > 0x0FFFFFFF) {
        writeFarEvent(track, tick, status, key, velocity);
        return;
    }
    // The quantity's bytes and the event's, first byte lowest, gathered and stored at once: the
    // block has room beyond flushBytes for them.
    uint64_t bytes = delta & 0x7F;
    std::size_t size = 1;
    for (uint64_t rest = delta >> 7; rest != 0; rest >>= 7, ++size)
        bytes = bytes << 8 | 0x80 | (rest & 0x7F);
    bytes |= (uint64_t{status} | uint64_t{key} << 8 | uint64_t{velocity} << 16) << (8 * size);
    static_assert(std::endian::native == std::endian::little, "the bytes are stored lowest first");
    std::memcpy(track.block.data() + track.size, &bytes, sizeof bytes);
    track.size += size + 3;
    track.lastTick += delta;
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
    BufferNote first;
    const bool any = nextNote(stream, first);
    auto times = std::make_unique<NoteTimes>();
    times->tempo = tempo != 0 ? tempo : editorState.tempo;
    usedTempo = times->tempo;
    times->bend = baseBend(settings.baseFrequency);
    auto track = std::make_unique<TrackOutput>();
    track->out = &out;
    // The header goes first with a track length of 0; the real one is put in at the end.
    writeOutput(out, midiHeader(0));
    track->ok = out.problem == OutputProblem::none;
    const uint32_t microsecondsPerQuarter = midiTempoOf(times->tempo);
    MidiTrackWriter start;
    writeTempo(start, 0, microsecondsPerQuarter);
    writeEvent(start, 0, {0xC0, squareLeadProgram});
    if (pitchBendValue(times->bend) != 8192) {
        const uint16_t value = pitchBendValue(times->bend);
        writeEvent(start, 0,
                   {0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)});
    }
    putEvents(*track, start);
    int64_t now = 0;
    auto kinds = std::make_unique<KindKeys>();
    const MidiTickClock clock = midiTickClock(microsecondsPerQuarter);
    // The note by value: it comes in registers, not through memory just written.
    const auto writeNote = [&](BufferNote note) {
        const int32_t duration = durationOf(*times, note);
        const int key = kindKey(*kinds, *times, note, duration);
        if (key >= 0) {
            const auto k = static_cast<uint8_t>(key);
            writeNoteEvent(*track, midiTickAt(clock, now), 0x90, k, 100);
            writeNoteEvent(*track, midiTickAt(clock, now + duration), 0x80, k, 64);
            if (track->size >= flushBytes)
                flushTrack(*track);
        }
        now += (duration > 0 ? duration : 0) + settings.soundTime;
        return track->ok;
    };
    // The first note, read to find the tempo, is still in the note list: it is given again with
    // the rest, so that the notes are written from one place, which the compiler puts inline.
    if (any) {
        --stream.next;
        forEachNote(stream, writeNote);
    }
    finalTempo = editorState.tempo;
    closeMelody(stream);
    MidiTrackWriter end;
    end.lastTick = track->lastTick;
    writeEndOfTrack(end, midiTickAt(now, microsecondsPerQuarter));
    putEvents(*track, end);
    bool ok = track->ok;
    if (ok && track->trackBytes > 0xFFFFFFFF) {
        reason = out.name + ": the melody is too long for one MIDI track";
        ok = false;
    }
    if (ok) {
        writeOutputAt(out, midiHeader(static_cast<uint32_t>(track->trackBytes)), 0);
        ok = out.problem == OutputProblem::none;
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
    writePending(out);
    if (::lseek(out.fd, 0, SEEK_SET) != 0 || ::ftruncate(out.fd, 0) != 0) {
        failOutput(out, errno);
        return false;
    }
    return writePass(path, settings, last, out, used, last, reason);
}
