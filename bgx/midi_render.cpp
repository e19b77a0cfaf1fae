// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/midi_render.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <semaphore>
#include <system_error>
#include <thread>
#include <vector>

#include "bgx/melody_pieces.h"
#include "bgx/midi_file.h"
#include "editor/editor_state.h"
#include "music/playback.h"

namespace {

// The track's bytes are written out in blocks of this size.
constexpr std::size_t blockBytes = 256 * 1024;
// A note's two events take at most 14 bytes, and the words of 8 they are stored in reach 5 past
// them: a run of notes is written when the block has this room for each.
constexpr std::size_t noteRoom = 16;
// Notes are written in runs of at most this many, each when the block has room for all of them.
constexpr std::size_t notesARun = 1024;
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

// The track's bytes gathered in a block, written out when it fills.
struct TrackBlock {
    OutputFile* out = nullptr;  // none: the bytes are only counted
    bool positioned = false;    // written at at, beside other writers of the same file
    std::vector<char> bytes = std::vector<char>(blockBytes + noteRoom * notesARun);
    off_t at = 0;          // where the block's bytes go in the file
    uint64_t written = 0;  // the track's bytes written out
};

// Writes the block's bytes up to end; gives the block's start, where the next byte goes.
[[gnu::noinline]] char* flushBlock(TrackBlock& block, const char* end) {
    char* start = block.bytes.data();
    const auto size = static_cast<std::size_t>(end - start);
    block.written += size;
    if (block.out == nullptr)
        return start;
    OutputFile& out = *block.out;
    if (block.positioned)
        writeOutputAt(out, std::string_view(start, size), block.at);
    else
        writeOutput(out, std::string_view(start, size));
    // A file that takes a name is synced when it is closed: its blocks set out for the disk now,
    // beside the writing, and leave the sync little to wait for. Standard output's file, only
    // copied, need not go there.
    if (!out.toStandardOutput)
        ::sync_file_range(out.fd, block.at, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
    block.at += static_cast<off_t>(size);
    return start;
}

// The end of the block; only a run of notes goes beyond it, into its room.
const char* blockEnd(const TrackBlock& block) {
    return block.bytes.data() + blockBytes;
}

char* putBytes(TrackBlock& block, char* at, std::string_view bytes) {
    for (;;) {
        const std::size_t n =
            std::min(static_cast<std::size_t>(blockEnd(block) - at), bytes.size());
        std::memcpy(at, bytes.data(), n);
        at += n;
        bytes.remove_prefix(n);
        if (bytes.empty())
            return at;
        at = flushBlock(block, at);
    }
}

// A note's events through midi_file's writer after the track's last tick, when a delta is longer
// than a quantity holds; gives where the next byte goes.
[[gnu::noinline]] char* writeFarNote(TrackBlock& block, char* at, uint64_t lastTick, uint64_t on,
                                     uint64_t off, uint8_t key) {
    MidiTrackWriter events;
    events.lastTick = lastTick;
    writeEvent(events, on, {noteOn, key, onVelocity});
    writeEvent(events, off, {noteOff, key, offVelocity});
    return putBytes(block, at, events.bytes);
}

void storeWord(char* at, uint64_t word) {
    static_assert(std::endian::native == std::endian::little, "the bytes are stored lowest first");
    std::memcpy(at, &word, sizeof word);
}

// What writing notes changes.
struct TrackState {
    MidiTickCounter now;
    uint64_t lastTick = 0;
    char* at = nullptr;    // where the next byte goes in the block
    std::size_t next = 0;  // the next note of the run being written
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

// Writes notes from track.next up to end while each has a length of the table and a kind of
// pitch and, when it sounds a key, takes time and follows the last event closely enough; stops
// at the first other one, which writeOtherNote writes. Nothing here calls a function, so nothing
// need leave the registers.
[[gnu::noinline]] void writePlainNotes(TrackState& state, const PassTables& tables,
                                       const BufferNote* notes, std::size_t end) {
    // A copy whose address nothing takes: it stays in registers while the bytes are stored.
    TrackState track = state;
    for (; track.next < end; ++track.next) {
        const BufferNote note = notes[track.next];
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

NoteLength lengthOfNote(const PassTables& tables, const BufferNote& note) {
    const std::size_t kind = lengthKindOf(note);
    return kind < tabledLengths ? tables.lengths[kind]
                                : noteLengthOf(tables.start, tables.tempo, tables.soundTime,
                                               note.length, note.dot == 1);
}

int keyOf(const PassTables& tables, const BufferNote& note) {
    const int kind = noteKindOf(note);
    return kind >= 0 ? tables.keys[static_cast<std::size_t>(kind)] : keyOfNote(note, tables.bend);
}

// The note at track.next, of any length and pitch: one the tables lack is worked out here, one
// after a silence longer than a delta holds is written by midi_file's writer.
[[gnu::noinline]] void writeOtherNote(TrackState& track, const PassTables& tables,
                                      const BufferNote& note, TrackBlock& block) {
    ++track.next;
    const NoteLength length = lengthOfNote(tables, note);
    if (length.sounds) {
        if (const int key = keyOf(tables, note); key >= 0) {
            const auto k = static_cast<uint8_t>(key);
            if (track.now.tick - track.lastTick < length.nearDeltas) {
                storeNote(track, length, k);
            } else {
                const uint64_t off = midiTickAfter(track.now, length.sound);
                track.at = writeFarNote(block, track.at, track.lastTick, track.now.tick, off, k);
                track.lastTick = off;
            }
        }
    }
    advanceTicks(track.now, length.span);
}

// The writing of the track's events, from the opening events to the end of the track.
struct TrackWriter {
    const PassTables* tables = nullptr;
    TrackBlock block;
    TrackState track;
};

void writeNotes(TrackWriter& writer, const BufferNote* notes, std::size_t count) {
    TrackState& track = writer.track;
    for (std::size_t from = 0; from < count; from += notesARun) {
        const std::size_t end = std::min(count, from + notesARun);
        if (track.at > blockEnd(writer.block) - noteRoom * (end - from))
            track.at = flushBlock(writer.block, track.at);
        track.next = from;
        for (;;) {
            writePlainNotes(track, *writer.tables, notes, end);
            if (track.next >= end)
                break;
            writeOtherNote(track, *writer.tables, notes[track.next], writer.block);
        }
    }
}

// The melody's notes gathered in batches, which a thread of their own turns into the track's
// events and writes out while the next ones are read: the writing runs beside the reading.
constexpr std::size_t batchNotes = 16 * 1024;
constexpr std::size_t batchCount = 4;
constexpr std::size_t endOfNotes = SIZE_MAX;  // a batch's size that ends the thread
struct NoteBatches {
    std::array<std::vector<BufferNote>, batchCount> notes;
    std::array<std::size_t, batchCount> sizes{};
    std::size_t filling = 0;  // the batch being filled; the thread writes those before it
    std::counting_semaphore<batchCount> free{batchCount - 1};
    std::counting_semaphore<batchCount> filled{0};
    std::atomic<bool> ok{true};  // false once a write failed
    // None when no thread could be made: each batch is then written when it is full.
    std::thread thread;
};

void writeBatches(NoteBatches& batches, TrackWriter& writer) {
    for (std::size_t next = 0;; next = (next + 1) % batchCount) {
        batches.filled.acquire();
        const std::size_t size = batches.sizes[next];
        if (size == endOfNotes)
            return;
        writeNotes(writer, batches.notes[next].data(), size);
        if (writer.block.out->problem != OutputProblem::none)
            batches.ok.store(false, std::memory_order_relaxed);
        batches.free.release();
    }
}

// Hands the batch being filled to be written, and takes the next one.
[[gnu::noinline]] void handOver(NoteBatches& batches, TrackWriter& writer) {
    std::size_t& size = batches.sizes[batches.filling];
    if (!batches.thread.joinable()) {
        writeNotes(writer, batches.notes[batches.filling].data(), size);
        batches.ok = writer.block.out->problem == OutputProblem::none;
        size = 0;
        return;
    }
    batches.filled.release();
    batches.filling = (batches.filling + 1) % batchCount;
    batches.free.acquire();
    batches.sizes[batches.filling] = 0;
}

// Adds notes from..count of the note list to the batch being filled.
void addNotes(NoteBatches& batches, TrackWriter& writer, int32_t from, int32_t count) {
    if (count < from)
        return;
    const auto n = static_cast<std::size_t>(count - from + 1);
    if (batches.sizes[batches.filling] + n > batchNotes)
        handOver(batches, writer);
    std::size_t& size = batches.sizes[batches.filling];
    BufferNote* to = batches.notes[batches.filling].data() + size;
    for (int32_t next = from; next <= count; ++next) *to++ = bufferNoteOf(next);
    size += n;
}

void startBatches(NoteBatches& batches, TrackWriter& writer) {
    for (std::vector<BufferNote>& batch : batches.notes) batch.resize(batchNotes);
    try {
        batches.thread = std::thread(writeBatches, std::ref(batches), std::ref(writer));
    } catch (const std::system_error&) {
        // Written as the batches fill.
    }
}

// Writes the last notes and waits until all are written.
void finishBatches(NoteBatches& batches, TrackWriter& writer) {
    handOver(batches, writer);
    if (batches.thread.joinable()) {
        batches.sizes[batches.filling] = endOfNotes;
        batches.filled.release();
        batches.thread.join();
    }
}

// A pass over a large file written in pieces at once, each by a forked writer of its own, in
// three readings of its piece. The first gives the time the piece's notes take; once the main
// writer knows from them the time at each piece's start, the second gives the bytes the piece
// comes to; once it knows from those where each piece's bytes go, the third writes them there.
// Between the steps the main writer checks that each piece was read from the state the one
// before it ends in; where one was not, it stops them all and the pass is written as one.
enum class PieceStep : int32_t { none, timed, counted, written, failed = -1 };

struct MidiPiece {
    // What the piece's writer has done, and how far the main writer lets it go (failed: stop).
    std::atomic<int32_t> done{static_cast<int32_t>(PieceStep::none)};
    std::atomic<int32_t> go{static_cast<int32_t>(PieceStep::none)};
    // Of the first reading.
    MmlReadingState start;  // the tempo aside
    MmlReadingState end;
    bool ended = false;         // the file ends in the piece
    bool pendingAtEnd = false;  // a phrase is open at its end
    MidiTickStep span;          // the time its notes take
    // For the second: the time at its start. Of it: its bytes, its first note-on's delta taken
    // as 0, the tick of that note-on and the last note-off's, when a note sounds a key.
    MidiTickCounter at;
    uint64_t bytes = 0;
    bool sounds = false;
    uint64_t firstOn = 0;
    uint64_t lastTick = 0;
    // For the third: the track's last tick before the piece and where its bytes go. Of it: the
    // bytes written, and the errno of a failure.
    uint64_t lastTickBefore = 0;
    off_t offset = 0;
    uint64_t written = 0;
    int error = 0;
};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the steps are told between processes");

// Futexes on memory the processes share: a step told wakes who waits for it.
void tell(std::atomic<int32_t>& word, PieceStep step) {
    word.store(static_cast<int32_t>(step), std::memory_order_release);
    ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr,
              0);
}

// Waits until word has reached step or failed, for at most about a millisecond; gives it.
int32_t awaitBriefly(std::atomic<int32_t>& word, PieceStep step) {
    const int32_t now = word.load(std::memory_order_acquire);
    if (now >= static_cast<int32_t>(step) || now < 0)
        return now;
    const timespec brief{0, 1000 * 1000};
    ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAIT, now, &brief, nullptr, 0);
    return word.load(std::memory_order_acquire);
}

bool reached(int32_t value, PieceStep step) {
    return value >= static_cast<int32_t>(step);
}

bool soundsKey(const PassTables& tables, const BufferNote& note) {
    return lengthOfNote(tables, note).sounds && keyOf(tables, note) >= 0;
}

// The notes of the body just read.
std::size_t bodyNotes(std::array<BufferNote, noteListSize>& notes) {
    const auto count = static_cast<std::size_t>(std::min(noteCount, noteListSize));
    for (std::size_t k = 0; k < count; ++k) notes[k] = bufferNoteOf(static_cast<int32_t>(k + 1));
    return count;
}

// A piece's notes as its first reading found them, each as its length's kind and its pitch's,
// while they are of tabled kinds and this many at most; else the piece is read again.
constexpr std::size_t keptNotesMost = std::size_t{1} << 20;
struct KeptNotes {
    std::vector<uint32_t> notes;
    bool whole = true;
};

void keepNote(KeptNotes& kept, const BufferNote& note) {
    const std::size_t length = lengthKindOf(note);
    const int pitch = noteKindOf(note);
    kept.whole =
        kept.whole && length < tabledLengths && pitch >= 0 && kept.notes.size() < keptNotesMost;
    if (kept.whole)
        kept.notes.push_back(static_cast<uint32_t>(length) << 16 | static_cast<uint32_t>(pitch));
    else if (!kept.notes.empty())
        kept.notes = {};
}

BufferNote keptNote(uint32_t kept) {
    BufferNote note = noteOfKind(kept & 0xFFFF);
    note.length = static_cast<int16_t>(kept >> 17);
    note.dot = static_cast<int16_t>(kept >> 16 & 1);
    return note;
}

// Gives the piece's notes to take a batch at a time, from those kept or read again from the
// state its first reading started from.
template <class Take>
void takeNotesAgain(MelodyStream& stream, const MidiPiece& piece, const KeptNotes& kept,
                    uint64_t start, uint64_t end, Take take) {
    std::array<BufferNote, noteListSize> batch;
    if (kept.whole) {
        for (std::size_t from = 0; from < kept.notes.size(); from += batch.size()) {
            const std::size_t count = std::min(batch.size(), kept.notes.size() - from);
            for (std::size_t k = 0; k < count; ++k) batch[k] = keptNote(kept.notes[from + k]);
            take(batch.data(), count);
        }
        return;
    }
    seekLineReader(stream.lines, start);
    stream.scan = PhraseScan{};
    putReading(piece.start);
    stream.stopped = false;
    stream.stopAt = end;
    while (nextBody(stream)) take(batch.data(), bodyNotes(batch));
}

// Waits until the main writer lets the piece go on to step; false when it stops it.
bool allowed(MidiPiece& piece, PieceStep step) {
    for (;;) {
        const int32_t go = awaitBriefly(piece.go, step);
        if (go < 0)
            return false;
        if (reached(go, step))
            return true;
    }
}

// The piece's writer: each step as the main writer lets it.
void writeMidiPiece(MelodyStream& stream, const PassTables& tables, OutputFile& out,
                    const MelodyPiece& place, uint64_t end, MidiPiece& piece) {
    if (!readLead(stream, place))
        return tell(piece.done, PieceStep::failed);
    piece.start = mmlReading;
    forgetTempo();
    stream.stopAt = end;
    MidiTickCounter time{tables.start.divisor, 0, 0};
    KeptNotes kept;
    while (nextBody(stream))
        for (int32_t k = 1; k <= std::min(noteCount, noteListSize); ++k) {
            const BufferNote note = bufferNoteOf(k);
            advanceTicks(time, lengthOfNote(tables, note).span);
            keepNote(kept, note);
        }
    piece.end = mmlReading;
    piece.ended = !stream.stopped;
    piece.pendingAtEnd = stream.scan.pending;
    piece.span = {time.tick, time.remainder};
    tell(piece.done, PieceStep::timed);
    if (!allowed(piece, PieceStep::counted))
        return;

    TrackWriter counter;
    counter.tables = &tables;
    counter.track = TrackState{piece.at, 0, counter.block.bytes.data(), 0};
    takeNotesAgain(stream, piece, kept, place.start, end,
                   [&](const BufferNote* notes, std::size_t count) {
                       std::size_t k = 0;
                       // Up to the first note that sounds only time goes by; its note-on is
                       // counted at a delta of 0, put right when the last note-off before the
                       // piece is known.
                       for (; !piece.sounds && k < count; ++k) {
                           if (soundsKey(tables, notes[k])) {
                               piece.sounds = true;
                               piece.firstOn = counter.track.now.tick;
                               counter.track.lastTick = piece.firstOn;
                               break;
                           }
                           advanceTicks(counter.track.now, lengthOfNote(tables, notes[k]).span);
                       }
                       writeNotes(counter, notes + k, count - k);
                   });
    piece.bytes = counter.block.written +
                  static_cast<uint64_t>(counter.track.at - counter.block.bytes.data());
    piece.lastTick = counter.track.lastTick;
    tell(piece.done, PieceStep::counted);
    if (!allowed(piece, PieceStep::written))
        return;

    TrackWriter writer;
    writer.tables = &tables;
    writer.block.out = &out;
    writer.block.positioned = true;
    writer.block.at = piece.offset;
    writer.track = TrackState{piece.at, piece.lastTickBefore, writer.block.bytes.data(), 0};
    takeNotesAgain(
        stream, piece, kept, place.start, end,
        [&](const BufferNote* notes, std::size_t count) { writeNotes(writer, notes, count); });
    flushBlock(writer.block, writer.track.at);
    piece.written = writer.block.written;
    piece.error = out.problem == OutputProblem::none ? 0 : out.error != 0 ? out.error : EIO;
    tell(piece.done, PieceStep::written);
}

struct MidiPieces {
    std::vector<MelodyPiece> places;  // the first piece's too, from the file's start
    MidiPiece* pieces = nullptr;
    std::vector<pid_t> writers;
};

// Waits until the writers of the pieces before count have done step; false when one failed or
// is gone.
bool awaitPieces(MidiPieces& p, std::size_t count, PieceStep step) {
    for (std::size_t j = 0; j < count; ++j)
        for (;;) {
            const int32_t done = awaitBriefly(p.pieces[j].done, step);
            if (reached(done, step))
                break;
            int status = 0;
            if (done < 0 || p.writers[j] <= 0)
                return false;
            // A writer that ended may have told its last step just before.
            if (::waitpid(p.writers[j], &status, WNOHANG) == p.writers[j]) {
                p.writers[j] = -1;
                if (!reached(p.pieces[j].done.load(), step))
                    return false;
                break;
            }
        }
    return true;
}

// Lets the pieces before count go on to step and stops the rest.
void orderPieces(MidiPieces& p, std::size_t count, PieceStep step) {
    for (std::size_t j = 0; j < p.places.size(); ++j)
        tell(p.pieces[j].go, j < count ? step : PieceStep::failed);
}

void endPieces(MidiPieces& p) {
    orderPieces(p, 0, PieceStep::failed);
    for (const pid_t writer : p.writers)
        if (writer > 0)
            reapPieceProcess(writer);
}

// How many pieces, from the first, form the file: false when one was not read from the state the
// one before it ends in. Follows the tempo to the end.
bool chainPieces(const MidiPieces& p, std::size_t& count, uint16_t& finalTempo) {
    MmlReadingState now = p.pieces[0].start;
    for (count = 0; count < p.places.size(); ++count) {
        const MidiPiece& piece = p.pieces[count];
        if (count > 0) {
            const MidiPiece& before = p.pieces[count - 1];
            if (before.ended)
                break;
            if (before.pendingAtEnd || !sameReading(piece.start, now))
                return false;
        }
        now = readingAfter(now, piece.end);
    }
    finalTempo = static_cast<uint16_t>(now.loadTempo);
    return true;
}

enum class PiecesOutcome { notTried, written, failed };

// Writes the pass's notes in pieces at first, after the header and the opening events; gives the
// track's state after them and their bytes. The stream is read by the pieces' writers from the
// reading state opened, which is given.
PiecesOutcome writeInPieces(MelodyStream& stream, const MmlReadingState& opened,
                            const PassTables& tables, OutputFile& out, off_t first,
                            TrackState& track, uint64_t& trackBytes, uint16_t& finalTempo) {
    melodyPiecesTaken = 0;
    MidiPieces p;
    p.places = cutMelodyIntoPieces(stream.lines.fd);
    if (p.places.empty())
        return PiecesOutcome::notTried;
    p.places.insert(p.places.begin(), MelodyPiece{});
    const std::size_t bytes = sizeof(MidiPiece) * p.places.size();
    void* const shared =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return PiecesOutcome::notTried;
    p.pieces = static_cast<MidiPiece*>(shared);
    const pid_t main = ::getpid();
    for (std::size_t j = 0; j < p.places.size(); ++j) {
        std::construct_at(p.pieces + j);
        const pid_t writer = ::fork();
        if (writer == 0) {
            // A writer waits for the main one: it ends with it, also when that ended first.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != main)
                ::_exit(0);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
            stream.scan = PhraseScan{};
            putReading(opened);
            writeMidiPiece(stream, tables, out, p.places[j], pieceEnd(p.places, j), p.pieces[j]);
            ::_exit(0);
        }
        p.writers.push_back(writer);
    }
    std::size_t count = 0;
    PiecesOutcome outcome = PiecesOutcome::notTried;
    if (awaitPieces(p, p.places.size(), PieceStep::timed) && chainPieces(p, count, finalTempo)) {
        MidiTickCounter at = tables.start;
        for (std::size_t j = 0; j < count; ++j) {
            p.pieces[j].at = at;
            advanceTicks(at, p.pieces[j].span);
        }
        orderPieces(p, count, PieceStep::counted);
        bool near = awaitPieces(p, count, PieceStep::counted);
        // Each piece's first note-on after the last note-off before it, near enough for a delta.
        uint64_t lastTick = track.lastTick;
        off_t offset = first;
        for (std::size_t j = 0; near && j < count; ++j) {
            MidiPiece& piece = p.pieces[j];
            piece.lastTickBefore = lastTick;
            piece.offset = offset;
            uint64_t size = piece.bytes;
            if (piece.sounds) {
                const uint64_t delta = piece.firstOn - lastTick;
                near = delta <= maxDelta;
                size += quantityOf(delta).size - 1;
                lastTick = piece.lastTick;
            }
            offset += static_cast<off_t>(size);
        }
        if (near) {
            orderPieces(p, count, PieceStep::written);
            outcome = awaitPieces(p, count, PieceStep::written) ? PiecesOutcome::written
                                                                : PiecesOutcome::failed;
            for (std::size_t j = 0; j < count && outcome == PiecesOutcome::written; ++j) {
                const MidiPiece& piece = p.pieces[j];
                const off_t end = j + 1 < count ? p.pieces[j + 1].offset : offset;
                if (piece.error != 0 || static_cast<off_t>(piece.written) != end - piece.offset) {
                    failOutput(out, piece.error != 0 ? piece.error : EIO);
                    outcome = PiecesOutcome::failed;
                }
            }
            track.now = at;
            track.lastTick = lastTick;
            trackBytes = static_cast<uint64_t>(offset - first);
            melodyPiecesTaken = count;
        }
    }
    endPieces(p);
    ::munmap(shared, bytes);
    return outcome;
}

// Puts the track's length in the header, with the opening bytes after it when they are not yet
// written.
bool finishTrack(OutputFile& out, std::string_view opening, uint64_t trackBytes,
                 std::string& reason) {
    if (out.problem != OutputProblem::none)
        return false;
    if (trackBytes > 0xFFFFFFFF) {
        reason = out.name + ": the melody is too long for one MIDI track";
        return false;
    }
    writeOutputAt(out, midiHeader(static_cast<uint32_t>(trackBytes)) + std::string(opening), 0);
    return out.problem == OutputProblem::none;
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
    const MmlReadingState opened = mmlReading;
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

    MidiTrackWriter opening;
    writeTempo(opening, 0, microsecondsPerQuarter);
    writeEvent(opening, 0, {0xC0, squareLeadProgram});
    if (const uint16_t value = pitchBendValue(tables->bend); value != 8192)
        writeEvent(opening, 0,
                   {0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)});
    const std::string header = midiHeader(0);
    TrackWriter writer;
    writer.tables = tables.get();
    writer.block.out = &out;
    writer.track = TrackState{tables->start, 0, writer.block.bytes.data(), 0};
    const auto notesAt = static_cast<off_t>(header.size() + opening.bytes.size());
    uint64_t pieceBytes = 0;
    const PiecesOutcome pieces = any ? writeInPieces(stream, opened, *tables, out, notesAt,
                                                     writer.track, pieceBytes, finalTempo)
                                     : PiecesOutcome::notTried;
    if (pieces == PiecesOutcome::failed) {
        closeMelody(stream);
        return false;
    }
    if (pieces == PiecesOutcome::written) {
        closeMelody(stream);
        MidiTrackWriter end;
        end.lastTick = writer.track.lastTick;
        writeEndOfTrack(end, writer.track.now.tick);
        writeOutputAt(out, end.bytes, notesAt + static_cast<off_t>(pieceBytes));
        return finishTrack(out, opening.bytes, opening.bytes.size() + pieceBytes + end.bytes.size(),
                           reason);
    }

    // The header goes first with a track length of 0; the real one is put in at the end.
    writeOutput(out, header);
    writer.block.at = static_cast<off_t>(header.size());
    writer.track.at = putBytes(writer.block, writer.track.at, opening.bytes);

    // The first note, read to find the tempo, is still in the note list: it is taken with the
    // rest of its body.
    const auto batches = std::make_unique<NoteBatches>();
    batches->ok = out.problem == OutputProblem::none;
    startBatches(*batches, writer);
    for (int32_t from = stream.next - 1; any && batches->ok.load(std::memory_order_relaxed);
         from = 1) {
        addNotes(*batches, writer, from, std::min(noteCount, noteListSize));
        if (!nextBody(stream))
            break;
    }
    finishBatches(*batches, writer);
    finalTempo = editorState.tempo;
    closeMelody(stream);
    MidiTrackWriter end;
    end.lastTick = writer.track.lastTick;
    writeEndOfTrack(end, writer.track.now.tick);
    flushBlock(writer.block, putBytes(writer.block, writer.track.at, end.bytes));
    return finishTrack(out, {}, writer.block.written, reason);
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
