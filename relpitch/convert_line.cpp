#include <algorithm>
#include <cstdint>
#include <cstring>

#include "relpitch/pieces.h"
#include "relpitch/relpitch.h"

namespace {

static_assert(convertRoom == maxLineLength + pieceSize);

// Runs of more steps than the 9 of the largest difference, stored whole.
constexpr std::string_view upSteps = ">>>>>>>>>>>>>>>>";
constexpr std::string_view downSteps = "<<<<<<<<<<<<<<<<";
static_assert(upSteps.size() == pieceSize && downSteps.size() == pieceSize);

// The first octave letter in the piece, 16 when there is none. "O" and "o" are the only bytes
// that give "o" with the lower-case bit set.
std::size_t firstOctaveLetter(Piece piece) { return firstHit((piece | 0x20) == 'o'); }

}  // namespace

// One pass that gives what replacing each command in turn and cutting the line at 255 after
// every replacement gives: the bytes not yet scanned are the input's own, so a cut only moves
// the end of the part still to be scanned. Throughout, the bytes written plus the bytes still to
// scan are at most 255, so no store starts beyond the 255th byte of out.
std::size_t convertInto(std::string_view line, int16_t& currentOctave, std::span<char, convertRoom> out) {
    line = line.substr(0, maxLineLength);
    const char* in = line.data();
    char* to = out.data();
    std::size_t end = line.size();
    std::size_t i = 0;  // the next input byte to scan
    std::size_t written = 0;
    int prev = currentOctave;
    for (;;) {
        // A whole piece is stored; only the bytes up to the next octave letter count.
        const Piece bytes = pieceAt(in + i);
        storePiece(to + written, bytes);
        const std::size_t run = std::min(firstOctaveLetter(bytes), end - i);
        i += run;
        written += run;
        if (run == pieceSize) continue;
        // A letter with no byte after it is no command and stays as it is.
        if (i + 1 >= end) break;

        const char next = in[i + 1];
        const int octave = next >= '0' && next <= '9' ? next - '0' : 0;
        // Differences beyond 7 (between octave 0 and 8 or 9, or 1 and 9) get their steps too.
        const int d = octave - prev;
        std::memcpy(to + written, (d > 0 ? upSteps : downSteps).data(), pieceSize);
        written += std::min(static_cast<std::size_t>(d > 0 ? d : -d), maxLineLength - written);
        prev = octave;
        i += 2;
        end = std::min(end, i + (maxLineLength - written));
    }
    written += end - i;
    currentOctave = static_cast<int16_t>(prev);
    return written;
}

void convertLine(std::string& line, int16_t& currentOctave) {
    // The line followed by zeros, as convertInto reads it in whole pieces.
    std::array<char, convertRoom> in{};
    const std::size_t length = std::min(line.size(), maxLineLength);
    std::memcpy(in.data(), line.data(), length);
    std::array<char, convertRoom> out;
    const std::size_t size = convertInto(std::string_view(in.data(), length), currentOctave, out);
    line.assign(out.data(), size);
}
