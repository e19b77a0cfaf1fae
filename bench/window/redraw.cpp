// SPDX-License-Identifier: GPL-2.0-or-later
// Whole-window redraws at 1280 x 800, side by side in one run: the sdl host's window drawing a
// screen of text over graphics from nothing, against a plain scaled blit (a palette table lookup
// into a 640 x 400 surface, SDL_BlitScaled to the window, the window's surface sent), each frame
// timed to the X server's answer. Prints the medians and their ratio.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/sdl/sdl_window.h"
#include "platform/machine/devices.h"
#include "platform/machine/font.h"
#include "platform/machine/sjis.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int frames = 200;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Boxes of every colour on the frame buffer, and every text cell written: a screen busier than
// the editor's own.
void fillScreen() {
    FrameBuffer& frame = devices.frame;
    for (int i = 0; i < 16; ++i)
        frame.palette[static_cast<std::size_t>(i)] = {static_cast<uint8_t>(i * 16),
                                                      static_cast<uint8_t>(255 - i * 12),
                                                      static_cast<uint8_t>(i * 7)};
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            frame.at(x, y) = static_cast<uint8_t>((x / 40 + y / 25) % 16);
    const std::string kana = "\x82\xA0\x82\xA2\x82\xA4";  // Shift JIS a i u
    for (int row = 1; row <= textRows; ++row)
        for (int col = 1; col <= textColumns; ++col) {
            TextCell& cell = devices.text.at(col, row);
            cell.colour = static_cast<uint8_t>(1 + (col + row) % 7);
            cell.byte = static_cast<uint8_t>('!' + (col * 7 + row) % 90);
        }
    for (int col = 1; col + 1 <= textColumns; col += 2) {
        devices.text.at(col, 12).byte =
            static_cast<uint8_t>(kana[static_cast<std::size_t>(col % 6 / 2 * 2)]);
        devices.text.at(col + 1, 12).byte =
            static_cast<uint8_t>(kana[static_cast<std::size_t>(col % 6 / 2 * 2 + 1)]);
    }
    devices.mouse.cursorShown = true;
    devices.mouse.x = 300;
    devices.mouse.y = 200;
}

}  // namespace

int main() {
    std::string error;
    if (!loadFont(TONVERA_FONT_FILE, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    fillScreen();
    if (openWindow() != 0)
        return 1;
    int width = 0, height = 0;
    SDL_Window* reference = SDL_CreateWindow("Plain scaled blit", 0, 0, 1280, 800, 0);
    if (!reference)
        return 1;
    SDL_Surface* small = SDL_CreateRGBSurfaceWithFormat(0, 640, 400, 32, SDL_PIXELFORMAT_XRGB8888);
    SDL_Surface* target = SDL_GetWindowSurface(reference);
    SDL_GetWindowSize(reference, &width, &height);
    std::array<uint32_t, 16> table{};
    for (std::size_t i = 0; i < 16; ++i) {
        const Rgb c = devices.frame.palette[i];
        table[i] = SDL_MapRGB(small->format, c.r, c.g, c.b);
    }
    // Both windows shown and settled before the timing.
    for (int i = 0; i < 20; ++i) {
        SDL_PumpEvents();
        present();
        SDL_Delay(10);
    }
    std::vector<double> host, blit;
    for (int i = 0; i < frames; ++i) {
        SDL_PumpEvents();
        // A window that lost its picture: every row is drawn and sent.
        SDL_WindowEvent exposed{};
        exposed.event = SDL_WINDOWEVENT_EXPOSED;
        windowEvent(exposed);
        Clock::time_point begin = Clock::now();
        present();
        host.push_back(ms(Clock::now() - begin));

        begin = Clock::now();
        for (int y = 0; y < 400; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(small->pixels) +
                                                    y * small->pitch);
            const uint8_t* from = &devices.frame.pixels[static_cast<std::size_t>(y) * 640];
            for (int x = 0; x < 640; ++x) row[x] = table[from[x] & 15];
        }
        SDL_Rect whole{0, 0, 1280, 800};
        SDL_BlitScaled(small, nullptr, target, &whole);
        SDL_UpdateWindowSurface(reference);
        blit.push_back(ms(Clock::now() - begin));
    }
    const double h = median(host), b = median(blit);
    std::printf(
        "window: whole-window redraw at 1280x800 over %d frames: the host's window %.2f ms, "
        "a plain scaled blit %.2f ms: %.2f x (bar 1.2 x)\n",
        frames, h, b, h / b);
    SDL_FreeSurface(small);
    SDL_DestroyWindow(reference);
    SDL_Quit();
    return 0;
}
