#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "relpitch/relpitch.h"

namespace {

// "O" and "o" are the only bytes that give "o" with the lower-case bit set.
bool isOctaveLetter(char c) { return (c | 0x20) == 'o'; }

// The first octave letter among eight bytes, tested on all of them at once, or 8 when there is
// none: long runs of notes are passed over eight bytes at a time.
std::size_t firstOctaveLetter(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    constexpr uint64_t ones = 0x0101010101010101u;
    const uint64_t x = (word | (ones * 0x20)) ^ (ones * 'o');
    // The lowest flagged byte is exact; flags above it may be false and are never looked at.
    const uint64_t flags = (x - ones) & ~x & (ones * 0x80);
    if (flags == 0) return 8;
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(flags)) / 8;
    }
}

// The position of the next command from i on, or the end when there is none: a command is an
// octave letter with a byte after it.
std::size_t nextCommand(const char* in, std::size_t i, std::size_t end) {
    while (i + 8 < end) {
        const std::size_t at = firstOctaveLetter(in + i);
        if (at < 8) return i + at;
        i += 8;
    }
    while (i + 1 < end && !isOctaveLetter(in[i])) ++i;
    return i + 1 < end ? i : end;
}

}  // namespace

// One pass that gives what replacing each command in turn and cutting the line at 255 after
// every replacement gives: the bytes not yet scanned are the input's own, so a cut only moves
// the end of the part still to be scanned. Throughout, the bytes written plus the bytes still to
// scan are at most 255.
std::string_view convertedLine(std::string_view line, int16_t& currentOctave,
                               std::array<char, maxLineLength>& out) {
    line = line.substr(0, maxLineLength);
    const char* in = line.data();
    std::size_t end = line.size();
    std::size_t i = nextCommand(in, 0, end);
    if (i == end) return line;

    std::size_t outSize = 0;
    std::size_t copied = 0;  // the input bytes before this one are in out
    int prev = currentOctave;
    while (i < end) {
        std::memcpy(out.data() + outSize, in + copied, i - copied);
        outSize += i - copied;
        const char next = in[i + 1];
        const int octave = next >= '0' && next <= '9' ? next - '0' : 0;
        // Differences beyond 7 (between octave 0 and 8 or 9, or 1 and 9) get their steps too.
        const int d = octave - prev;
        const char step = d > 0 ? '>' : '<';
        for (int k = d > 0 ? d : -d; k > 0 && outSize < out.size(); --k) out[outSize++] = step;
        prev = octave;
        copied = i + 2;
        const std::size_t room = out.size() - outSize;
        if (end - copied > room) end = copied + room;
        i = nextCommand(in, copied, end);
    }
    std::memcpy(out.data() + outSize, in + copied, end - copied);
    outSize += end - copied;
    currentOctave = static_cast<int16_t>(prev);
    return std::string_view(out.data(), outSize);
}

void convertLine(std::string& line, int16_t& currentOctave) {
    std::array<char, maxLineLength> out;
    const std::string_view converted = convertedLine(line, currentOctave, out);
    if (converted.data() != line.data() || converted.size() != line.size()) line.assign(converted);
}
