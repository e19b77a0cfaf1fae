#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "relpitch/relpitch.h"

namespace {

// Bytes are copied and searched sixteen at a time.
constexpr std::size_t piece = 16;
static_assert(convertRoom == maxLineLength + piece);

// Runs of more steps than the 9 of the largest difference, stored whole.
constexpr std::string_view upSteps = ">>>>>>>>>>>>>>>>";
constexpr std::string_view downSteps = "<<<<<<<<<<<<<<<<";
static_assert(upSteps.size() == piece && downSteps.size() == piece);

// The first octave letter ("O" or "o") among eight bytes in memory order, tested on all of them at
// once, or 8 when there is none.
std::size_t firstOctaveLetter8(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    constexpr uint64_t ones = 0x0101010101010101u;
    // "O" and "o" are the only bytes that give "o" with the lower-case bit set.
    const uint64_t x = (word | (ones * 0x20)) ^ (ones * 'o');
    // The lowest flagged byte is exact; flags above it may be false and are never looked at.
    const uint64_t flags = (x - ones) & ~x & (ones * 0x80);
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(flags)) / 8;
    }
}

// The same among sixteen bytes, or 16 when there is none.
std::size_t firstOctaveLetter(const char* p) {
    const std::size_t low = firstOctaveLetter8(p);
    return low < 8 ? low : 8 + firstOctaveLetter8(p + 8);
}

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
        std::memcpy(to + written, in + i, piece);
        const std::size_t run = std::min(firstOctaveLetter(in + i), end - i);
        i += run;
        written += run;
        if (run == piece) continue;
        // A letter with no byte after it is no command and stays as it is.
        if (i + 1 >= end) break;

        const char next = in[i + 1];
        const int octave = next >= '0' && next <= '9' ? next - '0' : 0;
        // Differences beyond 7 (between octave 0 and 8 or 9, or 1 and 9) get their steps too.
        const int d = octave - prev;
        std::memcpy(to + written, (d > 0 ? upSteps : downSteps).data(), piece);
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
