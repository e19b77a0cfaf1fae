// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A started editor on the test machine, in a fresh working directory of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/test_host.h"

class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Edit & record mode with the grid cursor shown, as the mode command leaves it.
    void enterRecordMode();
    // Records a white (row 0) or black (row 1) key k as the piano would leave it.
    void recordKey(int16_t row, int16_t k);

    TestHost* host = nullptr;
    TempFolder folder;
    std::filesystem::path workDir;
    std::optional<CurrentFolder> inFolder;
};

// The Shift JIS bytes of a text of the system, for comparing with the screen.
std::string sjis(const char* utf8);
// The text on a row from a column on, count bytes long.
std::string screenText(int column, int row, int count);
