// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Every length around the sixteen-byte steps, a byte sought at every place (and one twice, and
// none), against the plain search.
TEST(ByteSearch, FindsTheFirstOfItsBytesAtEveryPlace) {
    for (std::size_t size = 0; size <= 50; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            std::string text(size, 'x');
            if (at < size)
                text[at] = (at % 2 == 0) ? ';' : ',';
            if (at + 3 < size)
                text[at + 3] = ';';
            SCOPED_TRACE(text);
            const auto expected =
                static_cast<std::size_t>(std::find_if(text.begin(), text.end(),
                                                      [](char c) { return c == ';' || c == ','; }) -
                                         text.begin());
            EXPECT_EQ((findFirstOf<';', ','>(text.data(), size)), expected);
            EXPECT_EQ((holdsAnyOf<';', ','>(text.data(), size)), expected != size);
        }
    }
}

}  // namespace
