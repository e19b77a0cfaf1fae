// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A large melody file read in pieces at once, each piece by a forked reader of its own, with the
// same result as one reading from the start.
//
// A piece starts at a line start. Its reader first reads the text just before it, to learn the
// reading state there (the octave, the length, what "^" repeats), then reads the piece from that
// state. The main reader reads the first piece itself; at each next piece's start it takes the
// piece's result only when its own state there is the one the piece's reader started from and
// nothing is pending between them (no open phrase, nothing told of yet); else it reads the piece
// itself. So a guess that fails costs time, never a different result.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "bgx/melody_stream.h"

// How a file is cut: pieces of at least pieceBytes, at most one for each processor the program
// may run on and at most mostPieces.
struct MelodyPieceSizes {
    uint64_t pieceBytes = uint64_t{1} << 20;
    std::size_t mostPieces = 16;
    // The text read before a piece to learn the state at its start.
    uint64_t leadBytes = 32 * 1024;
};
extern MelodyPieceSizes melodyPieceSizes;

// What a command does with the bodies of a reading, in the main reader and in the pieces'.
// Each reader keeps its own result, of resultBytes (trivially copyable); the pieces' results
// are added to the main one as they are taken.
struct PieceWork {
    std::size_t resultBytes = 0;
    void* result = nullptr;  // the main reader's
    // Deals with the body just read (stream.body), as the command does at each one.
    void (*body)(MelodyStream& stream, void* result) = nullptr;
    // In a piece's reader, after its lead: sets up the command's state for the piece as it would
    // be where pieces are taken, and result as empty.
    void (*startPiece)(void* result) = nullptr;
    // In a piece's reader after each body: true once the piece cannot be taken as read, as it
    // holds what only the whole reading can tell; the reader then stops.
    bool (*pieceLost)() = nullptr;
    // In a piece's reader at its end: puts in result what the piece adds up to; false when its
    // end leaves something pending that the main reader would tell of later.
    bool (*finishPiece)(void* result) = nullptr;
    // In the main reader at a piece's start: whether the command's state lets the piece be taken.
    bool (*canTake)() = nullptr;
    void (*take)(void* result, const void* piece) = nullptr;
};

// The pieces after the first of an opened file: none when it is too small, or no regular file.
struct MelodyPiece {
    uint64_t lead = 0;   // where its reader starts, to learn the state at start
    uint64_t start = 0;  // a line start, the byte before it a LF
};
std::vector<MelodyPiece> cutMelodyIntoPieces(int fd);
// The end of the piece after piece j: the next one's start, or none for the last.
uint64_t pieceEnd(const std::vector<MelodyPiece>& pieces, std::size_t j);

// What the reading carries over a line start outside any phrase is the reading state; the
// editor's tempo is always the load's tempo in 16 bits. A piece is read from an unknown tempo: a
// "T" with a number sets it, and what one without reads is put in when the tempo before the
// piece is known.
inline constexpr int32_t unknownTempo = std::numeric_limits<int32_t>::min();
void forgetTempo();
// Whether a piece read from the state guessed reads as from the state now: the tempo aside.
bool sameReading(const MmlReadingState& guessed, const MmlReadingState& now);
// The state after a piece that ends in end, read from an unknown tempo, given the state before it.
MmlReadingState readingAfter(const MmlReadingState& before, const MmlReadingState& end);
// Puts the state in, and the editor's tempo that goes with it.
void putReading(const MmlReadingState& state);
// In a piece's reader: reads the text before the piece, telling nobody, up to its start; false
// when the file ends first or a phrase is open there, so that the piece cannot be read alone.
bool readLead(MelodyStream& stream, const MelodyPiece& piece);

// Waits for a forked reader or writer to end. What it did counts only once it says so in the
// memory it shares, so its exit status is not needed (nor there, where the program was started
// with SIGCHLD ignored).
void reapPieceProcess(pid_t process);

// Reads every body of the opened stream through work.body, in pieces when the file is large
// enough and there are processors for them. The stream ends as after reading it to its end.
void readInPieces(MelodyStream& stream, const PieceWork& work);
// How many pieces the last reading in pieces took from forked readers or writers.
extern std::size_t melodyPiecesTaken;
