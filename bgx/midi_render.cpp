// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/midi_render.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <semaphore>
#include <system_error>
#include <thread>
#include <vector>

#include "bgx/midi_file.h"
#include "editor/editor_state.h"
#include "music/playback.h"

namespace {

// Large blocks: each is handed to the writing thread with a wake-up of its own.
constexpr std::size_t blockBytes = 256 * 1024;
// A note's two events take at most 14 bytes, and the words of 8 they are stored in reach 5 past
// them: a body's notes are written when the block has this room for each.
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
// counter, and the delta of its note-off after the note-on, the sound's ticks rounded down or up.
struct NoteLength {
    bool sounds = false;  // takes time
    // The deltas before the note-on that writePlainNotes writes: none for a note that takes no
    // time; beyond them, the events are written by midi_file's writer, and all of a note whose
    // note-off's delta would not fit (none at any tempo the file can set).
    uint64_t nearDeltas = 0;
    MidiTickStep sound;
    MidiTickStep span;  // the sound and the gap after it
    // The note-off's delta as a quantity rounded down, and what rounding up adds to its bytes
    // taken as a number and to their count: added without a look-up that waits for the rounding.
    uint64_t offDelta = 0;
    uint64_t offDeltaUp = 0;
    uint8_t offDeltaSize = 0;
    uint8_t offDeltaGrows = 0;
};

NoteLength noteLengthOf(const MidiTickCounter& counter, uint16_t tempo, uint16_t soundTime,
                        int16_t length, bool dotted) {
    NoteLength kind;
    const int32_t duration = noteDuration(tempo, length, dotted);
    kind.sound = midiTickStep(counter, duration > 0 ? duration : 0);
    kind.span = midiTickStep(counter, int64_t{duration > 0 ? duration : 0} + soundTime);
    kind.sounds = duration > 0;
    const bool offFits = kind.sound.ticks < maxDelta;
    kind.nearDeltas = kind.sounds && offFits ? maxDelta + 1 : 0;
    const Quantity down = quantityOf(offFits ? kind.sound.ticks : 0);
    const Quantity up = quantityOf(offFits ? kind.sound.ticks + 1 : 0);
    kind.offDelta = down.bytes;
    kind.offDeltaUp = up.bytes - down.bytes;
    kind.offDeltaSize = static_cast<uint8_t>(down.size);
    kind.offDeltaGrows = static_cast<uint8_t>(up.size - down.size);
    return kind;
}

// The tables of one pass, made before its first note: the lengths 0..255 undotted and dotted
// (lengthKindOf), and the key of each kind of pitch (noteKindOf), -1 for one that sounds no MIDI
// key.
constexpr std::size_t tabledLengths = 2 * 256;
struct PassTables {
    MidiTickCounter start;
    uint16_t tempo = 0;
    uint16_t soundTime = 0;
    double bend = 0;
    std::array<NoteLength, tabledLengths> lengths;
    std::array<int16_t, noteKinds> keys;
};

int keyOfNote(const BufferNote& note, double bend) {
    uint16_t frequency = 0;
    return cellFrequency(note.octave, note.step, note.accidental, frequency)
               ? midiNoteOf(frequency, bend)
               : -1;
}

std::size_t lengthKindOf(const BufferNote& note) {
    return 2 * std::size_t{static_cast<uint16_t>(note.length)} + (note.dot == 1 ? 1 : 0);
}

void makeTables(PassTables& tables) {
    for (std::size_t kind = 0; kind < tabledLengths; ++kind)
        tables.lengths[kind] = noteLengthOf(tables.start, tables.tempo, tables.soundTime,
                                            static_cast<int16_t>(kind / 2), kind % 2 == 1);
    for (std::size_t kind = 0; kind < tables.keys.size(); ++kind)
        tables.keys[kind] = static_cast<int16_t>(keyOfNote(noteOfKind(kind), tables.bend));
}

// The track's bytes gathered in blocks, which a thread of their own writes out while the next
// ones are filled, so that the copy into the file runs beside the reading of the melody. Every
// byte of the track goes through the blocks, in order.
constexpr std::size_t blockCount = 4;
constexpr std::size_t endOfTrack = SIZE_MAX;  // a block's size that ends the thread
struct TrackBlocks {
    OutputFile* out = nullptr;
    std::array<std::vector<char>, blockCount> bytes;
    std::array<std::size_t, blockCount> sizes{};
    std::size_t filling = 0;  // the block being filled; the thread writes those before it
    uint64_t written = 0;     // the track's bytes handed over
    off_t trackStart = 0;     // where the track's bytes begin in the file
    std::counting_semaphore<blockCount> free{blockCount - 1};
    std::counting_semaphore<blockCount> filled{0};
    std::atomic<bool> ok{true};  // false once a write failed
    // None when no thread could be made: the blocks are then written as they fill.
    std::thread writer;
};

void writeBlocks(TrackBlocks& blocks) {
    OutputFile& out = *blocks.out;
    off_t at = blocks.trackStart;
    for (std::size_t next = 0;; next = (next + 1) % blockCount) {
        blocks.filled.acquire();
        const std::size_t size = blocks.sizes[next];
        if (size == endOfTrack)
            return;
        writeOutput(out, std::string_view(blocks.bytes[next].data(), size));
        // A file that takes a name is synced when it is closed: its blocks set out for the disk
        // now, beside the writing, and leave the sync little to wait for. Standard output's
        // file, only copied, need not go there.
        if (!out.toStandardOutput)
            ::sync_file_range(out.fd, at, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
        at += static_cast<off_t>(size);
        if (out.problem != OutputProblem::none)
            blocks.ok.store(false, std::memory_order_relaxed);
        blocks.free.release();
    }
}

// Hands the block being filled, up to end, to be written; gives where the next byte goes.
[[gnu::noinline]] char* handOver(TrackBlocks& blocks, const char* end) {
    char* start = blocks.bytes[blocks.filling].data();
    const auto size = static_cast<std::size_t>(end - start);
    blocks.written += size;
    if (!blocks.writer.joinable()) {
        writeOutput(*blocks.out, std::string_view(start, size));
        blocks.ok = blocks.out->problem == OutputProblem::none;
        return start;
    }
    blocks.sizes[blocks.filling] = size;
    blocks.filled.release();
    blocks.filling = (blocks.filling + 1) % blockCount;
    blocks.free.acquire();
    return blocks.bytes[blocks.filling].data();
}

// The end of the block being filled; only a body's notes go beyond it, into its room.
char* blockEnd(TrackBlocks& blocks) {
    return blocks.bytes[blocks.filling].data() + blockBytes;
}

char* putBytes(TrackBlocks& blocks, char* at, std::string_view bytes) {
    for (;;) {
        const std::size_t n =
            std::min(static_cast<std::size_t>(blockEnd(blocks) - at), bytes.size());
        std::memcpy(at, bytes.data(), n);
        at += n;
        bytes.remove_prefix(n);
        if (bytes.empty())
            return at;
        at = handOver(blocks, at);
    }
}

// After the header; gives where the track's first byte goes.
char* startBlocks(TrackBlocks& blocks, OutputFile& out, off_t trackStart) {
    blocks.out = &out;
    blocks.trackStart = trackStart;
    blocks.ok = out.problem == OutputProblem::none;
    for (std::vector<char>& block : blocks.bytes)
        block.resize(blockBytes + noteRoom * (noteListSize + 1));
    try {
        blocks.writer = std::thread(writeBlocks, std::ref(blocks));
    } catch (const std::system_error&) {
        // Written as the blocks fill.
    }
    return blocks.bytes[0].data();
}

// Writes the last bytes, up to end, and waits until every block is written.
void finishBlocks(TrackBlocks& blocks, const char* end) {
    handOver(blocks, end);
    if (blocks.writer.joinable()) {
        blocks.sizes[blocks.filling] = endOfTrack;
        blocks.filled.release();
        blocks.writer.join();
    }
}

// A note's events through midi_file's writer after the track's last tick, when a delta is longer
// than a quantity holds; gives where the next byte goes.
[[gnu::noinline]] char* writeFarNote(TrackBlocks& blocks, char* at, uint64_t lastTick, uint64_t on,
                                     uint64_t off, uint8_t key) {
    MidiTrackWriter events;
    events.lastTick = lastTick;
    writeEvent(events, on, {noteOn, key, onVelocity});
    writeEvent(events, off, {noteOff, key, offVelocity});
    return putBytes(blocks, at, events.bytes);
}

void storeWord(char* at, uint64_t word) {
    static_assert(std::endian::native == std::endian::little, "the bytes are stored lowest first");
    std::memcpy(at, &word, sizeof word);
}

// What writing notes changes.
struct TrackState {
    MidiTickCounter now;
    uint64_t lastTick = 0;
    char* at = nullptr;  // where the next byte goes in the block
    int32_t next = 1;    // the next note of the note list
};

// A sounding note's two events at the track's time, when the delta before its note-on is below
// length.nearDeltas: each delta and each event stored as a word, the next word over the bytes
// beyond.
[[gnu::always_inline]] inline void storeNote(TrackState& track, const NoteLength& length,
                                             uint8_t key) {
    const uint64_t delta = track.now.tick - track.lastTick;
    const Quantity q = delta < 0x80 ? Quantity{delta, 1} : quantityOf(delta);
    storeWord(track.at, q.bytes);
    track.at += q.size;
    storeWord(track.at, uint64_t{noteOn} | uint64_t{key} << 8 | uint64_t{onVelocity} << 16);
    track.at += 3;
    const uint64_t up = track.now.remainder + length.sound.remainder >= track.now.divisor ? 1 : 0;
    storeWord(track.at, length.offDelta + (length.offDeltaUp & (0 - up)));
    track.at += length.offDeltaSize + (length.offDeltaGrows & up);
    storeWord(track.at, uint64_t{noteOff} | uint64_t{key} << 8 | uint64_t{offVelocity} << 16);
    track.at += 3;
    track.lastTick = track.now.tick + length.sound.ticks + up;
}

// Writes the notes from track.next up to count while each has a length of the table and a kind
// of pitch and, when it sounds a key, takes time and follows the last event closely enough;
// stops at the first other one, which writeOtherNote writes. Nothing here calls a function, so
// nothing need leave the registers.
[[gnu::noinline]] void writePlainNotes(TrackState& state, const PassTables& tables, int32_t count) {
    // A copy whose address nothing takes: it stays in registers while the bytes are stored.
    TrackState track = state;
    for (; track.next <= count; ++track.next) {
        const BufferNote note = bufferNoteOf(track.next);
        const std::size_t lengthKind = lengthKindOf(note);
        if (lengthKind >= tabledLengths)
            break;
        const int pitchKind = noteKindOf(note);
        if (pitchKind < 0)
            break;
        const NoteLength& length = tables.lengths[lengthKind];
        // The key first, so that a rest goes by on it; a note that takes no time has no near
        // deltas.
        if (const int key = tables.keys[static_cast<std::size_t>(pitchKind)]; key >= 0) {
            if (track.now.tick - track.lastTick >= length.nearDeltas)
                break;
            storeNote(track, length, static_cast<uint8_t>(key));
        }
        advanceTicks(track.now, length.span);
    }
    state = track;
}

// The note at track.next, of any length and pitch: one the tables lack is worked out here, one
// after a silence longer than a delta holds is written by midi_file's writer.
[[gnu::noinline]] void writeOtherNote(TrackState& track, const PassTables& tables,
                                      TrackBlocks& blocks) {
    const BufferNote note = bufferNoteOf(track.next++);
    const std::size_t lengthKind = lengthKindOf(note);
    const NoteLength length = lengthKind < tabledLengths
                                  ? tables.lengths[lengthKind]
                                  : noteLengthOf(tables.start, tables.tempo, tables.soundTime,
                                                 note.length, note.dot == 1);
    if (length.sounds) {
        const int pitchKind = noteKindOf(note);
        const int key = pitchKind >= 0 ? tables.keys[static_cast<std::size_t>(pitchKind)]
                                       : keyOfNote(note, tables.bend);
        if (key >= 0) {
            const auto k = static_cast<uint8_t>(key);
            if (track.now.tick - track.lastTick < length.nearDeltas) {
                storeNote(track, length, k);
            } else {
                const uint64_t off = midiTickAfter(track.now, length.sound);
                track.at = writeFarNote(blocks, track.at, track.lastTick, track.now.tick, off, k);
                track.lastTick = off;
            }
        }
    }
    advanceTicks(track.now, length.span);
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
    const uint32_t microsecondsPerQuarter = midiTempoOf(usedTempo);
    const auto tables = std::make_unique<PassTables>();
    tables->start = midiTickCounter(microsecondsPerQuarter);
    tables->tempo = usedTempo;
    tables->soundTime = settings.soundTime;
    tables->bend = baseBend(settings.baseFrequency);
    makeTables(*tables);

    // The header goes first with a track length of 0; the real one is put in at the end.
    const std::string header = midiHeader(0);
    writeOutput(out, header);
    TrackBlocks blocks;
    char* const trackStart = startBlocks(blocks, out, static_cast<off_t>(header.size()));
    MidiTrackWriter opening;
    writeTempo(opening, 0, microsecondsPerQuarter);
    writeEvent(opening, 0, {0xC0, squareLeadProgram});
    if (const uint16_t value = pitchBendValue(tables->bend); value != 8192)
        writeEvent(opening, 0,
                   {0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)});
    TrackState track{tables->start, 0, nullptr, stream.next - 1};
    track.at = putBytes(blocks, trackStart, opening.bytes);
    // The first note, read to find the tempo, is still in the note list: it is written with the
    // rest of its body.
    while (any && blocks.ok.load(std::memory_order_relaxed)) {
        const int32_t count = std::min(noteCount, noteListSize);
        if (track.at > blockEnd(blocks) - noteRoom * static_cast<std::size_t>(count))
            track.at = handOver(blocks, track.at);
        for (;;) {
            writePlainNotes(track, *tables, count);
            if (track.next > count)
                break;
            writeOtherNote(track, *tables, blocks);
        }
        if (!nextBody(stream))
            break;
        track.next = 1;
    }
    finalTempo = editorState.tempo;
    closeMelody(stream);
    MidiTrackWriter end;
    end.lastTick = track.lastTick;
    writeEndOfTrack(end, track.now.tick);
    finishBlocks(blocks, putBytes(blocks, track.at, end.bytes));
    bool ok = out.problem == OutputProblem::none;
    if (ok && blocks.written > 0xFFFFFFFF) {
        reason = out.name + ": the melody is too long for one MIDI track";
        ok = false;
    }
    if (ok) {
        writeOutputAt(out, midiHeader(static_cast<uint32_t>(blocks.written)), 0);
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
