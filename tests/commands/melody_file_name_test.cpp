#include <gtest/gtest.h>

#include <string>

#include "commands/file_commands.h"

namespace {

TEST(MelodyFileName, AddsTheExtensionWithinFourteenBytes) {
    EXPECT_EQ(melodyFileName("MeloFile"), "MeloFile.BGX");
    EXPECT_EQ(melodyFileName("ABCDEFGHIJ"), "ABCDEFGHIJ.BGX");
    // Eleven bytes keep the point and two letters of the extension; fourteen keep none.
    EXPECT_EQ(melodyFileName("ABCDEFGHIJK"), "ABCDEFGHIJK.BG");
    EXPECT_EQ(melodyFileName("ABCDEFGHIJKLMN"), "ABCDEFGHIJKLMN");
    EXPECT_EQ(melodyFileName(""), ".BGX");
}

TEST(MelodyFileName, CutsShiftJisNamesByBytes) {
    // Five double-byte characters are ten bytes: the extension still fits.
    const std::string kana = "\x83\x81\x83\x8D\x83\x66\x83\x42\x81\x5B";
    EXPECT_EQ(melodyFileName(kana), kana + ".BGX");
    EXPECT_EQ(melodyFileName(kana + "ab"), kana + "ab.B");
}

}  // namespace
