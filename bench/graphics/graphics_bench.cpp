// SPDX-License-Identifier: GPL-2.0-or-later
// Time of one screen of the editor's size, 60 boxes and 80 labels, drawn through the graphics
// front end on each machine back-end.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/console/console.h"
#include "platform/graphics/graphics_driver.h"
#include "platform/graphics/graphics_screen.h"
#include "platform/machine/font.h"
#include "platform/machine/machine.h"

namespace {

// Times one fixed screen on four machine models in turn and prints the mean for each.
// drawOneScreen is the whole workload and is the same for every model, so the figures can be
// compared. The font is loaded once, before the first model, and the program ends with 1 if that
// fails. The budget is only printed: a slow model still leaves the exit code at 0.
void drawOneScreen(const std::string& fullWidth) {
    for (int16_t i = 0; i < 60; ++i) {
        // Three rows of 20 boxes: i = 25 gives x = 158 and y = 190.
        const auto x = static_cast<int16_t>(8 + (i % 20) * 30);
        const auto y = static_cast<int16_t>(100 + (i / 20) * 90);
        drawBox(x, y, static_cast<int16_t>(x + 24), static_cast<int16_t>(y + 80), 6,
                static_cast<int16_t>(i % 16));
    }
    for (int16_t i = 0; i < 80; ++i) {
        const auto x = static_cast<int16_t>((i % 40) * 16);
        const auto y = static_cast<int16_t>(40 + (i / 40) * 200);
        drawLabel(x, y, i % 2 == 0 ? std::string_view(fullWidth) : std::string_view("C#"), 7);
    }
}

}  // namespace

int main() {
    std::string error;
    if (!loadFont(TONVERA_FONT_FILE, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string fullWidth = toSjis("ド");
    struct Model {
        MachineModel model;
        const char* name;
    };
    for (const Model m :
         {Model{MachineModel::fmr, "fmr"}, Model{MachineModel::fmrHires, "fmr-hires"},
          Model{MachineModel::type16, "type16"},
          Model{MachineModel::type16Hires, "type16-hires"}}) {
        configureMachine(m.model);
        resetGraphicsDriver();
        graphStart();
        loadPalette();
        // One screen is drawn before the clock starts, so work done only on a first draw stays out
        // of the mean.
        drawOneScreen(fullWidth);
        constexpr int screens = 200;
        const auto start = std::chrono::steady_clock::now();
        for (int s = 0; s < screens; ++s) drawOneScreen(fullWidth);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        // The mean is the total over 200 screens: 900 ms prints as 4.500.
        std::printf("%-13s %8.3f ms per screen (60 boxes, 80 labels; budget 16 ms)\n", m.name,
                    took.count() / screens);
        graphStop();
    }
    return 0;
}
