// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/console/console.h"
#include "platform/host/common/screen_image.h"
#include "platform/machine/font.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_host.h"

namespace {

// Draws text, attributes and cursors over a plain graphics frame and checks single pixels of the
// composed picture. Each parameterised case starts from a three-glyph font and a frame filled with
// one palette entry, so a pixel that still has the backdrop colour was left alone by text and
// cursors. The tests write to the text screen or the shared devices state, call composeScreen, and
// only then read the image through cell or device coordinates. A separate test checks the text
// colour table by itself.
constexpr Rgb backdrop{10, 20, 30};
constexpr Rgb black{0, 0, 0};
constexpr Rgb white{255, 255, 255};

// 'A' lights only its leftmost column, "あ" its outer two, "ｶ" its rightmost.
void loadFixtureFont() {
    // Every glyph repeats one row pattern 16 times: 80 sets the left bit of an 8-pixel row, 8001
    // both end bits of a 16-pixel row. The function returns void because ASSERT_TRUE leaves it
    // with a plain return.
    const TempFolder folder("screen-font");
    const std::filesystem::path path = folder / "fixture.hex";
    std::ofstream out(path);
    std::string left, outer, right;
    for (int i = 0; i < 16; ++i) {
        left += "80";
        outer += "8001";
        right += "01";
    }
    out << "0041:" << left << "\n3042:" << outer << "\nFF76:" << right << "\n";
    // Closing flushes the stream, so loadFont reads the whole file.
    out.close();
    std::string error;
    const bool loaded = loadFont(path.string(), error);
    ASSERT_TRUE(loaded) << error;
}

// A device and where its text cells lie: over the logical screen, which on the high-resolution
// device leaves the top 50 rows to the graphics.
struct Device {
    // Both devices hold 80 by 25 cells: 640/8 by 400/16, and 1120/14 by (750-50)/28.
    int width, height;
    int cellWidth, cellHeight, top;
};

class ScreenImageTest : public ::testing::TestWithParam<Device> {
  protected:
    void SetUp() override {
        loadFixtureFont();
        installTestHost();
        devices.frame.resize(GetParam().width, GetParam().height);
        devices.frame.palette[3] = backdrop;
        // The fill reaches only pixels that exist, so it has to follow the resize.
        std::fill(devices.frame.pixels.begin(), devices.frame.pixels.end(), 3);
        cw = GetParam().cellWidth;
        ch = GetParam().cellHeight;
        top = GetParam().top;
    }
    Rgb pixel(int x, int y) const {
        // Rows lie one after another without a bounds check; the image has content only after
        // composeScreen.
        return image.pixels[static_cast<std::size_t>(y) * image.width + x];
    }
    // A pixel inside a text cell, in cell pixels.
    Rgb cellPixel(int col, int row, int px, int py) const {
        // Columns and rows count from 1. On the larger device, cell (5, 2) starts at x = 4*14 =
        // 56, y = 50+28 = 78.
        return pixel((col - 1) * cw + px, top + (row - 1) * ch + py);
    }
    ScreenImage image;
    int cw = 0, ch = 0, top = 0;
};

TEST_P(ScreenImageTest, TextLiesOverTheGraphics) {
    writeAt(2, 1, 4, "A");
    writeAt(5, 2, 2, toSjis("あ"));
    writeAt(9, 2, 1, toSjis("ｶ"));
    composeScreen(image);
    ASSERT_EQ(image.width, GetParam().width);
    ASSERT_EQ(image.height, GetParam().height);
    const Rgb green{0, 204, 0};
    // Top, middle and bottom rows show that the 16-row glyph fills the cell's height, also when it
    // is 28 pixels.
    for (int py : {0, ch / 2, ch - 1}) {
        EXPECT_EQ(cellPixel(1, 1, 0, py), backdrop);  // a blank cell shows the graphics
        EXPECT_EQ(cellPixel(2, 1, 0, py), green);
        EXPECT_EQ(cellPixel(2, 1, cw - 1, py), backdrop);
        // The double-byte character spans two cells: lit at both outer edges only.
        EXPECT_EQ(cellPixel(5, 2, 0, py), (Rgb{204, 0, 0}));
        EXPECT_EQ(cellPixel(5, 2, cw - 1, py), backdrop);
        EXPECT_EQ(cellPixel(6, 2, 0, py), backdrop);
        EXPECT_EQ(cellPixel(6, 2, cw - 1, py), (Rgb{204, 0, 0}));
        EXPECT_EQ(cellPixel(9, 2, cw - 1, py), (Rgb{0, 0, 204}));
        EXPECT_EQ(cellPixel(9, 2, 0, py), backdrop);
    }
}

TEST_P(ScreenImageTest, AttributesChangeHowACellShows) {
    // The same glyph takes three attributes, and the trailing blank shows reverse without a glyph.
    writeAt(1, 3, 7, "AAA ");
    fillAttributes(1, 3, 7, 1, 1);  // bright
    fillAttributes(2, 3, 7, 2, 1);  // underline
    fillAttributes(3, 3, 7, 3, 1);  // reverse
    fillAttributes(4, 3, 7, 3, 1);  // reverse blank
    composeScreen(image);
    EXPECT_EQ(cellPixel(1, 3, 0, 0), white);
    EXPECT_EQ(cellPixel(2, 3, 0, 0), (Rgb{204, 204, 204}));
    EXPECT_EQ(cellPixel(2, 3, cw - 1, 0), backdrop);
    // The glyph leaves the right column dark, so only the underline can light this pixel.
    EXPECT_EQ(cellPixel(2, 3, cw - 1, ch - 1), (Rgb{204, 204, 204}));
    // Reverse paints the glyph black and the rest in the text colour, so no graphics show through.
    EXPECT_EQ(cellPixel(3, 3, 0, 0), black);
    EXPECT_EQ(cellPixel(3, 3, cw - 1, 0), (Rgb{204, 204, 204}));
    EXPECT_EQ(cellPixel(4, 3, 0, 0), (Rgb{204, 204, 204}));
}

TEST_P(ScreenImageTest, CursorsAreDrawnWhenShown) {
    locateCursor(10, 4);
    composeScreen(image);
    // Composed before cursorOn, the cell must still show the graphics.
    EXPECT_EQ(cellPixel(10, 4, 0, ch - 1), backdrop);
    cursorOn();
    devices.mouse.cursorShown = true;
    // Mouse positions are device pixels: the arrow's tip is found at (300, 200) on both devices,
    // without the text area's top offset.
    devices.mouse.x = 300;
    devices.mouse.y = 200;
    composeScreen(image);
    EXPECT_EQ(cellPixel(10, 4, 0, ch - 1), white);
    EXPECT_EQ(cellPixel(10, 4, cw - 1, ch - 1), white);
    EXPECT_EQ(cellPixel(10, 4, 0, 0), backdrop);
    // The arrow's first row is nine pixels wide with a black rim after it.
    EXPECT_EQ(pixel(300, 200), white);
    EXPECT_EQ(pixel(308, 200), white);
    EXPECT_EQ(pixel(309, 200), black);
    EXPECT_EQ(pixel(299, 200), black);
    EXPECT_EQ(pixel(320, 200), backdrop);
}

INSTANTIATE_TEST_SUITE_P(Devices, ScreenImageTest,
                         ::testing::Values(Device{640, 400, 8, 16, 0},
                                           Device{1120, 750, 14, 28, 50}));

TEST(TextColours, FollowTheMachinesOrder) {
    // black, blue, red, magenta, green, cyan, yellow, white: which of red, green, blue is lit
    const std::array<std::array<bool, 3>, 8> lit{{{false, false, false},
                                                  {false, false, true},
                                                  {true, false, false},
                                                  {true, false, true},
                                                  {false, true, false},
                                                  {false, true, true},
                                                  {true, true, false},
                                                  {true, true, true}}};
    // Bit 0 of the colour number is blue, bit 1 red, bit 2 green: 6 = 4+2 gives green and red,
    // hence yellow.
    for (uint8_t c = 0; c < 8; ++c) {
        for (bool bright : {false, true}) {
            const Rgb rgb = textColourRgb(c, bright);
            EXPECT_EQ(rgb.r > 150, lit[c][0]) << int(c);
            EXPECT_EQ(rgb.g > 150, lit[c][1]) << int(c);
            EXPECT_EQ(rgb.b > 150, lit[c][2]) << int(c);
        }
        // This holds for black too, so bright black differs from black while its components stay
        // at 150 or below.
        EXPECT_NE(textColourRgb(c, false), textColourRgb(c, true)) << int(c);
    }
}

}  // namespace
