// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/sdl_window.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <png.h>

#include "platform/host/common/screen_image.h"
#include "platform/host/sdl/sdl_window_icon.h"
#include "platform/host/sdl/sdl_window_x11.h"
#include "platform/machine/devices.h"

namespace {

// The share of the desktop the window may take at start.
constexpr int desktopPercent = 80;

struct Window {
    SDL_Window* window = nullptr;
    ScreenImage image;
    ScreenImage shown;                 // the picture the window holds
    SDL_Surface* shownOn = nullptr;    // the window surface it was drawn on
    bool repaintAll = true;            // the window lost its picture (exposed, resized)
    int scale = 1, left = 0, top = 0;  // where the device lies in the window
    std::vector<uint32_t> native;      // one device row in the window's format (4 bytes a pixel)
    std::vector<uint32_t> argb;        // one device row
    std::vector<uint8_t> converted;    // that row in the window's pixel format
    std::vector<uint8_t> scaled;       // and widened to the scale
    std::vector<SDL_Rect> rects;
    bool presentPending = true;
    bool placedByHand = false;  // full screen made by covering the display (no window manager)
    SDL_Rect windowed{};        // the window's place before full screen
};
Window win;

void noDisplay(std::string_view why) {
    std::fprintf(stderr,
                 "tonvera: no display to open a window on (%.*s); set TONVERA_HOST=headless to "
                 "run without one\n",
                 static_cast<int>(why.size()), why.data());
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// The displays the session names, none of which SDL could open.
std::string unopenedDisplays() {
    std::string x, wayland;
    if (isSet("DISPLAY"))
        x = std::string("the X display ") + std::getenv("DISPLAY");
    if (isSet("WAYLAND_DISPLAY"))
        wayland = std::string("the Wayland display ") + std::getenv("WAYLAND_DISPLAY");
    if (!x.empty() && !wayland.empty())
        return "neither " + x + " nor " + wayland + " can be opened";
    return (x.empty() ? wayland : x) + " cannot be opened";
}

// SDL falls back to drivers that show nothing when the display fails; they are for tests, taken
// only when SDL_VIDEODRIVER names them.
bool showsNothing(std::string_view driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}
bool named(std::string_view driver) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked)
        return false;
    for (std::string_view list = asked; !list.empty();) {
        const std::size_t comma = list.find(',');
        if (list.substr(0, comma) == driver)
            return true;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

// The largest whole multiple of the device that fits the share of the desktop, at least 1.
int initialScale(int w, int h) {
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        return 1;
    const int fitW = desktop.w * desktopPercent / 100, fitH = desktop.h * desktopPercent / 100;
    int scale = 1;
    while (w * (scale + 1) <= fitW && h * (scale + 1) <= fitH) ++scale;
    return scale;
}

// The device at the largest whole scale a window of this size holds, centred.
void placeDevice(int windowWidth, int windowHeight) {
    const int w = std::max(devices.frame.width, 1), h = std::max(devices.frame.height, 1);
    win.scale = std::max(1, std::min(windowWidth / w, windowHeight / h));
    win.left = std::max(0, (windowWidth - w * win.scale) / 2);
    win.top = std::max(0, (windowHeight - h * win.scale) / 2);
}

// One device row at the scale into window row `to`. On 4 bytes a pixel the row is converted once
// at the device's width and each pixel then written `scale` times; other formats go through
// SDL's conversion.
void widenRow(SDL_Surface* surface, const Rgb* p, uint8_t* to, int visible) {
    const int w = win.image.width, scale = win.scale, bpp = surface->format->BytesPerPixel;
    if (bpp == 4) {
        const SDL_PixelFormat& format = *surface->format;
        const unsigned rShift = format.Rshift, gShift = format.Gshift, bShift = format.Bshift;
        const unsigned rLoss = format.Rloss, gLoss = format.Gloss, bLoss = format.Bloss;
        const uint32_t alpha = format.Amask;
        win.native.resize(static_cast<std::size_t>(w));
        uint32_t* native = win.native.data();
        if (rShift == 16 && gShift == 8 && bShift == 0 && rLoss + gLoss + bLoss == 0) {
            // X servers' usual 24-bit layout, with shifts the compiler knows.
            for (int i = 0; i < w; ++i)
                native[i] = static_cast<uint32_t>(p[i].r) << 16 |
                            static_cast<uint32_t>(p[i].g) << 8 | p[i].b | alpha;
        } else {
            for (int i = 0; i < w; ++i)
                native[i] = static_cast<uint32_t>(p[i].r) >> rLoss << rShift |
                            static_cast<uint32_t>(p[i].g) >> gLoss << gShift |
                            static_cast<uint32_t>(p[i].b) >> bLoss << bShift | alpha;
        }
        const int whole = std::min(w, visible / scale);  // device pixels shown at full width
        uint32_t* out = reinterpret_cast<uint32_t*>(to);
        if (scale == 1) {
            std::memcpy(out, native, static_cast<std::size_t>(visible) * 4);
            return;
        }
        if (scale == 2) {
            for (int i = 0; i < whole; ++i) {
                out[2 * i] = native[i];
                out[2 * i + 1] = native[i];
            }
        } else {
            for (int i = 0; i < whole; ++i)
                for (int k = 0; k < scale; ++k) out[i * scale + k] = native[i];
        }
        // A window narrower than the picture shows part of the next device pixel.
        for (int k = whole * scale; k < visible; ++k) out[k] = native[whole];
        return;
    }
    win.argb.resize(static_cast<std::size_t>(w));
    win.converted.resize(static_cast<std::size_t>(w * bpp));
    win.scaled.resize(static_cast<std::size_t>(w * scale * bpp));
    for (int x = 0; x < w; ++x)
        win.argb[static_cast<std::size_t>(x)] = 0xFF000000u | static_cast<uint32_t>(p[x].r) << 16 |
                                                static_cast<uint32_t>(p[x].g) << 8 | p[x].b;
    SDL_ConvertPixels(w, 1, SDL_PIXELFORMAT_ARGB8888, win.argb.data(), w * 4,
                      surface->format->format, win.converted.data(), w * bpp);
    const uint8_t* from = win.converted.data();
    uint8_t* scaled = win.scaled.data();
    for (int x = 0; x < w; ++x, from += bpp)
        for (int i = 0; i < scale; ++i, scaled += bpp)
            std::memcpy(scaled, from, static_cast<std::size_t>(bpp));
    std::memcpy(to, win.scaled.data(), static_cast<std::size_t>(visible * bpp));
}

// Device rows y0..y1 (exclusive) of the picture into the window surface at the scale: each row
// is widened once into its first window row and copied into the others.
void drawRows(SDL_Surface* surface, int y0, int y1) {
    const int w = win.image.width, scale = win.scale, left = win.left, top = win.top;
    const int bpp = surface->format->BytesPerPixel;
    const int visible = std::min(w * scale, surface->w - left);  // window pixels a row shows
    if (visible <= 0)
        return;
    const auto line = [surface](int row) {
        return static_cast<uint8_t*>(surface->pixels) +
               static_cast<std::ptrdiff_t>(row) * surface->pitch +
               static_cast<std::ptrdiff_t>(win.left) * surface->format->BytesPerPixel;
    };
    for (int y = y0; y < y1; ++y) {
        const int first = top + y * scale;
        if (first >= surface->h)
            return;
        const Rgb* p = &win.image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
        widenRow(surface, p, line(first), visible);
        for (int i = 1; i < scale && first + i < surface->h; ++i)
            std::memcpy(line(first + i), line(first), static_cast<std::size_t>(visible * bpp));
    }
}

// The icon from the program's own PNG, for the window list and the dock.
void setWindowIcon() {
    const std::span<const unsigned char> png = windowIconPng();
    if (png.empty())
        return;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height), 32,
            static_cast<int>(PNG_IMAGE_ROW_STRIDE(image)), SDL_PIXELFORMAT_RGBA32);
        if (icon) {
            SDL_SetWindowIcon(win.window, icon);
            SDL_FreeSurface(icon);
        }
    }
    png_image_free(&image);
}

void enterFullScreen() {
    SDL_GetWindowPosition(win.window, &win.windowed.x, &win.windowed.y);
    SDL_GetWindowSize(win.window, &win.windowed.w, &win.windowed.h);
    win.placedByHand = !windowManagerGrantsFullScreen(win.window);
    if (!win.placedByHand) {
        SDL_SetWindowFullscreen(win.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    // No window manager to ask: the window itself is moved over the whole display and raised.
    SDL_Rect display{};
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(win.window), 0), &display) != 0)
        return;
    SDL_SetWindowPosition(win.window, display.x, display.y);
    SDL_SetWindowSize(win.window, display.w, display.h);
    SDL_RaiseWindow(win.window);
}

void leaveFullScreen() {
    if (!win.placedByHand) {
        SDL_SetWindowFullscreen(win.window, 0);
        return;
    }
    win.placedByHand = false;
    SDL_SetWindowSize(win.window, win.windowed.w, win.windowed.h);
    SDL_SetWindowPosition(win.window, win.windowed.x, win.windowed.y);
}

}  // namespace

int openWindow() {
    const bool asked = isSet("SDL_VIDEODRIVER");
    if (!asked && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        noDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set");
        return 1;
    }
    // Only the window systems the session has: a display that does not answer fails the start
    // instead of sending SDL on to drivers that show nothing.
    if (!asked)
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER,
                                isSet("DISPLAY") && isSet("WAYLAND_DISPLAY") ? "x11,wayland"
                                : isSet("DISPLAY")                           ? "x11"
                                                                             : "wayland",
                                SDL_HINT_OVERRIDE);
    // Ctrl+C and kill end the program as for any command, not through a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The picture is drawn into the window's own surface: it starts at once, where a GL context
    // can take a good part of a second to come up, and a frame sends only the rows that changed.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        noDisplay(asked ? std::string(SDL_GetError()) : unopenedDisplays());
        return 1;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && showsNothing(driver) && !named(driver)) {
        noDisplay(std::string("the display did not answer; SDL fell back to its ") + driver +
                  " driver");
        SDL_Quit();
        return 1;
    }
    const int w = devices.frame.width, h = devices.frame.height;
    const int scale = initialScale(w, h);
    // The window is shown once it has its icon and, when asked for, its full screen, so that it
    // is mapped once, as it stays.
    win.window = SDL_CreateWindow("Tonvera", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  w * scale, h * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!win.window) {
        noDisplay(SDL_GetError());
        SDL_Quit();
        return 1;
    }
    setWindowIcon();
    if (const char* fullScreen = std::getenv("TONVERA_FULLSCREEN");
        fullScreen && std::string_view(fullScreen) == "1")
        enterFullScreen();
    SDL_ShowWindow(win.window);
    if (!SDL_GetWindowSurface(win.window)) {
        noDisplay(SDL_GetError());
        SDL_Quit();
        return 1;
    }
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(win.window, &width, &height);
    placeDevice(width, height);
    return 0;
}

// The device in the window on black. Only the device rows that differ from what the window shows
// are drawn and sent: a frame where the mouse status line and the cursor moved costs a few rows,
// not the whole window.
void present() {
    win.presentPending = false;
    composeScreen(win.image);
    SDL_Surface* surface = SDL_GetWindowSurface(win.window);
    if (!surface)
        return;
    const int w = win.image.width, h = win.image.height;
    placeDevice(surface->w, surface->h);
    const bool all =
        win.repaintAll || surface != win.shownOn || win.shown.width != w || win.shown.height != h;
    if (all) {
        // Black around the picture; the picture's own pixels are all drawn below.
        const int pictureW = w * win.scale, pictureH = h * win.scale;
        const std::array<SDL_Rect, 4> margins{{
            {0, 0, surface->w, win.top},
            {0, win.top + pictureH, surface->w, surface->h - win.top - pictureH},
            {0, win.top, win.left, pictureH},
            {win.left + pictureW, win.top, surface->w - win.left - pictureW, pictureH},
        }};
        const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
        for (const SDL_Rect& margin : margins)
            if (margin.w > 0 && margin.h > 0)
                SDL_FillRect(surface, &margin, black);
    }
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    win.rects.clear();
    static_assert(sizeof(Rgb) == 3, "rows are compared as bytes");
    const auto rowChanged = [w](int y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        return std::memcmp(&win.image.pixels[at], &win.shown.pixels[at],
                           static_cast<std::size_t>(w) * sizeof(Rgb)) != 0;
    };
    for (int y = 0; y < h;) {
        if (!all && !rowChanged(y)) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < h && (all || rowChanged(end))) ++end;
        drawRows(surface, y, end);
        SDL_Rect r{win.left, win.top + y * win.scale, w * win.scale, (end - y) * win.scale};
        if (SDL_IntersectRect(&r, &surface->clip_rect, &r))
            win.rects.push_back(r);
        y = end;
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (all) {
        SDL_UpdateWindowSurface(win.window);
    } else if (!win.rects.empty()) {
        SDL_UpdateWindowSurfaceRects(win.window, win.rects.data(),
                                     static_cast<int>(win.rects.size()));
    }
    std::swap(win.image, win.shown);
    win.shownOn = surface;
    win.repaintAll = false;
}

bool framePending() {
    return win.presentPending;
}

void windowEvent(const SDL_WindowEvent& e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: {
            // The mouse maps onto the new size at once, before the frame is drawn.
            int width = 0, height = 0;
            SDL_GetWindowSizeInPixels(win.window, &width, &height);
            placeDevice(width, height);
            win.repaintAll = true;
            win.presentPending = true;
            break;
        }
        default:
            break;
    }
}

void toggleFullScreen() {
    // A window manager's full screen may also be left by the manager's own means; SDL follows it.
    if (win.placedByHand || (SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN) != 0) {
        leaveFullScreen();
    } else {
        enterFullScreen();
    }
    win.repaintAll = true;
    win.presentPending = true;
}

void windowToDevice(int x, int y, int& deviceX, int& deviceY) {
    deviceX = std::clamp((x - win.left) / win.scale, 0, std::max(devices.frame.width - 1, 0));
    deviceY = std::clamp((y - win.top) / win.scale, 0, std::max(devices.frame.height - 1, 0));
}
