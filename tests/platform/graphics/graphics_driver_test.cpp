// SPDX-License-Identifier: GPL-2.0-or-later
// The driver's own rules: machine detection, the open and its work area, the virtual limits,
// the start failures with their messages, and drawing that stays inside the frame buffer.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "platform/graphics/graphics_driver.h"
#include "platform/graphics/graphics_screen.h"
#include "platform/machine/devices.h"
#include "tests/platform/graphics/graphics_fixture.h"
#include "tests/support/test_host.h"

namespace {

// Runs the driver on simulated machine models and checks its return codes, the shared driverState,
// the recorded service requests and the pixels in the frame buffer. Tests begin with freshMachine
// when they detect and open by themselves, or with startedMachine when the screen must already be
// running. detectMachine comes before openDriver because detection picks the back end that later
// calls go through. Three coordinate systems meet here: driver calls take virtual ones, drawBox
// and drawLabel take logical ones of a 640 by 400 screen, and countPixels reads device pixels.
TEST(GraphicsDriver, OpenAllocatesTheWorkAreaWithItsSizeInTheFirstWord) {
    freshMachine(MachineModel::fmr);
    ASSERT_EQ(detectMachine(), 32);
    EXPECT_EQ(openDriver(0), 0);
    // An argument of 0 gives the default of 1024 bytes; two more hold the size word, hence 1026.
    // The word counts the bytes after itself, so the open with 100 further down gives 102 bytes
    // and the word 100.
    EXPECT_EQ(driverState.workArea.size(), 1026u);
    EXPECT_EQ(readWord(driverState.workArea.data()), 1024);
    EXPECT_EQ(driverState.virtXmax, 8191);
    EXPECT_EQ(driverState.virtYmax, 5115);
    EXPECT_EQ(closeDriver(0), 0);
    EXPECT_TRUE(driverState.workArea.empty());
    EXPECT_EQ(openDriver(100), 0);
    EXPECT_EQ(driverState.workArea.size(), 102u);
    EXPECT_EQ(readWord(driverState.workArea.data()), 100);
}

TEST(GraphicsDriver, RomWordSelectsTheMachineType) {
    struct Case {
        MachineModel model;
        int16_t type;
    };
    // noDriver still detects as 32: the type comes from the machine alone, and the absent driver
    // shows up later, when driverStart fails.
    for (const Case c :
         {Case{MachineModel::fmr, 32}, Case{MachineModel::fmrHires, 32},
          Case{MachineModel::noDriver, 32}, Case{MachineModel::type16, 16},
          Case{MachineModel::type16Hires, 16}, Case{MachineModel::unsupported, -1}}) {
        freshMachine(c.model);
        EXPECT_EQ(detectMachine(), c.type);
        EXPECT_EQ(driverState.machineType, c.type);
    }
}

TEST(GraphicsDriver, VirtualLimitsAndScalings) {
    struct Case {
        MachineModel model;
        uint16_t virtYmax;
    };
    // The y limit follows from the x limit by the ratio of the largest device coordinates,
    // rounded: 1023 * 399 / 639 is 638.8, so 639, and 1023 * 749 / 1119 is 684.7, so 685.
    for (const Case c : {Case{MachineModel::fmr, 639}, Case{MachineModel::fmrHires, 685},
                         Case{MachineModel::type16, 639}, Case{MachineModel::type16Hires, 685}}) {
        startedMachine(c.model);
        EXPECT_EQ(driverState.virtXmax, 1023);
        EXPECT_EQ(driverState.virtYmax, c.virtYmax);
    }
    startedMachine(MachineModel::fmr);
    EXPECT_EQ(deviceX(1023), 639);
    // 512 * 639 / 1023 is 319.8, which must round up to 320; cutting the fraction off would give
    // 319.
    EXPECT_EQ(deviceX(512), 320);
    EXPECT_EQ(virtualX(639), 1023);
    EXPECT_EQ(deviceY(639), 399);

    // Zero and negative values are refused with 1 and must leave the limits of the start in place.
    EXPECT_EQ(setVirtualResolution(0), 1);
    EXPECT_EQ(setVirtualResolution(-4), 1);
    EXPECT_EQ(driverState.virtXmax, 1023);
    // From 16 bits on the value counts as the largest x itself, less one.
    EXPECT_EQ(setVirtualResolution(16), 0);
    EXPECT_EQ(driverState.virtXmax, 15);
    // Below 16 the value is a number of bits: 15 gives 2^15 - 1 = 32767, and y follows as 32767 *
    // 399 / 639 = 20460. So 15 sets a far larger range than 16 does.
    EXPECT_EQ(setVirtualResolution(15), 0);
    EXPECT_EQ(driverState.virtXmax, 32767);
    EXPECT_EQ(driverState.virtYmax, 20460);
}

TEST(GraphicsDriver, StartFailuresWriteTheirMessageOnALineOfItsOwn) {
    struct Case {
        MachineModel model;
        uint8_t vector, function;
        uint16_t status;
        std::string message;
    };
    const std::string failed = " グラフィック環境の初期化失敗! ";
    // A refusal of the opening function 00h shows its own status in decimal, so 7 gives "7" and
    // 0x0105 gives "261". A refusal of a later set-up function shows 2 whatever its status was,
    // here 3, 1 and 9.
    for (const Case& c : {
             Case{MachineModel::unsupported, 0, 0, 0, " このマシンでは実行できません!"},
             Case{MachineModel::noDriver, 0, 0, 0, " グラフィックドライバが組み込まれていません!"},
             Case{MachineModel::fmr, 0x92, 0x00, 7, failed + "7"},
             Case{MachineModel::fmr, 0x92, 0x79, 3, failed + "2"},
             Case{MachineModel::fmr, 0xAF, 0x05, 1, failed + "2"},
             Case{MachineModel::type16, 0xCD, 0x00, 0x0105, failed + "261"},
             Case{MachineModel::type16, 0xCD, 0x2C, 9, failed + "2"},
         }) {
        SCOPED_TRACE(c.message);
        freshMachine(c.model);
        // Status 0 marks the rows where the machine model alone makes the start fail, so nothing
        // is refused for them.
        if (c.status != 0)
            refuseGraphicsFunction(c.vector, c.function, c.status);
        EXPECT_FALSE(driverStart());
        EXPECT_EQ(screenRow(1), toSjis(c.message));
        // The message fills row 1 and the cursor must wait at the start of row 2, so that later
        // output does not run on behind it.
        EXPECT_EQ(devices.text.row, 2);
        EXPECT_EQ(devices.text.column, 1);
        // A failed start must not leave the work area allocated, whichever step failed.
        EXPECT_TRUE(driverState.workArea.empty());
    }
}

TEST(GraphicsDriver, FailedSetUpTerminatesTheService) {
    freshMachine(MachineModel::fmr);
    refuseGraphicsFunction(0x92, 0x79, 3);
    recordGraphicsRequests(true);
    EXPECT_EQ(detectMachine(), 32);
    EXPECT_EQ(openDriver(0), 2);
    ASSERT_FALSE(graphicsRequests().empty());
    // The service was already initialised when function 79h was refused, so the last request has
    // to be the terminating 80h; without it the service would stay active after a failed open.
    EXPECT_EQ(graphicsRequests().back().function, 0x80);
}

TEST(GraphicsDriver, OnAMachineOfNeitherTypeEveryCallReturnsMinusOneAndTouchesNothing) {
    freshMachine(MachineModel::unsupported);
    EXPECT_FALSE(driverStart());
    // Taken after driverStart, because the failing start writes its message to the text screen and
    // so changes the text version itself.
    const uint32_t textVersion = devices.text.version;
    const uint32_t frameVersion = devices.frame.version;
    recordGraphicsRequests(true);
    for (const int16_t status :
         {driverClear(), setViewport(0, 0, 1023, 639, 1, 1), setFillMode(1),
          setPaletteEntry(1, 2, 3, 4), driverBox(0, 0, 100, 100, 1, 2), driverText(0, 0, 7, "AB"),
          mouseInit(), mouseEnd(), setMouseCursor(1), mouseButtons(), setTextCursor(1, 1),
          closeDriver(0), driverStop(0)})
        EXPECT_EQ(status, -1);
    EXPECT_TRUE(graphicsRequests().empty());
    EXPECT_EQ(devices.text.version, textVersion);
    EXPECT_EQ(devices.frame.version, frameVersion);
    // setFillMode(1) was among the calls, so a flag still at 0 shows that a refused call does not
    // change the driver's state either.
    EXPECT_EQ(driverState.fillFlag, 0);
}

TEST(GraphicsDriver, EachDetectionChoosesTheBackEndAnew) {
    // The driver's state is kept from one machine to the next, as a program run twice keeps it.
    startedMachine(MachineModel::type16);
    // installTestHost is used in place of freshMachine, which would reset the driver and hide a
    // back end left over from the type 16 machine.
    installTestHost(MachineModel::fmr);
    ASSERT_EQ(detectMachine(), 32);
    ASSERT_EQ(openDriver(0), 0);
    // Recording starts after the open, so the single INT 92h request counted below is the one from
    // driverClear.
    recordGraphicsRequests(true);
    EXPECT_EQ(driverClear(), 0);
    ASSERT_EQ(requestsTo(0x92).size(), 1u);
    EXPECT_TRUE(tableCalls().empty());

    installTestHost(MachineModel::unsupported);
    // Detection alone has to drop the earlier back end: no open follows, yet the next calls must
    // return -1 and send nothing.
    EXPECT_EQ(detectMachine(), -1);
    recordGraphicsRequests(true);
    EXPECT_EQ(driverClear(), -1);
    EXPECT_EQ(setViewport(0, 0, 100, 100, 1, 1), -1);
    EXPECT_TRUE(graphicsRequests().empty());
}

TEST(GraphicsDriver, ProgramEndsWithExitCodeOneWhenTheScreenCannotStart) {
    for (const MachineModel m : {MachineModel::unsupported, MachineModel::noDriver}) {
        // graphStart ends the process on failure, so it runs in the child process of a death test,
        // and the machine is set up inside that statement too.
        EXPECT_EXIT(
            {
                freshMachine(m);
                graphStart();
            },
            testing::ExitedWithCode(1), "");
    }
}

TEST(GraphicsDriver, RestartGivesTheDefaultPaletteUntilTheEditorsIsLoaded) {
    for (const MachineModel m : {MachineModel::fmr, MachineModel::type16}) {
        startedMachine(m);
        loadPalette();
        EXPECT_EQ(devices.frame.palette[15], (Rgb{170, 170, 170}));
        EXPECT_EQ(devices.frame.palette[8], (Rgb{128, 128, 128}));
        // Stopping and starting again must put back the defaults: entry 15 goes from 170 to 255
        // and entry 8 from 128 to 0x55. The editor's colours return only with another loadPalette.
        graphStop();
        graphStart();
        EXPECT_EQ(devices.frame.palette[15], (Rgb{255, 255, 255}));
        EXPECT_EQ(devices.frame.palette[8], (Rgb{0x55, 0x55, 0x55}));
        EXPECT_EQ(devices.frame.palette[9], (Rgb{0, 0, 0x80}));
        loadPalette();
        EXPECT_EQ(devices.frame.palette[15], (Rgb{170, 170, 170}));
    }
}

TEST(GraphicsDriver, HighResolutionScreenShowsTheLogicalScreenBelowFiftyEmptyRows) {
    for (const MachineModel m : {MachineModel::fmrHires, MachineModel::type16Hires}) {
        startedMachine(m);
        ASSERT_EQ(devices.frame.width, 1120);
        ASSERT_EQ(devices.frame.height, 750);
        // 640 by 400 scaled by 1.75 is 1120 by 700, which leaves 750 - 700 = 50 rows over at the
        // top. Frame and fill share colour 3, so one count covers the whole box.
        drawBox(0, 0, 640, 400, 3, 3);
        EXPECT_EQ(countPixels(0, 0, 1119, 49, 0), 1120 * 50);
        EXPECT_EQ(countPixels(0, 50, 1119, 749, 3), 1120 * 700);
    }
}

TEST(GraphicsDriver, SolidBoxesAndErasing) {
    for (const MachineModel m : {MachineModel::fmr, MachineModel::type16}) {
        startedMachine(m);
        // Logical rows 100 and 150 land on device rows 99 and 149: the rounding is done twice.
        drawBox(100, 100, 200, 150, 1, 1);
        // Both corners belong to the box: columns 100 to 200 are 101 and rows 99 to 149 are 51.
        // The same count over the whole screen then proves that nothing was drawn elsewhere.
        EXPECT_EQ(countPixels(100, 99, 200, 149, 1), 101 * 51);
        EXPECT_EQ(countPixels(0, 0, 639, 399, 1), 101 * 51);
        drawBox(100, 100, 200, 150, 0, 0);
        EXPECT_EQ(countPixels(0, 0, 639, 399, 0), 640 * 400);
    }
}

TEST(GraphicsDriver, DrawingFarOutsideAndAtTheEdgesStaysInTheFrame) {
    for (const MachineModel m : {MachineModel::fmr, MachineModel::fmrHires, MachineModel::type16,
                                 MachineModel::type16Hires}) {
        startedMachine(m);
        const int w = devices.frame.width, h = devices.frame.height;
        // The viewport keeps the 50 rows above the logical screen of the high resolution empty.
        const int firstRow = h == 750 ? 50 : 0;
        // The frame in colour 1 falls outside the screen on all sides, so the visible part must
        // hold the fill colour 2 alone.
        drawBox(-1000, -1000, 2000, 2000, 1, 2);
        EXPECT_EQ(countPixels(0, firstRow, w - 1, h - 1, 2), w * (h - firstRow));
        // With firstRow 0 the rectangle ends at row -1, so countPixels visits nothing and returns
        // 0, which equals w * 0.
        EXPECT_EQ(countPixels(0, 0, w - 1, firstRow - 1, 0), w * firstRow);
        // The ends of the 16-bit range: scaling or adding a width here would overflow if it were
        // done in 16 bits.
        drawBox(-32768, -32768, 32767, 32767, 4, 5);
        drawBox(32767, 32767, 32767, 32767, 4, 5);
        drawLabel(636, 10, "WW", 7);
        drawLabel(-6, 400, "WW", 7);
        drawLabel(0, -30, toSjis("ド"), 7);
        drawLabel(32767, -32768, "W", 7);
        driverText(1020, 0, 7, std::string(60, 'W'));
        EXPECT_EQ(devices.frame.width, w);
        EXPECT_EQ(devices.frame.pixels.size(), static_cast<std::size_t>(w * h));
        // The labels at the right and bottom edges show their part inside the screen.
        EXPECT_GT(countPixels(w - 4, 0, w - 1, h - 1, 7), 0);
        EXPECT_GT(countPixels(0, h - 17, 3, h - 1, 7), 0);
    }
}

}  // namespace
