// SPDX-License-Identifier: GPL-2.0-or-later
// convertLine against the plain form of its rule: replace each command in turn, rebuild the line
// from the text before, the steps and the text after, cut it at 255, and scan on. And the same
// bytes as a whole file through the block reader, in small blocks: its lines are those the plain
// form of the line rule gives, and what it reports about their colons holds.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "music/melody_format.h"
#include "relpitch/block_line_reader.h"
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

// The end-of-file mark ends the file; lines end at LF and at the end of the file, and a CR just
// before a line's end is no part of it; a line counts up to its 255th byte; an empty file is one
// empty line, and a LF just before the end of the file starts no further line.
std::vector<std::string> linesByRule(std::string_view text) {
    text = text.substr(0, text.find(endOfFileMark));
    std::vector<std::string> lines;
    for (;;) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line.substr(0, melodyLineBytes));
        if (end == std::string_view::npos || end + 1 == text.size())
            return lines;
        text.remove_prefix(end + 1);
    }
}

void checkBlockReading(std::string_view text, std::size_t blockSize) {
    const int fd = ::memfd_create("melody", 0);
    if (fd < 0)
        return;
    for (std::string_view rest = text; !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::lseek(fd, 0, SEEK_SET);
    // One reader for all inputs (it holds two whole blocks), started anew for each.
    static const auto reader = std::make_unique<BlockLineReader>();
    startBlockReading(*reader, fd, blockSize);
    const std::vector<std::string> expected = linesByRule(text);
    std::size_t count = 0;
    std::string_view line;
    bool mayHoldColon = true;
    while (nextBlockLine(*reader, line, mayHoldColon)) {
        if (count >= expected.size() || line != expected[count])
            std::abort();
        ++count;
        // The reader may say "perhaps" of any line, but "none" only of a line that holds none.
        if (!mayHoldColon && line.find(':') != std::string_view::npos)
            std::abort();
    }
    ::close(fd);
    if (count != expected.size() || reader->error != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the octave in force and the reader's block size; the rest is the line
    // as the reader gives it, and the file.
    const auto before = static_cast<int16_t>(data[0] % 10);
    const std::size_t blockSize = data[0] / 10 == 25 ? defaultBlockSize : 1 + data[0] / 10;
    checkBlockReading(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                      blockSize);
    std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    if (line.size() > melodyLineBytes)
        line.resize(melodyLineBytes);

    // convertInto may say that a line can close its phrase, but "no" only of one that cannot.
    std::array<char, convertRoom> padded{};
    std::memcpy(padded.data(), line.data(), line.size());
    std::array<char, convertRoom> out{};
    std::array<char, convertRoom> copy{};
    int16_t intoOctave = before;
    const ConvertedLine into =
        convertInto(std::string_view(padded.data(), line.size()), intoOctave, out, copy);
    const std::string_view intoLine(out.data(), into.length);
    if (std::string_view(copy.data(), into.length) != intoLine)
        std::abort();
    if (!into.mayClose && intoLine.find(',') != std::string_view::npos &&
        intoLine.find(';') != std::string_view::npos)
        std::abort();

    int expectedOctave = before;
    const std::string expected = convertedByRebuilding(line, expectedOctave);
    int16_t octave = before;
    convertLine(line, octave);
    if (line != expected || octave != expectedOctave || intoLine != expected ||
        intoOctave != expectedOctave)
        std::abort();
    // Every command was replaced: an octave letter can only be left as the last byte.
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        if (line[i] == 'O' || line[i] == 'o')
            std::abort();
    return 0;
}
