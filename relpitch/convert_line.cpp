// SPDX-License-Identifier: GPL-2.0-or-later
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "relpitch/pieces.h"
#include "relpitch/relpitch.h"

namespace {

static_assert(convertRoom == melodyLineBytes + pieceSize);

// The first octave letter in the piece, 16 when there is none. "O" and "o" are the only bytes
// that give "o" with the lower-case bit set.
std::size_t firstOctaveLetter(Piece piece) {
    return firstBit(hitBits((piece | 0x20) == 'o'));
}

// Writes a run of 16 steps, of which the caller keeps as many as it needs (9 at most).
void storeSteps(char* to, bool up) {
    const uint64_t steps = (up ? uint64_t{'>'} : uint64_t{'<'}) * 0x0101010101010101u;
    std::memcpy(to, &steps, sizeof steps);
    std::memcpy(to + sizeof steps, &steps, sizeof steps);
}

}  // namespace

// One pass that gives what replacing each command in turn and cutting the line at 255 after
// every replacement gives: the bytes not yet scanned are the input's own, so a cut only moves
// the end of the part still to be scanned. Throughout, the bytes written plus the bytes still to
// scan are at most 255, so no store starts beyond the 255th byte of out.
std::size_t convertInto(std::string_view line, int16_t& currentOctave,
                        std::span<char, convertRoom> out) {
    const char* in = line.data();
    char* to = out.data();
    std::size_t end = std::min(line.size(), melodyLineBytes);
    std::size_t i = 0;  // the next input byte to scan
    std::size_t written = 0;
    int prev = currentOctave;
    for (;;) {
        // A whole piece is stored; only the bytes up to the next octave letter count.
        const Piece bytes = pieceAt(in + i);
        storePiece(to + written, bytes);
        const std::size_t at = firstOctaveLetter(bytes);
        // The piece holds the rest of the line and no command: a letter with no byte after it is
        // no command and stays as it is.
        if (i + std::min(at + 1, pieceSize) >= end)
            break;
        i += at;
        written += at;
        if (at == pieceSize)
            continue;

        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(in[i + 1])) - '0';
        const int octave = digit <= 9 ? static_cast<int>(digit) : 0;
        // Differences beyond 7 (between octave 0 and 8 or 9, or 1 and 9) get their steps too.
        const int d = octave - prev;
        storeSteps(to + written, d > 0);
        written = std::min(written + static_cast<std::size_t>(d > 0 ? d : -d), melodyLineBytes);
        prev = octave;
        i += 2;
        end = std::min(end, i + (melodyLineBytes - written));
    }
    written += end - i;
    currentOctave = static_cast<int16_t>(prev);
    return written;
}

void convertLine(std::string& line, int16_t& currentOctave) {
    // The line followed by zeros, as convertInto reads it in whole pieces.
    std::array<char, convertRoom> in{};
    const std::size_t length = std::min(line.size(), melodyLineBytes);
    std::memcpy(in.data(), line.data(), length);
    std::array<char, convertRoom> out;
    const std::size_t size = convertInto(std::string_view(in.data(), length), currentOctave, out);
    line.assign(out.data(), size);
}
