// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "commands/file_commands.h"

namespace {

TEST(MelodyFileName, KeepsTheExtensionWithinFourteenBytes) {
    struct Case {
        const char* typed;
        const char* name;
    };
    const Case cases[] = {
        {"MeloFile", "MeloFile.BGX"},
        {"ABCDEFGHIJ", "ABCDEFGHIJ.BGX"},
        // A longer typed name is cut, never the extension: "notes_2024.txt" is another file.
        {"ABCDEFGHIJK", "ABCDEFGHIJ.BGX"},
        {"ABCDEFGHIJKLMN", "ABCDEFGHIJ.BGX"},
        {"notes_2024.txt", "notes_2024.BGX"},
        {"", ".BGX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(melodyFileName(c.typed), c.name);
        EXPECT_LE(melodyFileName(c.typed).size(), 14u);
    }
}

TEST(MelodyFileName, CutsShiftJisNamesByBytes) {
    // Five double-byte characters are ten bytes: the extension still fits.
    const std::string kana = "\x83\x81\x83\x8D\x83\x66\x83\x42\x81\x5B";
    EXPECT_EQ(melodyFileName(kana), kana + ".BGX");
    EXPECT_EQ(melodyFileName(kana + "ab"), kana + ".BGX");
    // The cut never splits a double-byte character: its lead byte would pair with the point.
    EXPECT_EQ(melodyFileName("a" + kana), "a" + kana.substr(0, 8) + ".BGX");
}

}  // namespace
