// SPDX-License-Identifier: GPL-2.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "relpitch/block_line_reader.h"
#include "relpitch/output_file.h"
#include "relpitch/pieces.h"
#include "relpitch/relpitch.h"
#include "tests/relpitch/plain_conversion.h"
#include "tests/support/temp_folder.h"

namespace {

struct ConvertCase {
    std::string line;
    int16_t octaveBefore;
    std::string converted;
    int16_t octaveAfter;
};

TEST(RelpitchConvertLine, RewritesOctaveCommands) {
    const std::vector<ConvertCase> cases = {
        {"O5cdeO4c", 4, ">cde<c", 4},
        {"o3c", 4, "<c", 3},
        {"O4c", 4, "c", 4},
        {"l8O6ab", 4, "l8>>ab", 6},
        // Any byte after the letter that is no digit gives octave 0 and is taken with it.
        {"O c", 4, "<<<<c", 0},
        {"Ocd", 4, "<<<<d", 0},
        {"O;", 4, "<<<<", 0},
        {"OO5", 4, "<<<<5", 0},
        // Only one digit is read.
        {"O10", 4, "<<<0", 1},
        // An "O" with nothing after it is no command.
        {"cO", 4, "cO", 4},
        {"O", 4, "O", 4},
        {"", 4, "", 4},
        {"c;O5", 4, "c;>", 5},
        {"cdefgab", 7, "cdefgab", 7},
        // Differences beyond 7 get all their steps.
        {"O0O9c", 4, "<<<<>>>>>>>>>c", 9},
        {"O0", 9, "<<<<<<<<<", 0},
        {"o9O1", 1, ">>>>>>>><<<<<<<<", 1},
    };
    for (const auto& c : cases) {
        std::string line = c.line;
        int16_t octave = c.octaveBefore;
        convertLine(line, octave);
        EXPECT_EQ(line, c.converted) << "line " << c.line;
        EXPECT_EQ(octave, c.octaveAfter) << "line " << c.line;
    }
}

TEST(RelpitchConvertLine, CutsAGrowingLineAt255AndTakesNoOctaveFromTheCutText) {
    // O8 from 4 writes four steps for two bytes, so the last two bytes fall off: here the O2.
    std::string line = "O8" + std::string(251, 'c') + "O2";
    ASSERT_EQ(line.size(), melodyLineBytes);
    int16_t octave = 4;
    convertLine(line, octave);
    EXPECT_EQ(line, ">>>>" + std::string(251, 'c'));
    EXPECT_EQ(octave, 8);

    // A line that shrinks is not cut, and commands near its end still count.
    std::string shrinking = std::string(250, 'c') + "O4O5c";
    octave = 4;
    convertLine(shrinking, octave);
    EXPECT_EQ(shrinking, std::string(250, 'c') + ">c");
    EXPECT_EQ(octave, 5);
}

TEST(RelpitchConvertLine, StepsAtTheLimitAreCutWhileLaterCommandsStillSetTheOctave) {
    // A full line whose tail commands lose their steps: the growth is cut, the shrink is scanned.
    std::string line = std::string(252, 'c') + "O9";
    int16_t octave = 0;
    convertLine(line, octave);
    EXPECT_EQ(line, std::string(252, 'c') + ">>>");
    EXPECT_EQ(octave, 9);
}

TEST(RelpitchConvertLine, ConvertsAsReplacingEachCommandInTurnDoes) {
    // Lines of every length up to beyond the cut, from every octave, held against the plain
    // conversion.
    std::mt19937 random(20);
    const std::string bytes = "Oo0123456789cdc,;> \xff";
    for (int n = 0; n < 200000; ++n) {
        std::string line(random() % 300, 'c');
        for (char& c : line) c = bytes[random() % bytes.size()];
        int16_t octave = static_cast<int16_t>(random() % 10);
        int expectedOctave = octave;
        const std::string expected =
            plain::convertLine(line.substr(0, melodyLineBytes), expectedOctave);
        convertLine(line, octave);
        ASSERT_EQ(line, expected) << n;
        ASSERT_EQ(octave, expectedOctave) << n;
    }
}

TEST(RelpitchEcho, ShowsControlBytesAndStrayBytesVisibly) {
    struct Case {
        std::string line, shown;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"cde", "cde"},
        {"\x1b]0;t\x07", "^[]0;t^G"},
        {"a\0b"s, "a^@b"},
        {"\x1f\x7f", "^_^?"},
        // The second byte of a double-byte character may be "\\" or "~", never a control byte.
        {"\x83\x5c\x81\x7e\xe0\x40", "\x83\x5c\x81\x7e\xe0\x40"},
        // A first byte without its second: the control byte after it is still shown as one.
        {"\x83\x1b[", "M-^C^[["},
        {"\x9b", "M-^["},
        {"\x80\xa0\xfd", "M-^@M- M-}"},
        {"\xb1\xdf", "\xb1\xdf"},  // half-width katakana
    };
    for (const Case& c : cases) EXPECT_EQ(visibleEchoLine(c.line), c.shown) << c.line;
}

TEST(RelpitchPieces, FindsBytesAtEveryPlaceOfAPiece) {
    // Every set of places of a byte in a piece gives the same bits both ways.
    for (uint32_t places = 0; places < (uint32_t{1} << pieceSize); places += 0x0101) {
        std::array<char, pieceSize> bytes;
        for (std::size_t i = 0; i < pieceSize; ++i) bytes[i] = (places >> i & 1) != 0 ? 'x' : 'y';
        const Piece hits = pieceAt(bytes.data()) == 'x';
        EXPECT_EQ(hitBits(hits), places);
        EXPECT_EQ(hitBitsOnAnyMachine(hits), places);
    }
    const std::string text = std::string(40, 'a') + "b" + std::string(pieceSize, 'a');
    EXPECT_EQ(findByte(text.data(), 41, 'b'), 40u);
    EXPECT_EQ(findByte(text.data(), 40, 'b'), 40u);  // a hit beyond the size is none
    EXPECT_EQ(findByte(text.data(), 16, 'b'), 16u);
}

struct SplitCase {
    std::string path;
    std::string directory, baseName, extension;
};

TEST(RelpitchSplitPath, ScansBytesForSeparatorsAndThePoint) {
    const std::vector<SplitCase> cases = {
        {"SONG.BGX", "", "SONG", "BGX"},
        {"OUT.TEXT", "", "OUT", "TEX"},
        {"OUT", "", "OUT", ""},
        {"A:NAME.MML", "", "A:NAME", "MML"},
        {"a.b.c", "", "a.b", "c"},
        {".hidden", "", "", "hid"},
        {"x.", "", "x", ""},
        {"dir\\sub\\f.txt", "dir\\sub\\", "f", "txt"},
        {"my.dir/sub/SONG", "my.dir/sub/", "SONG", ""},
        {"/abs/dir/", "/abs/dir/", "", ""},
        {"mixed\\and/x.y", "mixed\\and/", "x", "y"},
        // The second byte of the double-byte "ソ" is 5Ch and counts as a separator.
        {"\x83\x5c.TXT", "\x83\x5c", "", "TXT"},
        {"曲.BGX", "", "曲", "BGX"},
    };
    for (const auto& c : cases) {
        const PathParts parts = splitPath(c.path);
        EXPECT_EQ(parts.directory, c.directory) << c.path;
        EXPECT_EQ(parts.baseName, c.baseName) << c.path;
        EXPECT_EQ(parts.extension, c.extension) << c.path;
    }
}

TEST(RelpitchSplitPath, KeepsLongPathsWholeAndJoinsWithAPoint) {
    const std::string directory = std::string(120, 'd') + "/";
    const PathParts parts = splitPath(directory + "SONG.BGX");
    EXPECT_EQ(parts.directory, directory);
    EXPECT_EQ(joinPath(parts), directory + "SONG.BGX");
    EXPECT_EQ(joinPath(splitPath("OUT")), "OUT.");
}

class RelpitchFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = TempFolder("relpitch-unit");
        dir = folder.path();
    }

    std::string put(const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::vector<std::string> linesOf(const std::string& bytes,
                                     std::size_t blockSize = defaultBlockSize) {
        const int fd = ::open(put("in", bytes).c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        auto reader = std::make_unique<BlockLineReader>();
        startBlockReading(*reader, fd, blockSize);
        std::vector<std::string> lines;
        std::string_view line;
        bool mayHoldColon = true;
        while (nextBlockLine(*reader, line, mayHoldColon)) lines.emplace_back(line);
        EXPECT_EQ(reader->error, 0);
        ::close(fd);
        return lines;
    }

    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The whole conversion of bytes, read in blocks of blockSize.
    std::string convertedOf(const std::string& bytes, std::size_t blockSize) {
        const int fd = ::open(put("in", bytes).c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        auto reader = std::make_unique<BlockLineReader>();
        startBlockReading(*reader, fd, blockSize);
        auto output = std::make_unique<BlockOutput>();
        const std::string path = (dir / "out").string();
        std::filesystem::remove(path);
        EXPECT_TRUE(createBlockOutput(*output, path, {}));
        convertMelody(*reader, *output);
        EXPECT_EQ(reader->error, 0);
        EXPECT_TRUE(closeBlockOutput(*output));
        ::close(fd);
        return contents(path);
    }

    TempFolder folder;
    std::filesystem::path dir;
};

TEST_F(RelpitchFiles, ReadsLinesAsTheMelodyTextFilesEndThem) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(linesOf(""), Lines{""});
    EXPECT_EQ(linesOf("\n"), Lines{""});
    EXPECT_EQ(linesOf("\x1a"
                      "p:\r\n"),
              Lines{""});
    EXPECT_EQ(linesOf("p:\r\nc\r\n;\r\n"), (Lines{"p:", "c", ";"}));
    EXPECT_EQ(linesOf("p:\nc\n\n;"), (Lines{"p:", "c", "", ";"}));
    EXPECT_EQ(linesOf("a\r\nb\r\n\x1a"
                      "c\r\n"),
              (Lines{"a", "b"}));
    EXPECT_EQ(linesOf("a\r\nbc\x1a"
                      "d\r\n"),
              (Lines{"a", "bc"}));
    // A CR inside a line is text; only the one before the line end goes.
    EXPECT_EQ(linesOf("a\rb\r\n"), Lines{"a\rb"});
}

TEST_F(RelpitchFiles, CutsLongLinesAcrossReadBlocks) {
    using Lines = std::vector<std::string>;
    const std::string full(255, 'x');
    EXPECT_EQ(linesOf(full + "\r\nb"), (Lines{full, "b"}));
    EXPECT_EQ(linesOf(full + "yz\r\nb"), (Lines{full, "b"}));
    // Longer than a read block, with the CR and the LF in different blocks.
    const std::string huge = std::string(defaultBlockSize - 1, 'h') + "\r";
    EXPECT_EQ(linesOf(huge + "\nafter\n"), (Lines{std::string(255, 'h'), "after"}));
    EXPECT_EQ(linesOf(std::string(defaultBlockSize + 200000, 'q') + "\x1a"
                                                                    "more"),
              Lines{std::string(255, 'q')});
}

// Blocks of one and two bytes put every line end, CR LF and Ctrl-Z at a block's end; seven, an
// odd size below a piece, splits the pieces the lines are searched in.
constexpr std::array<std::size_t, 4> blockSizes{1, 2, 7, defaultBlockSize};
constexpr std::array<const char*, 4> fixtures{"written.bgx", "long_lines.bgx", "mixed.bgx",
                                              "mark_inside.bgx"};

std::string fixture(const char* name) {
    std::ifstream in(std::filesystem::path(RELPITCH_FIXTURE_DIR) / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(RelpitchFiles, ReadsTheSameLinesInBlocksOfAnySize) {
    std::vector<std::string> inputs{"", "\n", "\r\n", "\x1a", "a\r", "a\r\n\x1a", "ab\x1a\n"};
    for (const char* name : fixtures) inputs.push_back(fixture(name));
    for (const std::string& input : inputs) {
        const std::vector<std::string> lines = linesOf(input);
        ASSERT_FALSE(lines.empty());
        for (const std::size_t size : blockSizes)
            EXPECT_EQ(linesOf(input, size), lines) << "block size " << size << ", input " << input;
    }
}

TEST_F(RelpitchFiles, OneReaderReadsFileAfterFile) {
    // Started anew, a reader gives the new file's lines, whatever it read ahead of the last one.
    auto reader = std::make_unique<BlockLineReader>();
    for (const std::size_t size : blockSizes) {
        for (const char* name : fixtures) {
            const std::string input = fixture(name);
            const int fd = ::open(put("in", input).c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            startBlockReading(*reader, fd, size);
            std::vector<std::string> lines;
            std::string_view line;
            bool mayHoldColon = true;
            while (nextBlockLine(*reader, line, mayHoldColon)) lines.emplace_back(line);
            ::close(fd);
            EXPECT_EQ(lines, plain::lines(input)) << name << ", block size " << size;
        }
    }
}

TEST_F(RelpitchFiles, ConvertsTheSameInBlocksOfAnySize) {
    for (const char* name : fixtures) {
        const std::string input = fixture(name);
        const std::string converted = convertedOf(input, defaultBlockSize);
        EXPECT_EQ(converted.rfind("p:\r\nO4\r\n;\r\n", 0), 0u) << name;
        for (const std::size_t size : blockSizes)
            EXPECT_EQ(convertedOf(input, size), converted) << name << ", block size " << size;
    }
    EXPECT_EQ(convertedOf(fixture("written.bgx"), 1),
              "p:\r\nO4\r\n;\r\n"
              "p:\r\nT120\r\n;\r\n"
              "p:\r\nC4D4.E+8^R4>G8\r\n;\r\n"
              "p:\r\n<<C4>>>D8<<<E16>>>>>F2R4<<<<G4\r\n;\r\n"
              "p:\r\n\r\n;\r\n");
}

TEST_F(RelpitchFiles, ConvertsVariedMelodiesAsThePlainConversionDoes) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const std::string input = plain::variedMelody(seed, 12000);
        ASSERT_EQ(linesOf(input), plain::lines(input)) << seed;
        const std::string expected = plain::convert(input).output;
        for (const std::size_t size :
             {std::size_t{1}, std::size_t{7}, std::size_t{4093}, defaultBlockSize})
            EXPECT_EQ(convertedOf(input, size), expected)
                << "seed " << seed << ", block size " << size;
    }
}

TEST_F(RelpitchFiles, ConvertsTheHalvesOfLargeBlocksAsThePlainConversionDoes) {
    // Blocks large enough that each one's second half is converted beside its first: melodies as
    // the editor writes them, where every phrase's notes set their octave, and varied ones, where
    // the first octave command after the middle may leave an octave that depends on the one
    // before it (a line cut at 255 bytes).
    std::string written;
    for (int phrase = 0; written.size() < 300000; ++phrase) {
        written += "p:\r\n";
        for (int note = 0; note < 12; ++note)
            written +=
                (phrase + note) % 3 == 0 ? "O" + std::to_string((phrase + note) % 7) + "c8" : "d4";
        written += phrase % 9 == 0 ? ",e;\r\n" : "\r\n;\r\n";
    }
    std::vector<std::string> inputs{written};
    for (uint32_t seed = 11; seed <= 13; ++seed)
        inputs.push_back(plain::variedMelody(seed, 300000));
    for (const std::string& input : inputs) {
        const std::string expected = plain::convert(input).output;
        for (const std::size_t size : {std::size_t{20000}, std::size_t{65536}})
            EXPECT_TRUE(convertedOf(input, size) == expected) << "block size " << size;
    }
}

TEST_F(RelpitchFiles, FindsTheSearchedBytesOfALineWhereverTheyLie) {
    // Each of the bytes at every place of a line of up to three pieces, and a separator with a
    // phrase end at every pair of places, between lines that hold all of them right next to the
    // line ends.
    struct Case {
        std::string line;
        bool colon;
        bool closes;
    };
    std::vector<Case> cases;
    std::string file;
    const auto add = [&](const std::string& line, bool colon, bool closes) {
        file += ":,;\n" + line + "\r\n";
        cases.push_back({line, colon, closes});
    };
    for (std::size_t length = 1; length <= 3 * pieceSize; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const char searched : {':', ',', ';'}) {
                std::string line(length, 'c');
                line[at] = searched;
                add(line, searched == ':', false);
            }
            for (std::size_t other = 0; other < length; ++other) {
                if (other == at)
                    continue;
                std::string line(length, 'c');
                line[at] = ',';
                line[other] = ';';
                add(line, false, true);
            }
        }
    }
    file += ":,;\n";
    const int fd = ::open(put("in", file).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto reader = std::make_unique<BlockLineReader>();
    startBlockReading(*reader, fd);
    std::string_view line;
    bool mayHoldColon = false;
    for (const Case& c : cases) {
        ASSERT_TRUE(nextBlockLine(*reader, line, mayHoldColon));
        ASSERT_TRUE(nextBlockLine(*reader, line, mayHoldColon));
        ASSERT_EQ(line, c.line);
        EXPECT_EQ(mayHoldColon, c.colon) << c.line;
        EXPECT_EQ(closesPhrase(line), c.closes) << c.line;
        // The converter's own search may say "perhaps", never "no" of a line that closes.
        std::array<char, convertRoom> out{};
        std::array<char, convertRoom> copy{};
        int16_t octave = 4;
        const ConvertedLine converted = convertInto(line, octave, out, copy);
        EXPECT_TRUE(converted.mayClose || !c.closes) << c.line;
        EXPECT_EQ(std::string_view(out.data(), converted.length), line);
        EXPECT_EQ(std::string_view(copy.data(), converted.length), line);
    }
    ::close(fd);
}

TEST_F(RelpitchFiles, FindsAPhraseHeaderOnlyAsAColonAfterP) {
    struct Case {
        std::string line;
        bool header;
    };
    const Case cases[] = {
        {"p:", true},
        {"P: comment", true},
        {"xyz p:", true},
        {":p", false},
        {"q:", false},
        {"o4c:", false},
        {std::string(40, 'c') + ":" + std::string(20, 'c') + "p:", true},
        {std::string(40, 'c') + ":", false},
    };
    for (const Case& c : cases) {
        // Padded, as the lines the reader hands out are.
        const std::string padded = c.line + std::string(pieceSize, ':');
        EXPECT_EQ(holdsPhraseHeader(std::string_view(padded.data(), c.line.size())), c.header)
            << c.line;
    }
}

TEST_F(RelpitchFiles, CreatesOutputOnlyWhereNothingIsYet) {
    const std::string existing = (dir / "existing").string();
    auto outputRecord = std::make_unique<BlockOutput>();
    BlockOutput& output = *outputRecord;
    // An entry that appeared under the name while the copy was written is never replaced, and
    // the copy written aside goes away. A dangling link is not followed: its target never appears.
    const std::string target = (dir / "target").string();
    const std::string link = (dir / "link").string();
    for (const std::string& taken : {existing, link}) {
        SCOPED_TRACE(taken);
        ASSERT_TRUE(createBlockOutput(output, taken, {}));
        if (taken == existing) {
            put("existing", "keep me");
        } else {
            ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        }
        writeBlockLine(output, "p:");
        EXPECT_FALSE(closeBlockOutput(output));
        EXPECT_EQ(output.file.error, EEXIST);
        // Once it is there, the name is refused before anything is written.
        EXPECT_FALSE(createBlockOutput(output, taken, {}));
        EXPECT_EQ(output.file.problem,
                  taken == existing ? OutputProblem::present : OutputProblem::notRegular);
    }
    EXPECT_EQ(contents(existing), "keep me");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              2);

    const std::string fresh = (dir / "fresh").string();
    ASSERT_TRUE(createBlockOutput(output, fresh, {}));
    // Lines of every length over several blocks, each block written while the next one fills.
    std::string expected;
    for (std::size_t n = 0; expected.size() < 3 * outputBlockSize; ++n) {
        const std::string line(n % (melodyLineBytes + 1), static_cast<char>('a' + n % 26));
        if (n % 2 == 0) {
            writeBlockLine(output, line);
        } else {
            const std::span<char, convertRoom> room = lineSpace(output);
            std::copy(line.begin(), line.end(), room.begin());
            endLine(output, line.size());
        }
        expected += line + "\r\n";
    }
    EXPECT_TRUE(closeBlockOutput(output));
    EXPECT_EQ(contents(fresh), expected);
}

}  // namespace
