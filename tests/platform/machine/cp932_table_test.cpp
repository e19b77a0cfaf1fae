// SPDX-License-Identifier: GPL-2.0-or-later
// The table conversion of the web build against this machine's iconv, which the native build
// converts with: every byte, every pair, every code point, and the malformed input between.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/cp932_table.h"
#include "platform/machine/sjis.h"

namespace {

std::string utf8Of(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | cp >> 18);
        s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

TEST(Cp932Table, EverySingleByteAndPairDecodesAsIconvDoes) {
    for (int lead = 0; lead < 256; ++lead) {
        const std::string one = bytes({lead});
        ASSERT_EQ(cp932TableToUtf8(one), sjisToUtf8(one)) << "byte " << lead;
        for (int trail = 0; trail < 256; ++trail) {
            // Followed by a letter, so a pair that does not convert shows what comes after it.
            const std::string two = bytes({lead, trail, 'A'});
            ASSERT_EQ(cp932TableToUtf8(two), sjisToUtf8(two)) << "bytes " << lead << " " << trail;
        }
    }
}

TEST(Cp932Table, EveryCodePointEncodesAsIconvDoes) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp < 0xE000)
            continue;
        const std::string text = utf8Of(cp) + "A";
        ASSERT_EQ(utf8ToCp932Table(text), utf8ToSjis(text))
            << "U+" << std::hex << static_cast<uint32_t>(cp);
    }
}

TEST(Cp932Table, MalformedUtf8IsKeptAsIconvKeepsIt) {
    const std::string cases[] = {
        bytes({0x80}),                    // a lone continuation byte
        bytes({0xC0, 0x80}),              // overlong NUL
        bytes({0xE0, 0x80, 0x80}),        // overlong three bytes
        bytes({0xED, 0xA0, 0x80}),        // a surrogate
        bytes({0xF4, 0x90, 0x80, 0x80}),  // above U+10FFFF
        bytes({0xE3, 0x81}),              // cut short at the end
        bytes({0xE3, 0x81, 'A'}),         // cut short before a letter
        bytes({0xF8, 0x88, 0x80, 0x80, 0x80}),
        bytes({0xFE, 0xFF}),
    };
    for (const std::string& text : cases) EXPECT_EQ(utf8ToCp932Table(text), utf8ToSjis(text));
}

TEST(Cp932Table, LabelsComeOutInTheFullwidthForms) {
    const std::string label = "－ 音長 ～ ＼ ￤ 〜";
    EXPECT_EQ(utf8ToCp932Table(label), utf8ToSjis(label));
    EXPECT_EQ(utf8ToCp932Table("－～"), bytes({0x81, 0x7C, 0x81, 0x60}));
    EXPECT_EQ(cp932TableToUtf8(bytes({0x81, 0x7C, 0x81, 0x60})), "－～");
}

}  // namespace
