// SPDX-License-Identifier: GPL-2.0-or-later
// The glyph file as the machine reads it: a glyph is found in a file in code point order and in
// one out of order alike, the first of lines in a row for one code point wins, lines that are no
// glyphs are passed over, and a code point the file lacks has no glyph; the real font's glyphs come
// out as its lines say.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/font.h"
#include "tests/support/temp_folder.h"

namespace {

// A glyph line whose 16 rows all hold the byte `row` (8 x 16) or the word (16 x 16).
std::string glyphLine(const std::string& code, int width, unsigned row) {
    char digits[8];
    std::string bits;
    for (int i = 0; i < 16; ++i) {
        std::snprintf(digits, sizeof digits, width == 8 ? "%02X" : "%04X", row);
        bits += digits;
    }
    return code + ":" + bits;
}

struct FontCase {
    const char* name;
    std::vector<std::string> lines;
    char32_t code;
    int width;      // 0: no glyph
    uint16_t row0;  // the glyph's top row, bit 15 leftmost
};

const std::array<FontCase, 8> cases{{
    {"sorted, first", {glyphLine("0020", 8, 0x01), glyphLine("0041", 8, 0x02)}, 0x20, 8, 0x0100},
    {"sorted, last", {glyphLine("0020", 8, 0x01), glyphLine("0041", 8, 0x02)}, 0x41, 8, 0x0200},
    {"full width", {glyphLine("0041", 8, 0x02), glyphLine("3042", 16, 0x1234)}, 0x3042, 16, 0x1234},
    {"beyond the first plane",
     {glyphLine("0041", 8, 0x02), glyphLine("1F600", 16, 0xBEEF)},
     0x1F600,
     16,
     0xBEEF},
    {"missing", {glyphLine("0020", 8, 0x01), glyphLine("0042", 8, 0x02)}, 0x41, 0, 0},
    {"out of order",
     {glyphLine("0043", 8, 0x03), glyphLine("0041", 8, 0x01), glyphLine("0050", 8, 0x05),
      glyphLine("0030", 8, 0x07), glyphLine("0042", 8, 0x02)},
     0x42,
     8,
     0x0200},
    {"twice in a row: the first",
     {glyphLine("0020", 8, 0x01), glyphLine("0041", 8, 0x0A), glyphLine("0041", 8, 0x0B),
      glyphLine("0041", 8, 0x0C), glyphLine("0050", 8, 0x05)},
     0x41,
     8,
     0x0A00},
    {"comments and blank lines",
     {"# a comment", glyphLine("0020", 8, 0x01), "", glyphLine("0041", 8, 0x02), "\r"},
     0x41,
     8,
     0x0200},
}};

TEST(Font, FindsEachGlyphWhereverItsLineIs) {
    const TempFolder folder("font");
    for (const FontCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / "glyphs.hex";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            for (const std::string& line : c.lines) out << line << '\n';
        }
        std::string error;
        ASSERT_TRUE(loadFont(path.string(), error)) << error;
        const Glyph* glyph = glyphFor(c.code);
        if (c.width == 0) {
            EXPECT_EQ(glyph, nullptr);
            continue;
        }
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(glyph->width, c.width);
        EXPECT_EQ(glyph->rows[0], c.row0);
        EXPECT_EQ(glyph->rows[15], c.row0);
        // Asked again, the same glyph.
        EXPECT_EQ(glyphFor(c.code), glyph);
    }
}

TEST(Font, AFileWithoutGlyphsIsRefused) {
    const TempFolder folder("font");
    const auto path = folder / "empty.hex";
    std::ofstream(path) << "# nothing here\n\nnot a glyph\n";
    std::string error;
    EXPECT_FALSE(loadFont(path.string(), error));
    EXPECT_NE(error.find("holds no glyphs"), std::string::npos) << error;
    EXPECT_FALSE(loadFont((folder / "missing.hex").string(), error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// Every line of the installed font against the glyph the machine finds for its code point.
TEST(Font, TheInstalledFontGivesEveryLineItsGlyph) {
    const std::string path = "/usr/share/unifont/unifont_jp.hex";
    std::ifstream in(path);
    if (!in)
        GTEST_SKIP() << path << " is not installed";
    std::string error;
    ASSERT_TRUE(loadFont(path, error)) << error;
    int checked = 0;
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        const auto code = static_cast<char32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
        const std::string bits = line.substr(colon + 1);
        const Glyph* glyph = glyphFor(code);
        ASSERT_NE(glyph, nullptr) << line;
        const std::size_t perRow = bits.size() / 16;
        ASSERT_EQ(glyph->width, perRow == 2 ? 8 : 16) << line;
        for (std::size_t r = 0; r < 16; ++r) {
            auto row =
                static_cast<uint16_t>(std::stoul(bits.substr(r * perRow, perRow), nullptr, 16));
            if (perRow == 2)
                row = static_cast<uint16_t>(row << 8);
            ASSERT_EQ(glyph->rows[r], row) << line << " row " << r;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
