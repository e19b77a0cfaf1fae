// convertLine against the plain form of its rule: replace each command in turn, rebuild the line
// from the text before, the steps and the text after, cut it at 255, and scan on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "relpitch/relpitch.h"

namespace {

std::string convertedByRebuilding(std::string line, int& octave) {
    std::size_t i = 0;
    while (i + 1 < line.size()) {
        if (line[i] != 'O' && line[i] != 'o') {
            ++i;
            continue;
        }
        const char next = line[i + 1];
        const int newOctave = next >= '0' && next <= '9' ? next - '0' : 0;
        const int d = newOctave - octave;
        const std::string steps(static_cast<std::size_t>(d > 0 ? d : -d), d > 0 ? '>' : '<');
        line = line.substr(0, i) + steps + line.substr(i + 2);
        if (line.size() > melodyLineBytes)
            line.resize(melodyLineBytes);
        octave = newOctave;
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the octave in force; the rest is the line as the reader gives it.
    const auto before = static_cast<int16_t>(data[0] % 10);
    std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    if (line.size() > melodyLineBytes)
        line.resize(melodyLineBytes);

    int expectedOctave = before;
    const std::string expected = convertedByRebuilding(line, expectedOctave);
    int16_t octave = before;
    convertLine(line, octave);
    if (line != expected || octave != expectedOctave)
        std::abort();
    // Every command was replaced: an octave letter can only be left as the last byte.
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        if (line[i] == 'O' || line[i] == 'o')
            std::abort();
    return 0;
}
