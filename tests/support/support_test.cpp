// SPDX-License-Identifier: GPL-2.0-or-later
// The shared test helpers: a temporary folder goes with everything in it, the screen columns of
// a dumped row count as the text screen does, and the tone log pairs into notes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "tests/support/scenario_script.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using namespace scenario_script;

TEST(TempFolder, GoesWithEverythingInItReadOnlyPartsIncluded) {
    fs::path kept;
    {
        const TempFolder folder("support");
        kept = folder.path();
        ASSERT_TRUE(fs::is_directory(kept));
        EXPECT_EQ(kept, fs::canonical(kept));
        fs::create_directories(folder / "closed" / "inner");
        std::ofstream(folder / "closed" / "inner" / "file") << "x";
        fs::permissions(folder / "closed" / "inner", fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(folder / "closed", fs::perms::none);
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(TempFolder, MovedFolderIsRemovedOnceByItsLastOwner) {
    TempFolder first("support");
    const fs::path path = first.path();
    TempFolder second = std::move(first);
    EXPECT_TRUE(first.path().empty());
    EXPECT_EQ(second.path(), path);
    second = TempFolder("support");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_directory(second.path()));
}

TEST(CurrentFolder, ComesBackToTheFolderBefore) {
    const fs::path before = fs::current_path();
    const TempFolder folder("support");
    {
        const CurrentFolder inside(folder.path());
        EXPECT_EQ(fs::current_path(), folder.path());
    }
    EXPECT_EQ(fs::current_path(), before);
}

TEST(ScreenColumns, HalfWidthKatakanaAndAsciiTakeOneColumnOthersTwo) {
    EXPECT_EQ(screenWidth(""), 0);
    EXPECT_EQ(screenWidth("Base_Freq"), 9);
    EXPECT_EQ(screenWidth("ｵｸﾀ-ﾌﾞ_set"), 10);
    EXPECT_EQ(screenWidth("記録なし"), 8);
    // Columns 2 to 5 of a row whose wide character takes columns 2 and 3; blanks past its end.
    EXPECT_EQ(columns("a記ｶb", 2, 4), "記ｶb");
    EXPECT_EQ(columns("ab", 2, 3), "b  ");
    EXPECT_EQ(columns("", 1, 2), "  ");
}

TEST(PlayedTones, EachToneLastsToTheNextChangeAndIsSilentToTheNextTone) {
    const std::vector<LoggedTone> log{
        {10, true, 440}, {110, false, 0}, {150, true, 880}, {200, true, 220}, {260, false, 0}};
    const std::vector<PlayedTone> tones = playedTones(log);
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_EQ(tones[0].frequency, 440);
    EXPECT_DOUBLE_EQ(tones[0].length, 100);
    EXPECT_DOUBLE_EQ(tones[0].silenceAfter, 40);
    EXPECT_DOUBLE_EQ(tones[1].length, 50);
    EXPECT_DOUBLE_EQ(tones[1].silenceAfter, -1);  // followed by a tone at once
    EXPECT_DOUBLE_EQ(tones[2].start, 200);
    EXPECT_DOUBLE_EQ(tones[2].silenceAfter, -1);  // the last
}
