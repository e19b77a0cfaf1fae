// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures of the frame buffer after a box and labels, compared with goldens/NAME.png. A failing
// comparison writes goldens/NAME-actual.png; TONVERA_UPDATE_GOLDENS=1 rewrites the goldens.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/console/console.h"
#include "platform/graphics/graphics_screen.h"
#include "platform/host/common/dump_files.h"
#include "platform/machine/devices.h"
#include "tests/platform/graphics/graphics_fixture.h"
#include "tests/support/scenario.h"
#include "tests/support/temp_folder.h"

namespace {

// A frame of the piano panel's kind: a framed box, a full-width label, two half-width ones.
void drawScene() {
    loadPalette();
    drawBox(8, 260, 120, 380, 6, 2);
    drawBox(596, 112, 624, 168, 7, 1);
    drawLabel(24, 300, toSjis("ド"), 7);
    drawLabel(48, 340, "A\xB1", 6);
    drawLabel(604, 150, "C", 7);
    drawLabel(628, 400, toSjis("ぁ"), 5);
}

ScreenImage frameImage() {
    ScreenImage image;
    image.width = devices.frame.width;
    image.height = devices.frame.height;
    for (uint8_t index : devices.frame.pixels)
        image.pixels.push_back(devices.frame.palette[index & 15]);
    return image;
}

void expectGolden(const std::string& name) {
    const TempFolder folder("graphics-" + name);
    const std::filesystem::path actual = folder / (name + ".png");
    std::string error;
    ASSERT_TRUE(writePng(actual.string(), frameImage(), error)) << error;
    expectMatchesGolden(actual, std::filesystem::path(GRAPHICS_GOLDEN_DIR) / (name + ".png"));
}

TEST(GraphicsGolden, SceneOnEachMachine) {
    struct Case {
        MachineModel model;
        const char* name;
    };
    for (const Case c :
         {Case{MachineModel::fmr, "fmr"}, Case{MachineModel::fmrHires, "fmr-hires"},
          Case{MachineModel::type16, "type16"}, Case{MachineModel::type16Hires, "type16-hires"}}) {
        SCOPED_TRACE(c.name);
        startedMachine(c.model);
        drawScene();
        expectGolden(c.name);
    }
}

// Both back-ends are to show the same picture of the same calls.
TEST(GraphicsGolden, BothBackEndsDrawTheSamePixels) {
    for (const auto& [fmr, type16] :
         {std::pair{MachineModel::fmr, MachineModel::type16},
          std::pair{MachineModel::fmrHires, MachineModel::type16Hires}}) {
        startedMachine(fmr);
        drawScene();
        const FrameBuffer first = devices.frame;
        startedMachine(type16);
        drawScene();
        EXPECT_EQ(devices.frame.pixels, first.pixels);
        EXPECT_EQ(devices.frame.palette, first.palette);
    }
}

}  // namespace
