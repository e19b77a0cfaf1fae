// SPDX-License-Identifier: GPL-2.0-or-later
// The FMR back-end at the service seam: the requests it sends, byte for byte, and what the
// machine's frame buffer shows after running them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/graphics/graphics_driver.h"
#include "platform/graphics/graphics_screen.h"
#include "platform/machine/devices.h"
#include "tests/platform/graphics/graphics_fixture.h"

namespace {

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    return s;
}

// One request as text, so a mismatch shows where the sequences part.
std::string describe(uint8_t vector, uint8_t function, uint8_t al,
                     const std::vector<uint8_t>& block) {
    char head[32];
    std::snprintf(head, sizeof head, "%02X/%02X al %02X: ", vector, function, al);
    return head + hex(block);
}

std::vector<std::string> describeAll(const std::vector<GraphicsRequest>& requests) {
    std::vector<std::string> all;
    for (const GraphicsRequest& q : requests)
        all.push_back(describe(q.vector, q.function, static_cast<uint8_t>(q.ax & 0xFF), q.block));
    return all;
}

std::vector<uint8_t> paletteBlock(int index, uint8_t c1, uint8_t c2, uint8_t c3) {
    return words({6, index}) + std::vector<uint8_t>{0, c1, c2, c3};
}

std::vector<uint8_t> textList(int colour, int x, int y, std::string_view text) {
    std::vector<uint8_t> tail{0, static_cast<uint8_t>(text.size())};
    for (std::size_t i = 0; i < 24; ++i)
        tail.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    return words({0x24, 0x51C2, colour, 0x409E, x, y}) + tail;
}

TEST(FmrBackEnd, StartSendsTheOpenSetUpPaletteMouseAndViewportInOrder) {
    // The standard screen gets the upper components with bit 6 inverted; the high-resolution
    // one as they are.
    struct Case {
        MachineModel model;
        int xmax, ymax, viewTop;
        uint8_t full, half;
    };
    // The logical screen's top, virtual 639, is device row 50 of the high-resolution screen.
    for (const Case c : {Case{MachineModel::fmr, 639, 399, 399, 0xBF, 0xC0},
                         Case{MachineModel::fmrHires, 1119, 749, 699, 0xFF, 0x80}}) {
        SCOPED_TRACE(c.xmax);
        freshMachine(c.model);
        recordGraphicsRequests(true);
        graphStart();
        const uint8_t F = c.full, H = c.half;
        const std::array<std::array<uint8_t, 3>, 16> sent{{{0, 0, 0},
                                                           {0, 0, F},
                                                           {F, 0, 0},
                                                           {F, 0, F},
                                                           {0, F, 0},
                                                           {0, F, F},
                                                           {F, F, 0},
                                                           {F, F, F},
                                                           {0x55, 0x55, 0x55},
                                                           {0, 0, H},
                                                           {H, 0, 0},
                                                           {H, 0, H},
                                                           {0, H, 0},
                                                           {0, H, H},
                                                           {H, H, 0},
                                                           {F, F, F}}};
        std::vector<std::string> expected{
            describe(0x92, 0x00, 0, {}),
            describe(0x92, 0x79, 1, {}),
            describe(0xAF, 0x05, 0, {}),
            describe(0x92, 0x04, 0, {}),
            describe(0x92, 0x0F, 0, words({0x0A, 0x20C8, 0, 0, c.xmax, c.ymax})),
        };
        for (int i = 0; i < 16; ++i)
            expected.push_back(
                describe(0x92, 0x03, 0, paletteBlock(i, sent[i][0], sent[i][1], sent[i][2])));
        expected.push_back(describe(0x99, 0x00, 0, {}));
        expected.push_back(describe(0x99, 0x02, 1, {}));
        // The viewport of the whole logical screen, without a frame.
        expected.push_back(describe(0x92, 0x0F, 0, words({0x0A, 0x20C8, 0, 0, c.xmax, c.viewTop})));
        expected.push_back(describe(
            0x92, 0x0F, 0,
            words({0x12, 0x602C, 1, 8, 0, c.ymax, c.xmax, c.ymax - c.viewTop, 0x30A2, 2})));
        EXPECT_EQ(describeAll(graphicsRequests()), expected);
        EXPECT_EQ(driverState.virtXmax, 1023);
    }
    EXPECT_EQ(driverState.virtYmax, 685);
}

TEST(FmrBackEnd, BoxAndLabelCommandListsCarryTheDoublyRoundedDevicePoints) {
    startedMachine(MachineModel::fmr);
    drawBox(596, 112, 624, 168, 6, 2);
    drawLabel(8, 80, "A", 7);
    const std::vector<std::vector<uint8_t>> expected{
        words({0x04, 0x52C2, 1}),
        words({0x12, 0x5382, 6, 0x52E2, 2, 0x4168, 595, 399 - 112, 623, 399 - 167}),
        textList(7, 8, 399 - 79, "A"),
    };
    EXPECT_EQ(commandLists(), expected);
}

TEST(FmrBackEnd, LogicalPointsLandOnTheListedDevicePixels) {
    struct Case {
        int16_t x, y;
        int column, row;
    };
    for (const Case c : {Case{0, 0, 0, 0}, Case{640, 400, 639, 399}, Case{596, 112, 595, 112},
                         Case{624, 168, 623, 167}, Case{8, 80, 8, 79}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        startedMachine(MachineModel::fmr);
        drawBox(c.x, c.y, c.x, c.y, 5, 5);
        EXPECT_EQ(commandLists().back(), words({0x12, 0x5382, 5, 0x52E2, 5, 0x4168, c.column,
                                                399 - c.row, c.column, 399 - c.row}));
        EXPECT_EQ(devices.frame.at(c.column, c.row), 5);
        EXPECT_EQ(countPixels(0, 0, 639, 399, 5), 1);
    }
}

TEST(FmrBackEnd, TextIsCutToTwentyFourBytes) {
    startedMachine(MachineModel::fmr);
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    EXPECT_EQ(driverText(0, 0, 3, thirty), 0);
    EXPECT_EQ(commandLists().back(), textList(3, 0, 0, thirty.substr(0, 24)));
}

TEST(FmrBackEnd, PaletteComponentsAreSentInvertedButShownAndKeptAsMeant) {
    startedMachine(MachineModel::fmr);
    ASSERT_EQ(driverState.colourCode, 4);
    EXPECT_EQ(setPaletteEntry(3, 0xFF, 0x80, 0xAA), 0);
    EXPECT_EQ(requestsTo(0x92).back().block, paletteBlock(3, 0xBF, 0xC0, 0xEA));
    EXPECT_EQ(setPaletteEntry(4, 0x55, 0x7F, 0x00), 0);
    EXPECT_EQ(requestsTo(0x92).back().block, paletteBlock(4, 0x55, 0x7F, 0x00));
    EXPECT_EQ(driverState.paletteCopy[3], (std::array<uint8_t, 3>{0xFF, 0x80, 0xAA}));
    EXPECT_EQ(devices.frame.palette[3], (Rgb{0xFF, 0x80, 0xAA}));
    EXPECT_EQ(devices.frame.palette[4], (Rgb{0x55, 0x7F, 0x00}));
}

TEST(FmrBackEnd, ViewportIsClampedToTheDeviceAndFramedOnRequest) {
    startedMachine(MachineModel::fmr);
    EXPECT_EQ(setViewport(-100, -50, 2000, 3000, 0, 1), 0);
    EXPECT_EQ(commandLists(), (std::vector<std::vector<uint8_t>>{
                                  words({0x0A, 0x20C8, 0, 0, 639, 399}),
                                  words({0x12, 0x602C, 1, 8, 0, 399, 639, 0, 0x30A2, 2})}));

    clearGraphicsRequests();
    setFillMode(1);
    drawBox(0, 0, 640, 400, 3, 3);
    clearGraphicsRequests();
    EXPECT_EQ(setViewport(0, 0, 1023, 639, 1, 5), 0);
    EXPECT_EQ(commandLists(), (std::vector<std::vector<uint8_t>>{
                                  words({0x0A, 0x20C8, 0, 0, 639, 399}),
                                  words({0x12, 0x602C, 1, 8, 0, 399, 639, 0, 0x30A2, 2}),
                                  words({0x12, 0x5382, 5, 0x52E2, 0, 0x4168, 0, 0, 639, 399}),
                                  words({0x0A, 0x20C8, 1, 1, 638, 398}),
                                  words({0x12, 0x602C, 1, 8, 1, 398, 638, 1, 0x30A2, 2})}));
    // The frame in colour 5, the inside filled with 0, and drawing now stays inside.
    EXPECT_EQ(countPixels(0, 0, 639, 0, 5), 640);
    EXPECT_EQ(countPixels(0, 0, 0, 399, 5), 400);
    EXPECT_EQ(countPixels(1, 1, 638, 398, 0), 638 * 398);
    drawBox(0, 0, 640, 400, 2, 2);
    EXPECT_EQ(countPixels(1, 1, 638, 398, 2), 638 * 398);
    EXPECT_EQ(countPixels(0, 0, 639, 0, 5), 640);
    EXPECT_EQ(driverState.viewportLeft, 1);
    EXPECT_EQ(driverState.viewportTop, 398);
}

TEST(FmrBackEnd, ViewportStepsRefusedByTheServiceAreReported) {
    startedMachine(MachineModel::fmr);
    refuseGraphicsFunction(0x92, 0x0F, 4);
    EXPECT_EQ(setViewport(0, 0, 1023, 639, 1, 5), 1);
    // The flag is stored before the service is asked; a flag other than 0 or 1 changes nothing.
    EXPECT_EQ(setFillMode(1), 4);
    EXPECT_EQ(setFillMode(2), 1);
    EXPECT_EQ(driverState.fillFlag, 1);
}

TEST(FmrBackEnd, MouseReportsThePositionOfTheLastPress) {
    struct Case {
        int deviceX, deviceY;
        int16_t x, y;
    };
    for (const Case c : {Case{0, 0, 0, 0}, Case{639, 399, 640, 400}, Case{128, 15, 128, 15},
                         Case{129, 16, 130, 17}, Case{320, 200, 320, 200}}) {
        SCOPED_TRACE(std::to_string(c.deviceX) + "," + std::to_string(c.deviceY));
        startedMachine(MachineModel::fmr);
        devices.mouse.x = c.deviceX;
        devices.mouse.y = c.deviceY;
        devices.mouse.left = true;
        int16_t x = -1, y = -1;
        bool right = true, left = false;
        readMouse(x, y, right, left);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_TRUE(left);
        EXPECT_FALSE(right);
    }

    // Released and moved: the position of the press stays; both down: both reported.
    devices.mouse = {};
    devices.mouse.x = 500;
    devices.mouse.y = 300;
    int16_t x = -1, y = -1;
    bool right = true, left = true;
    readMouse(x, y, right, left);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 200);
    EXPECT_FALSE(left);
    EXPECT_FALSE(right);
    devices.mouse = {};
    devices.mouse.x = 128;
    devices.mouse.y = 15;
    devices.mouse.left = devices.mouse.right = true;
    readMouse(x, y, right, left);
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);
    EXPECT_EQ(x, 128);
    EXPECT_EQ(y, 15);

    // A service error code reads as no button, and records nothing.
    refuseGraphicsFunction(0x99, 0x03, 0x80);
    EXPECT_EQ(mouseButtons(), 0x80);
    devices.mouse.x = 10;
    readMouse(x, y, right, left);
    EXPECT_FALSE(left);
    EXPECT_FALSE(right);
    EXPECT_EQ(x, 128);
}

// A click that starts and ends between two reads is still seen: as a press where it was made, at
// the next read, and as a release at the read after. On both machines' mouse services.
TEST(FmrBackEnd, ClickBetweenTwoReadsIsSeenAsAPressThenARelease) {
    for (const MachineModel model : {MachineModel::fmr, MachineModel::type16}) {
        SCOPED_TRACE(model == MachineModel::fmr ? "fmr" : "type16");
        startedMachine(model);
        devices.mouse.x = 320;
        devices.mouse.y = 200;
        setMouseButton(false, true);
        setMouseButton(false, false);
        devices.mouse.x = 10;  // moved away before the read
        int16_t x = -1, y = -1;
        bool right = true, left = false;
        readMouse(x, y, right, left);
        EXPECT_TRUE(left);
        EXPECT_FALSE(right);
        EXPECT_EQ(x, 320);
        EXPECT_EQ(y, 200);
        readMouse(x, y, right, left);
        EXPECT_FALSE(left);

        // Two clicks inside one long wait: each is a press and a release, in order.
        devices.mouse.x = 100;
        setMouseButton(false, true);
        setMouseButton(false, false);
        devices.mouse.x = 200;
        setMouseButton(false, true);
        setMouseButton(false, false);
        std::vector<std::pair<bool, int16_t>> reads;
        for (int i = 0; i < 5; ++i) {
            readMouse(x, y, right, left);
            reads.emplace_back(left, x);
        }
        const std::vector<std::pair<bool, int16_t>> clicks = {
            {true, 100}, {false, 100}, {true, 200}, {false, 200}, {false, 200}};
        EXPECT_EQ(reads, clicks);

        // A right click while the left button is held: it comes first, as it was, then the held
        // left button.
        setMouseButton(true, true);
        setMouseButton(false, true);
        setMouseButton(true, false);
        readMouse(x, y, right, left);
        EXPECT_FALSE(left);
        EXPECT_TRUE(right);
        readMouse(x, y, right, left);
        EXPECT_TRUE(left);
        EXPECT_FALSE(right);
        // A press a read has seen is not handed out again at its release.
        setMouseButton(false, false);
        readMouse(x, y, right, left);
        EXPECT_FALSE(left);
        EXPECT_FALSE(right);

        // A mouse reset, as at every start of the screen, forgets a click made before it.
        setMouseButton(false, true);
        setMouseButton(false, false);
        mouseReset();
        readMouse(x, y, right, left);
        EXPECT_FALSE(left);
    }
}

TEST(FmrBackEnd, TextCursorOperationSendsItsFormAndDisplayValues) {
    // AL = 1 - visible on function 0Bh, and this console shows the cursor for AL 1: the start's
    // "hide" leaves it shown, the stop's "show" hides it.
    startedMachine(MachineModel::fmr);
    EXPECT_EQ(devices.text.cursorMode, 0x50);
    EXPECT_TRUE(devices.text.cursorVisible);
    EXPECT_EQ(setTextCursor(0, 1), 0);
    EXPECT_EQ(devices.text.cursorMode, 0x10);
    EXPECT_FALSE(devices.text.cursorVisible);
    graphStop();
    EXPECT_EQ(devices.text.cursorMode, 0x50);
    EXPECT_FALSE(devices.text.cursorVisible);
}

TEST(FmrBackEnd, StopEndsTheMouseClearsTerminatesAndFreesTheWorkArea) {
    startedMachine(MachineModel::fmr);
    showMouseCursor();
    drawBox(0, 0, 100, 100, 1, 1);
    graphStop();
    EXPECT_FALSE(devices.mouse.cursorShown);
    EXPECT_TRUE(driverState.workArea.empty());
    EXPECT_EQ(countPixels(0, 0, 639, 399, 0), 640 * 400);
    std::vector<std::string> tail;
    for (const GraphicsRequest& q : graphicsRequests())
        tail.push_back(describe(q.vector, q.function, static_cast<uint8_t>(q.ax & 0xFF), q.block));
    const std::vector<std::string> expected{
        describe(0x99, 0x01, 0, {}), describe(0x92, 0x04, 0, {}), describe(0x99, 0x01, 0, {}),
        describe(0x92, 0x80, 0, {})};
    ASSERT_GE(tail.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(tail.end() - 4, tail.end()), expected);
    // Closed, the service draws nothing more.
    driverBox(0, 0, 1023, 639, 4, 4);
    EXPECT_EQ(countPixels(0, 0, 639, 399, 0), 640 * 400);
}

}  // namespace
