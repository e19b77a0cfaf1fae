// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The input of the converter, read in large blocks and handed out one text line at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "relpitch/background.h"
#include "relpitch/pieces.h"
#include "relpitch/relpitch.h"

// Large reads keep the system calls few; lines are handed out from the block where they lie. This
// is the largest block too; tests read in small ones, so that lines meet a block's end in every
// way.
inline constexpr std::size_t defaultBlockSize = std::size_t{1} << 20;
// Every line handed out is followed by a piece of readable bytes, so that it can be read in whole
// pieces (convertInto does).
inline constexpr std::size_t lineSlack = pieceSize;

// The blocks read ahead, and the one lines are handed out from.
inline constexpr std::size_t readBlocks = backgroundJobs;

struct BlockLineReader {
    int fd = -1;
    std::size_t blockSize = defaultBlockSize;
    // Each block is read into its first blockSize bytes: lines are handed out from the current one
    // while the next ones are read into the others in the background. Held in the record rather
    // than behind a pointer, the blocks have no address to load again after each byte the line
    // loop stores, which keeps it fast.
    std::array<std::array<char, defaultBlockSize + lineSlack>, readBlocks> blocks{};
    std::size_t current = 0;  // the block lines are handed out from
    std::size_t next = 0;     // first byte of the current block not yet handed out
    std::size_t filled = 0;
    std::size_t markAt = 0;  // the first Ctrl-Z byte in the block, filled when there is none
    // A line that runs over the end of the block, put together: its first 256 bytes (a CR may
    // follow the 255 kept), or one that had to be kept while the block was refilled.
    std::array<char, melodyLineBytes + 1 + lineSlack> pieced{};
    std::size_t piecedSize = 0;
    bool ended = false;  // the end of the file or a Ctrl-Z byte was reached
    int error = 0;       // errno of a failed read, 0 when none
    // The reads: read n goes into block n % readBlocks and gives its bytes (-1 with error on a
    // failure) and where its first Ctrl-Z byte is. Once one has met the end of the file, an error
    // or a Ctrl-Z, the later ones read nothing.
    struct Read {
        long bytes = 0;
        int error = 0;
        std::size_t markAt = 0;
    };
    std::array<Read, readBlocks> reads{};
    std::array<uint64_t, readBlocks> readJobs{};  // the reader's job for each
    uint64_t asked = 0;                           // reads given to the reader
    uint64_t handedOut = 0;   // the read whose block is the next to hand lines out from
    bool readsEnded = false;  // the reader's own
    Background reader;
};

inline const char* blockBytes(const BlockLineReader& reader) {
    return reader.blocks[reader.current].data();
}

// Starts reading the file open on fd, blockSize bytes at a time (from one to defaultBlockSize).
void startBlockReading(BlockLineReader& reader, int fd, std::size_t blockSize = defaultBlockSize);
// Waits for a read still under way, so that fd may be closed; nextBlockLine does it too when it
// gives false.
void finishBlockReading(BlockLineReader& reader);
// The line without the CR of its CR LF, cut to 255 bytes; lastByte is the last byte of the whole
// line, which may lie beyond the part kept.
inline std::string_view keptLine(std::string_view line, char lastByte) {
    if (!line.empty() && lastByte == '\r')
        line.remove_suffix(1);
    return line.substr(0, melodyLineBytes);
}

// nextBlockLine for a line that does not lie whole in the block with a byte after it.
bool nextLineAtBlockEnd(BlockLineReader& reader, std::string_view& line);

// The next line without its LF or CR LF, cut to 255 bytes (the rest of a longer line is
// skipped); it stays valid until the next call. Like the text files of the melody's home system,
// the first call always gives a line, empty for an empty file, and a line end just before the end
// of the file starts no further line; a Ctrl-Z byte ends the file. False when the file has ended
// or a read failed (error then set). mayHoldColon, found while looking for the line's end, is
// false when the line surely holds no colon, and true when it may (a line read across blocks or
// at the end of the file is taken to hold one).
inline bool nextBlockLine(BlockLineReader& reader, std::string_view& line, bool& mayHoldColon) {
    mayHoldColon = true;
    if (reader.ended || reader.error != 0) {
        finishBlockReading(reader);
        return false;
    }
    // Nearly always the line and the byte after it lie in the block before any Ctrl-Z: the line
    // is handed out where it is, and the next line starts at once unless the Ctrl-Z follows.
    const char* start = blockBytes(reader) + reader.next;
    const std::size_t available = reader.next < reader.markAt ? reader.markAt - reader.next : 0;
    uint32_t colons = 0;
    for (std::size_t i = 0; i < available; i += pieceSize) {
        const Piece bytes = pieceAt(start + i);
        const uint32_t lineFeeds = hitBits(bytes == '\n');
        const uint32_t colonBits = hitBits(bytes == phraseHeader[1]);
        if (lineFeeds == 0) {
            colons |= colonBits;
            continue;
        }
        // Only the bytes before the line end count.
        colons |= colonBits & ((lineFeeds & (0u - lineFeeds)) - 1);
        const std::size_t length = i + firstBit(lineFeeds);
        if (length >= available || reader.next + length + 1 >= reader.filled)
            break;
        line = keptLine(std::string_view(start, length), length > 0 ? start[length - 1] : '\0');
        mayHoldColon = colons != 0;
        reader.next += length + 1;
        reader.ended = reader.next == reader.markAt;
        return true;
    }
    return nextLineAtBlockEnd(reader, line);
}
