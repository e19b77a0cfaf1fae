// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/midi_render.h"

#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "bgx/midi_file.h"
#include "editor/editor_state.h"
#include "music/playback.h"

namespace {

constexpr std::size_t blockBytes = 256 * 1024;
// A note's two events are stored as two words of 8 bytes after the block's last full byte.
constexpr std::size_t noteRoom = 16;
// A delta time fits 28 bits; a longer silence is bridged by midi_file's writer.
constexpr uint64_t maxDelta = 0x0FFFFFFF;
constexpr uint8_t noteOn = 0x90;
constexpr uint8_t noteOff = 0x80;
constexpr uint8_t onVelocity = 100;
constexpr uint8_t offVelocity = 64;

// A variable-length quantity of at most 28 bits: its bytes, the first one lowest, and their
// count.
struct Quantity {
    uint64_t bytes = 0;
    unsigned size = 1;
};
Quantity quantityOf(uint64_t value) {
    Quantity q{value & 0x7F, 1};
    for (uint64_t rest = value >> 7; rest != 0; rest >>= 7, ++q.size)
        q.bytes = q.bytes << 8 | 0x80 | (rest & 0x7F);
    return q;
}

// What a note of one length and dot comes to at the pass's tempo: its times as steps of the tick
// counter, and its note-off event but for the key, for an off tick rounded down and up (the
// sound's ticks and one more after the note-on).
struct NoteLength {
    bool sounds = false;  // takes time
    // Deltas before the note-on below this are written here; the rest, and all of a note whose
    // note-off's delta would not fit (none at any tempo the file can set), by midi_file's writer.
    uint64_t nearDeltas = 0;
    MidiTickStep sound;
    MidiTickStep span;  // the sound and the gap after it
    std::array<uint64_t, 2> off{};
    std::array<uint8_t, 2> offKeyShift{};
    std::array<uint8_t, 2> offSize{};
};

NoteLength noteLengthOf(const MidiTickCounter& counter, uint16_t tempo, uint16_t soundTime,
                        int16_t length, bool dotted) {
    NoteLength kind;
    const int32_t duration = noteDuration(tempo, length, dotted);
    kind.sound = midiTickStep(counter, duration > 0 ? duration : 0);
    kind.span = midiTickStep(counter, int64_t{duration > 0 ? duration : 0} + soundTime);
    kind.sounds = duration > 0;
    const bool offFits = kind.sound.ticks < maxDelta;
    kind.nearDeltas = offFits ? maxDelta + 1 : 0;
    for (std::size_t up = 0; up < 2; ++up) {
        const Quantity delta = quantityOf(offFits ? kind.sound.ticks + up : 0);
        kind.off[up] = delta.bytes | (uint64_t{noteOff} | uint64_t{offVelocity} << 16)
                                         << (8 * delta.size);
        kind.offKeyShift[up] = static_cast<uint8_t>(8 * delta.size + 8);
        kind.offSize[up] = static_cast<uint8_t>(delta.size + 3);
    }
    return kind;
}

// The tables of one pass, made before its first note: the lengths 0..255 undotted and dotted,
// and the key of each kind of pitch (noteKindOf), -1 for one that sounds no MIDI key.
struct PassTables {
    std::array<NoteLength, 2 * 256> lengths;
    std::array<int16_t, noteKinds> keys;
};

int keyOfNote(const BufferNote& note, double bend) {
    uint16_t frequency = 0;
    return cellFrequency(note.octave, note.step, note.accidental, frequency)
               ? midiNoteOf(frequency, bend)
               : -1;
}

void makeTables(PassTables& tables, const MidiTickCounter& counter, uint16_t tempo,
                uint16_t soundTime, double bend) {
    for (std::size_t kind = 0; kind < tables.lengths.size(); ++kind)
        tables.lengths[kind] =
            noteLengthOf(counter, tempo, soundTime, static_cast<int16_t>(kind / 2), kind % 2 == 1);
    for (std::size_t kind = 0; kind < tables.keys.size(); ++kind)
        tables.keys[kind] = static_cast<int16_t>(keyOfNote(noteOfKind(kind), bend));
}

// The track's bytes gathered in a block and written out when it fills.
struct TrackBlock {
    OutputFile* out = nullptr;
    std::vector<char> bytes = std::vector<char>(blockBytes + noteRoom);
    uint64_t written = 0;  // the track's bytes written out
    bool ok = true;
};

void writeBlock(TrackBlock& block, std::string_view bytes) {
    block.written += bytes.size();
    writeOutput(*block.out, bytes);
    block.ok = block.out->problem == OutputProblem::none;
}

// Writes the block's bytes up to end; gives the block's start, where the next byte goes.
[[gnu::noinline]] char* flushBlock(TrackBlock& block, const char* end) {
    char* start = block.bytes.data();
    writeBlock(block, std::string_view(start, static_cast<std::size_t>(end - start)));
    return start;
}

// A note's events through midi_file's writer after the track's last tick, when a delta is longer
// than a quantity holds; gives the block's start.
[[gnu::noinline]] char* writeFarNote(TrackBlock& block, const char* end, uint64_t lastTick,
                                     uint64_t on, uint64_t off, uint8_t key) {
    char* start = flushBlock(block, end);
    MidiTrackWriter events;
    events.lastTick = lastTick;
    writeEvent(events, on, {noteOn, key, onVelocity});
    writeEvent(events, off, {noteOff, key, offVelocity});
    writeBlock(block, events.bytes);
    return start;
}

void storeWord(char* at, uint64_t word) {
    static_assert(std::endian::native == std::endian::little, "the bytes are stored lowest first");
    std::memcpy(at, &word, sizeof word);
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
    usedTempo = tempo != 0 ? tempo : editorState.tempo;
    const double bend = baseBend(settings.baseFrequency);
    const uint32_t microsecondsPerQuarter = midiTempoOf(usedTempo);
    const MidiTickCounter start = midiTickCounter(microsecondsPerQuarter);
    const auto tables = std::make_unique<PassTables>();
    makeTables(*tables, start, usedTempo, settings.soundTime, bend);

    TrackBlock block;
    block.out = &out;
    // The header goes first with a track length of 0; the real one is put in at the end.
    writeOutput(out, midiHeader(0));
    MidiTrackWriter opening;
    writeTempo(opening, 0, microsecondsPerQuarter);
    writeEvent(opening, 0, {0xC0, squareLeadProgram});
    if (const uint16_t value = pitchBendValue(bend); value != 8192)
        writeEvent(opening, 0,
                   {0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)});
    writeBlock(block, opening.bytes);

    // What each note changes lives in these locals, whose addresses nothing takes, so that they
    // stay in registers while the bytes are stored.
    MidiTickCounter now = start;
    uint64_t lastTick = 0;
    char* at = block.bytes.data();
    const char* full = at + blockBytes;
    bool ok = block.ok;
    const auto writeNote = [&](BufferNote note) {
        const std::size_t lengthKind =
            2 * std::size_t{static_cast<uint16_t>(note.length)} + (note.dot == 1 ? 1 : 0);
        NoteLength other;
        const NoteLength* kind = &other;
        if (lengthKind < tables->lengths.size())
            kind = &tables->lengths[lengthKind];
        else
            other = noteLengthOf(start, usedTempo, settings.soundTime, note.length, note.dot == 1);
        const NoteLength& length = *kind;
        if (length.sounds) {
            const int pitchKind = noteKindOf(note);
            const int key = pitchKind >= 0 ? tables->keys[static_cast<std::size_t>(pitchKind)]
                                           : keyOfNote(note, bend);
            if (key >= 0) {
                const auto k = static_cast<uint8_t>(key);
                const uint64_t delta = now.tick - lastTick;
                if (delta < length.nearDeltas) {
                    const Quantity q = delta < 0x80 ? Quantity{delta, 1} : quantityOf(delta);
                    storeWord(
                        at,
                        q.bytes | (uint64_t{noteOn} | uint64_t{k} << 8 | uint64_t{onVelocity} << 16)
                                      << (8 * q.size));
                    at += q.size + 3;
                    const std::size_t up =
                        now.remainder + length.sound.remainder >= now.divisor ? 1 : 0;
                    storeWord(at, length.off[up] | uint64_t{k} << length.offKeyShift[up]);
                    at += length.offSize[up];
                    lastTick = now.tick + length.sound.ticks + up;
                } else {
                    const uint64_t off = midiTickAfter(now, length.sound);
                    at = writeFarNote(block, at, lastTick, now.tick, off, k);
                    lastTick = off;
                    ok = block.ok;
                }
                if (at >= full) {
                    at = flushBlock(block, at);
                    ok = block.ok;
                }
            }
        }
        advanceTicks(now, length.span);
        return ok;
    };
    // The first note, read to find the tempo, is still in the note list: it is given again with
    // the rest, so that the notes are written from one place, which the compiler puts inline.
    if (any) {
        --stream.next;
        forEachNote(stream, writeNote);
    }
    finalTempo = editorState.tempo;
    closeMelody(stream);
    flushBlock(block, at);
    MidiTrackWriter end;
    end.lastTick = lastTick;
    writeEndOfTrack(end, now.tick);
    writeBlock(block, end.bytes);
    ok = block.ok;
    if (ok && block.written > 0xFFFFFFFF) {
        reason = out.name + ": the melody is too long for one MIDI track";
        ok = false;
    }
    if (ok) {
        writeOutputAt(out, midiHeader(static_cast<uint32_t>(block.written)), 0);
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
