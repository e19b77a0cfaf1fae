// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/line_reader.h"

#include <string>
#include <vector>

#include "tests/music/music_fixture.h"

namespace {

using MusicLineReader = MusicFileTest;

// Writes small files with mixed line ends, marks and lengths, and checks the lines that
// MelodyLineReader gives back. Each case opens its file, calls readLine until it returns false,
// then closes the reader. A line keeps at most 255 characters, and the rest of it is dropped.
TEST_F(MusicLineReader, LinesAsDosReadsThem) {
    // The reader fills its buffer 64 KiB at a time; a CR LF may straddle two fills.
    const std::string filler(65535 - 2, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    // With "p:" the filler makes 65535 bytes, so the CR is the last byte of the first fill and the
    // LF the first of the second. The case with a zero byte gives its length, or the string would
    // end there.
    const Case cases[] = {
        {"CR LF, LF, CR", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"empty lines", "\r\n\n\r\r\n", {"", "", "", ""}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"end-of-file mark",
         "a\r\nb\x1A"
         "c\r\nd",
         {"a", "b"}},
        {"mark at a line start", "a\r\n\x1A", {"a"}},
        {"long line cut", std::string(300, 'y') + "\r\nz", {std::string(255, 'y'), "z"}},
        {"CR LF across fills", "p:" + filler + "\r\nq", {"p:" + filler.substr(0, 253), "q"}},
        {"other bytes kept", std::string("\t\0\x81\x40", 4), {std::string("\t\0\x81\x40", 4)}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("L.TXT", c.text);
        MelodyLineReader reader;
        ASSERT_TRUE(openLineReader(reader, "L.TXT"));
        std::vector<std::string> lines;
        std::string line;
        while (readLine(reader, line)) lines.push_back(line);
        closeLineReader(reader);
        EXPECT_EQ(lines, c.lines);
    }
    MelodyLineReader missing;
    EXPECT_FALSE(openLineReader(missing, "NONE.TXT"));
}

}  // namespace
