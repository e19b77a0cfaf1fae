// SPDX-License-Identifier: GPL-2.0-or-later
// The resident-driver back-end of machine type 16 at the service seam: its table calls with
// their parameter blocks, the mouse driver around them, and the character patterns it puts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/graphics/graphics_driver.h"
#include "platform/graphics/graphics_screen.h"
#include "platform/machine/devices.h"
#include "tests/platform/graphics/graphics_fixture.h"

namespace {

// Checks the requests that the type 16 back end sends: table calls of the resident driver, with
// their parameter blocks compared byte by byte, and the mouse and BIOS calls around them. Tests
// start a machine, make one or a few driver calls, then read the shared request record through
// tableCalls and requestsTo. Driver coordinates count rows from the bottom while the blocks, the
// mouse and the frame buffer count from the top, so expected rows are often 399 minus a value.
std::vector<uint8_t> prefix(const std::vector<uint8_t>& block, std::size_t n) {
    // A block shorter than n is returned whole, so the comparison fails on length instead of
    // reading past the end.
    return {block.begin(), block.begin() + static_cast<std::ptrdiff_t>(std::min(n, block.size()))};
}

std::vector<uint8_t> range(const std::vector<uint8_t>& block, std::size_t from, std::size_t to) {
    // Nothing is clamped here, unlike in prefix: the block must hold at least to bytes.
    return {block.begin() + static_cast<std::ptrdiff_t>(from),
            block.begin() + static_cast<std::ptrdiff_t>(to)};
}

std::vector<int> functionsOf(const std::vector<GraphicsRequest>& calls) {
    std::vector<int> fs;
    for (const GraphicsRequest& q : calls) fs.push_back(q.function);
    return fs;
}

TEST(ResidentBackEnd, StartCallsTheDriverTableInOrder) {
    struct Case {
        MachineModel model;
        uint8_t resolutionMode;
        int xmax, ymax, viewTop;
    };
    for (const Case c : {Case{MachineModel::type16, 1, 639, 399, 399},
                         Case{MachineModel::type16Hires, 3, 1119, 749, 699}}) {
        SCOPED_TRACE(c.ymax);
        freshMachine(c.model);
        recordGraphicsRequests(true);
        graphStart();
        const std::vector<GraphicsRequest> calls = tableCalls();
        std::vector<int> expected{0x00, 0x70, 0x0C};
        // Fifteen calls of 18h, which take places 3 to 17 in the list; 38h, 2Ch and 1Ch follow at
        // 18, 19 and 20, and the indexes below rest on that.
        for (int i = 1; i < 16; ++i) expected.push_back(0x18);
        expected.insert(expected.end(), {0x38, 0x2C, 0x1C});
        // Must be an ASSERT: it also fixes the length at 21, without which calls[18] and calls[20]
        // could lie past the end.
        ASSERT_EQ(functionsOf(calls), expected);
        EXPECT_EQ(prefix(calls[2].block, 6),
                  (words({0, 0}) + std::vector<uint8_t>{3, c.resolutionMode}));
        EXPECT_EQ(prefix(calls[18].block, 6), words({0, 0, 1}));
        // The viewport's top is turned into a row from the top: 399 - 399 = 0 on the normal screen
        // and 749 - 699 = 50 on the high resolution one, which leaves the 50 rows above empty.
        EXPECT_EQ(prefix(calls[20].block, 12),
                  words({0, 0, 0, c.ymax - c.viewTop, c.xmax, c.ymax}));
        EXPECT_EQ(driverState.colourCode, 0x0C);
        EXPECT_EQ(driverState.planeCount, 4);
        // Every table call has the mouse cursor hidden first; it was never shown, so stays so.
        int hides = 0;
        for (const GraphicsRequest& q : graphicsRequests()) {
            if (q.vector == 0x33 && q.ax == 2)
                ++hides;
            // The cursor state has to be restored, not simply switched on: showing it after a call
            // would reveal a cursor that nobody had shown.
            EXPECT_FALSE(q.vector == 0x33 && q.ax == 1);
        }
        EXPECT_EQ(hides, static_cast<int>(calls.size()));
    }
    // The loop ended on the high resolution model, so these are its limits.
    EXPECT_EQ(driverState.devXmax, 1119);
    EXPECT_EQ(driverState.virtYmax, 685);
}

TEST(ResidentBackEnd, PaletteEntrySendsBlueRedGreen) {
    startedMachine(MachineModel::type16);
    EXPECT_EQ(setPaletteEntry(1, 0, 0, 0xFF), 0);
    // Blue is the third argument and the third byte of the driver's copy, but comes first in the
    // block, right after the four words.
    EXPECT_EQ(prefix(tableCalls().back().block, 12),
              (words({0, 0, 1, 0}) + std::vector<uint8_t>{0xFF, 0x00, 0x00, 0x00}));
    EXPECT_EQ(devices.frame.palette[1], (Rgb{0, 0, 0xFF}));
    EXPECT_EQ(driverState.paletteCopy[1], (std::array<uint8_t, 3>{0, 0, 0xFF}));
}

TEST(ResidentBackEnd, BoxBlockIsFollowedByTheAttributeBlock) {
    startedMachine(MachineModel::type16);
    // With the cursor visible, the table call must be wrapped in a hide (ax 2) and a show (ax 1).
    // Clearing the record afterwards leaves exactly these three requests.
    showMouseCursor();
    clearGraphicsRequests();
    drawBox(596, 112, 624, 168, 6, 2);
    const std::vector<GraphicsRequest>& all = graphicsRequests();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].vector, 0x33);
    EXPECT_EQ(all[0].ax, 2);
    EXPECT_TRUE(all[1].tableCall);
    EXPECT_EQ(all[1].function, 0x48);
    // Logical 596, 112, 624, 168 become device 595, 112, 623, 167. In the attribute words that
    // follow, 6 is the frame colour and 2 the fill colour.
    EXPECT_EQ(all[1].block, words({0, 0, 0, 595, 112, 623, 167}) +
                                words({0, 6, 0, 0, 0x10, 0xFFFF, 0, 1, 2, 0, 0}));
    EXPECT_EQ(all[2].vector, 0x33);
    EXPECT_EQ(all[2].ax, 1);
    EXPECT_TRUE(devices.mouse.cursorShown);
    // The fill lies inside a frame one pixel wide: columns 596 to 622 are 27 and rows 113 to 166
    // are 54.
    EXPECT_EQ(countPixels(596, 113, 622, 166, 2), 27 * 54);
    EXPECT_EQ(devices.frame.at(595, 112), 6);
    EXPECT_EQ(devices.frame.at(623, 167), 6);
}

TEST(ResidentBackEnd, HalfWidthCharactersUseRowsTwentyNineAndTwentyTenHex) {
    startedMachine(MachineModel::type16);
    drawLabel(8, 80, "A\xB1", 7);
    std::vector<int> codes;
    for (const GraphicsRequest& q : requestsTo(0x18))
        if (q.function == 0x14)
            codes.push_back(q.dx);
    // An ASCII code gets the high byte 29h, so 41h becomes 2941h. A half-width katakana code gets
    // 2Ah and loses its top bit, so B1h becomes 2A31h.
    EXPECT_EQ(codes, (std::vector<int>{0x2941, 0x2A31}));
    // Each pattern put twice, 8 pixels apart, the bottom row on device row 79.
    const std::vector<GraphicsRequest> puts = tableCalls();
    ASSERT_EQ(functionsOf(puts), (std::vector<int>{0x60, 0x60, 0x60, 0x60}));
    // Logical row 80 is 400 - 80 = 320 rows up from the bottom; 399 - 320 = 79 is the bottom row
    // of the cell, and 16 rows ending there begin at 64.
    const int top = 399 - 320 - 16 + 1;
    const std::vector<std::vector<uint8_t>> heads{
        words({0, 0, 4, 8, top, 0xFFFF}), words({0, 0, 8, 8, top, 0xFFFF}),
        words({0, 0, 4, 16, top, 0xFFFF}), words({0, 0, 8, 16, top, 0xFFFF})};
    for (std::size_t i = 0; i < puts.size(); ++i) {
        EXPECT_EQ(prefix(puts[i].block, 12), heads[i]);
        // The two puts of a pattern differ in the third word of the head, 4 then 8, and in the
        // fourth word here, 0 then 0Fh.
        EXPECT_EQ(range(puts[i].block, 16, 26), words({1, 7, 0, i % 2 == 0 ? 0 : 0x0F, 0}));
    }
    // The letter's pixels lie in its cell, and some of each character are there.
    EXPECT_GT(countPixels(8, 64, 15, 79, 7), 0);
    EXPECT_GT(countPixels(16, 64, 23, 79, 7), 0);
    // The count over the whole screen equals that of the two cells, so no pixel of the text landed
    // outside them.
    EXPECT_EQ(countPixels(0, 0, 639, 399, 7),
              countPixels(8, 64, 15, 79, 7) + countPixels(16, 64, 23, 79, 7));
}

TEST(ResidentBackEnd, FullWidthCharactersAreConvertedToJisAndAdvanceTheirWidth) {
    struct Case {
        MachineModel model;
        uint8_t patternFunction;
        int width;
    };
    for (const Case c :
         {Case{MachineModel::type16, 0x14, 16}, Case{MachineModel::type16Hires, 0x1F, 24}}) {
        SCOPED_TRACE(c.width);
        startedMachine(c.model);
        const std::string text = toSjis("ドレ");
        EXPECT_EQ(driverText(100, 300, 6, text), 0);
        std::vector<int> codes;
        for (const GraphicsRequest& q : requestsTo(0x18))
            if (q.function == c.patternFunction)
                codes.push_back(q.dx);
        // The Shift-JIS codes 8368h and 838Ch must reach the BIOS as JIS 2549h and 256Ch.
        EXPECT_EQ(codes, (std::vector<int>{0x2549, 0x256C}));
        const std::vector<GraphicsRequest> puts = tableCalls();
        ASSERT_EQ(puts.size(), 4u);
        const int x = deviceX(100);
        // Each character takes two puts, so the second one begins at puts[2]. From x = 62 it
        // stands at 78 on the normal screen, and from 109 at 133 on the high resolution one.
        EXPECT_EQ(prefix(puts[0].block, 8), words({0, 0, 4, x}));
        EXPECT_EQ(prefix(puts[2].block, 8), words({0, 0, 4, x + c.width}));
    }
}

TEST(ResidentBackEnd, TextCursorGoesThroughTheBios) {
    struct Case {
        int16_t attribute, visible;
        uint8_t blink, display;
        bool shown;
    };
    // The blink bit is the reverse of the attribute: attribute 1 gives 0 and attribute 0 gives 1.
    // Function 11h shows the cursor and 12h hides it.
    for (const Case c :
         {Case{1, 0, 0, 0x12, false}, Case{1, 1, 0, 0x11, true}, Case{0, 1, 1, 0x11, true}}) {
        startedMachine(MachineModel::type16);
        EXPECT_EQ(setTextCursor(c.attribute, c.visible), 0);
        const std::vector<GraphicsRequest> bios = requestsTo(0x18);
        ASSERT_EQ(bios.size(), 2u);
        EXPECT_EQ(bios[0].ax, 0x1000 | c.blink);
        EXPECT_EQ(bios[1].function, c.display);
        EXPECT_EQ(devices.text.cursorVisible, c.shown);
    }
}

TEST(ResidentBackEnd, MouseButtonsAndTheLastPress) {
    startedMachine(MachineModel::type16);
    struct Case {
        bool left, right;
        int16_t code;
    };
    // Left counts 1 and right 2, so both together give 3. The x differs in each case, so a
    // position left from the case before would be noticed.
    for (const Case c : {Case{true, false, 1}, Case{false, true, 2}, Case{true, true, 3}}) {
        devices.mouse.left = c.left;
        devices.mouse.right = c.right;
        devices.mouse.x = 100 + c.code;
        devices.mouse.y = 50;
        EXPECT_EQ(mouseButtons(), c.code);
        EXPECT_EQ(driverState.lastPressX, 100 + c.code);
        // The mouse reports row 50 from the top; the driver keeps 399 - 50 = 349.
        EXPECT_EQ(driverState.lastPressY, 349);
    }
    devices.mouse = {};
    devices.mouse.x = 600;
    // With no button down the mouse has moved to 600, yet the position of the last press, 103 and
    // 349, must stay.
    EXPECT_EQ(mouseButtons(), 0);
    EXPECT_EQ(driverState.lastPressX, 103);
    EXPECT_EQ(driverState.lastPressY, 349);
}

TEST(ResidentBackEnd, MouseInitGivesTheDriverTheArrowWithItsHotSpotAtTheTopLeft) {
    freshMachine(MachineModel::type16);
    // Cleared first, so that the arrow found below can only have come from this start.
    devices.mouse.cursorShape.fill(0);
    recordGraphicsRequests(true);
    ASSERT_TRUE(driverStart());
    // Past the hiding around the table calls: the reset, then the shape.
    std::vector<GraphicsRequest> mouse;
    for (const GraphicsRequest& q : requestsTo(0x33))
        if (q.ax != 2)
            mouse.push_back(q);
    ASSERT_EQ(mouse.size(), 2u);
    EXPECT_EQ(mouse[0].ax, 0);
    EXPECT_EQ(mouse[1].ax, 9);
    // bx and cx carry the hot spot, so 0 and 0 put it on the arrow's top left pixel.
    EXPECT_EQ(mouse[1].bx, 0);
    EXPECT_EQ(mouse[1].cx, 0);
    EXPECT_EQ(
        devices.mouse.cursorShape,
        (std::array<uint16_t, 16>{0xFF80, 0xFF00, 0xFE00, 0xFC00, 0xFE00, 0xFF00, 0xEF80, 0xC7C0,
                                  0x83E0, 0x01F0, 0x00F8, 0x007C, 0x0038, 0x0010, 0x0000, 0x0000}));
    EXPECT_FALSE(devices.mouse.cursorShown);
}

TEST(ResidentBackEnd, MouseDriverThatDoesNotResetDoesNotStopTheStart) {
    freshMachine(MachineModel::type16);
    refuseGraphicsFunction(0x33, 0x00, 5);
    // The mouse is optional: its failed reset shows in mouseInit's own result, here 6 for the
    // status 5, while the start succeeds and drawing still returns 0.
    EXPECT_TRUE(driverStart());
    EXPECT_EQ(mouseInit(), 6);
    EXPECT_EQ(driverBox(0, 0, 1023, 639, 3, 3), 0);
}

}  // namespace
