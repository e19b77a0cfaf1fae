// SPDX-License-Identifier: GPL-2.0-or-later
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "relpitch/pieces.h"
#include "relpitch/relpitch.h"

namespace {

static_assert(convertRoom == melodyLineBytes + pieceSize);

// The octave letters in the piece, a bit each. "O" and "o" are the only bytes that give "o"
// with the lower-case bit set.
uint32_t octaveLetterBits(Piece piece) {
    return hitBits((piece | 0x20) == 'o');
}
// The first octave letter in the piece, 16 when there is none.
std::size_t firstOctaveLetter(Piece piece) {
    return firstBit(octaveLetterBits(piece));
}

// The converted line goes to two places at once, the output and the echo: each piece is stored
// in both while it is at hand, rather than read back from the first.
struct Targets {
    char* out;
    char* copy;
};

void storeBoth(Targets to, std::size_t at, Piece piece) {
    storePiece(to.out + at, piece);
    storePiece(to.copy + at, piece);
}

void copyBoth(Targets to, std::size_t at, const char* from, std::size_t size) {
    for (std::size_t i = 0; i < size; i += pieceSize) storeBoth(to, at + i, pieceAt(from + i));
}

// The number of steps from octave prev to octave.
std::size_t stepCount(int prev, int octave) {
    const int d = octave - prev;
    return static_cast<std::size_t>(d > 0 ? d : -d);
}

// The octave a command's second byte gives: a digit its own, any other byte 0.
int octaveOf(char c) {
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
    return digit <= 9 ? static_cast<int>(digit) : 0;
}

// What a command does from each octave (0 to 9) with each second byte, looked up as one entry
// at 256 times the octave before plus the byte: the number of steps (bits 0 to 7), 256 times the
// new octave (bits 8 to 11, the next lookup's start) and the offset of the run of steps in
// stepRuns (bits 16 to 20).
constexpr std::size_t octaves = 10;
constexpr std::array<uint32_t, octaves* 256> commandTable = [] {
    std::array<uint32_t, octaves * 256> table{};
    for (std::size_t prev = 0; prev < octaves; ++prev) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const int octave = byte >= '0' && byte <= '9' ? static_cast<int>(byte - '0') : 0;
            const int d = octave - static_cast<int>(prev);
            table[prev * 256 + byte] = static_cast<uint32_t>(d > 0 ? d : -d) |
                                       static_cast<uint32_t>(octave) << 8 |
                                       (d > 0 ? uint32_t{pieceSize} << 16 : 0);
        }
    }
    return table;
}();
constexpr uint32_t octaveBits = 0xF00;
alignas(pieceSize) constexpr std::array<char, 2 * pieceSize> stepRuns{
    '<', '<', '<', '<', '<', '<', '<', '<', '<', '<', '<', '<', '<', '<', '<', '<',
    '>', '>', '>', '>', '>', '>', '>', '>', '>', '>', '>', '>', '>', '>', '>', '>'};

// The octave letters that start a command, a bit each: those with a byte after them among the
// first end bytes of the line, the first byte in the lowest bit of the first word. And whether
// those bytes may hold a voice separator and a phrase end, found in the same search.
struct CommandLetters {
    std::array<uint64_t, 4> words{};
    bool mayClose = false;
};
static_assert(4 * 64 > melodyLineBytes);

CommandLetters commandLetters(const char* in, std::size_t end) {
    CommandLetters letters;
    if (end == 0)
        return letters;
    // Only the letters are found exactly: bytes beyond the line may give a separator or an end
    // that is none, which only makes the caller look again.
    Piece separators{};
    Piece ends{};
    for (std::size_t i = 0; i < end; i += 64) {
        uint64_t word = 0;
        for (std::size_t k = 0; k < 64 && i + k < end; k += pieceSize) {
            const Piece bytes = pieceAt(in + i + k);
            separators |= bytes == voiceSeparator;
            ends |= bytes == phraseEnd;
            word |= uint64_t{octaveLetterBits(bytes)} << k;
        }
        letters.words[i / 64] = word;
    }
    // The last byte and the bytes beyond it start no command.
    letters.words[(end - 1) / 64] &= (uint64_t{1} << ((end - 1) % 64)) - 1;
    letters.mayClose = hitBits(separators) != 0 && hitBits(ends) != 0;
    return letters;
}

// The conversion from the byte at i on, written bytes of it done, for a line that may be cut: a
// whole piece is stored and the output searched again after every command.
std::size_t convertCutting(const char* in, std::size_t end, std::size_t i, std::size_t written,
                           int prev, int16_t& currentOctave, Targets to) {
    for (;;) {
        // Only the bytes up to the next octave letter count.
        const Piece bytes = pieceAt(in + i);
        storeBoth(to, written, bytes);
        const std::size_t at = firstOctaveLetter(bytes);
        // The piece holds the rest of the line and no command: a letter with no byte after it is
        // no command and stays as it is.
        if (i + std::min(at + 1, pieceSize) >= end)
            break;
        i += at;
        written += at;
        if (at == pieceSize)
            continue;

        const int octave = octaveOf(in[i + 1]);
        // Differences beyond 7 (between octave 0 and 8 or 9, or 1 and 9) get their steps too.
        storeBoth(to, written, pieceAt(stepRuns.data() + (octave > prev ? pieceSize : 0)));
        written = std::min(written + stepCount(prev, octave), melodyLineBytes);
        prev = octave;
        i += 2;
        end = std::min(end, i + (melodyLineBytes - written));
    }
    written += end - i;
    currentOctave = static_cast<int16_t>(prev);
    return written;
}

}  // namespace

// One pass that gives what replacing each command in turn and cutting the line at 255 after
// every replacement gives: the bytes not yet scanned are the input's own, so a cut only moves
// the end of the part still to be scanned. Throughout, the bytes written plus the bytes still to
// scan are at most 255, so no store starts beyond the 255th byte of out.
//
// The commands are found in one search of the line, and the bytes between them copied, until a
// command would make the line longer than 255 bytes: from there on the line is cut as it grows.
ConvertedLine convertInto(std::string_view line, int16_t& currentOctave,
                          std::span<char, convertRoom> out, std::span<char, convertRoom> copy) {
    const char* in = line.data();
    const std::size_t end = std::min(line.size(), melodyLineBytes);
    const CommandLetters letters = commandLetters(in, end);
    const Targets to{out.data(), copy.data()};
    std::size_t i = 0;  // the next input byte to copy
    std::size_t written = 0;
    std::size_t length = end;  // of the line converted so far and the rest as it is
    std::size_t prevAt = static_cast<std::size_t>(currentOctave) * 256;  // in commandTable
    for (std::size_t w = 0; w * 64 < end; ++w) {
        for (uint64_t bits = letters.words[w]; bits != 0; bits &= bits - 1) {
            const std::size_t at = w * 64 + static_cast<unsigned>(std::countr_zero(bits));
            // The byte after a letter is taken with it, even when it is a letter too.
            if (at < i)
                continue;
            const uint32_t command = commandTable[prevAt + static_cast<unsigned char>(in[at + 1])];
            const std::size_t steps = command & 0xFF;
            length = length + steps - 2;
            if (length > melodyLineBytes)
                return {convertCutting(in, end, i, written, static_cast<int>(prevAt / 256),
                                       currentOctave, to),
                        letters.mayClose};
            storeBoth(to, written, pieceAt(in + i));
            if (at - i > pieceSize)
                copyBoth(to, written + pieceSize, in + i + pieceSize, at - i - pieceSize);
            written += at - i;
            storeBoth(to, written, pieceAt(stepRuns.data() + (command >> 16)));
            written += steps;
            prevAt = command & octaveBits;
            i = at + 2;
        }
    }
    copyBoth(to, written, in + i, end - i);
    currentOctave = static_cast<int16_t>(prevAt / 256);
    return {written + end - i, letters.mayClose};
}

void convertLine(std::string& line, int16_t& currentOctave) {
    // The line followed by zeros, as convertInto reads it in whole pieces.
    std::array<char, convertRoom> in{};
    const std::size_t length = std::min(line.size(), melodyLineBytes);
    std::memcpy(in.data(), line.data(), length);
    std::array<char, convertRoom> out;
    const std::size_t size =
        convertInto(std::string_view(in.data(), length), currentOctave, out, out).length;
    line.assign(out.data(), size);
}
