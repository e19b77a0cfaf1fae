// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/setting_commands.h"

namespace {

// Checks a table of typed lines against parseNumberLine, where nullopt stands for a refused line
// and so stays distinct from a typed 0.
struct NumberCase {
    std::string_view line;
    std::optional<int32_t> number;
};

TEST(ParseNumberLine, ReadsTheFirstWordOrNothing) {
    // The range depends on the notation: $FFFFFFFF is taken as a 32-bit pattern and gives -1,
    // while decimal 2147483648 is one past INT32_MAX and gives nothing. Leading spaces are
    // skipped, but a leading tab is not.
    const NumberCase cases[] = {
        {"", std::nullopt},
        {"     ", std::nullopt},
        {"440", 440},
        {"  440  ", 440},
        {"12 34", 12},
        {"-1", -1},
        {"+21", 21},
        {"$1B8", 0x1B8},
        {"$ff", 255},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"12abc", std::nullopt},
        {"abc 12", std::nullopt},
        {"$", std::nullopt},
        {"-", std::nullopt},
        {"$G1", std::nullopt},
        {"--5", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$100000000", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"\t5", std::nullopt},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(parseNumberLine(c.line), c.number) << "line \"" << c.line << "\"";
    }
}

}  // namespace
