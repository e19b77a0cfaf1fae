// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/platform/host/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Each function opens its own connection to the display, reads one thing, copies it into the
// result and closes the connection again. What Xlib allocated is freed only after the copy. A
// failed read gives an empty result with no error text, so a caller cannot tell it from a window
// that has no class or icon.
ScreenImage rootPixels(const std::string& display) {
    ScreenImage image;
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return image;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, root, &attributes);
    if (XImage* x = XGetImage(d, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
        image.width = attributes.width;
        image.height = attributes.height;
        image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
        // Moves the mask down to bit 0 and the pixel by the same distance. With mask 0xFF00 the
        // shift is 8 and the mask becomes 0xFF, so pixel 0x123456 gives 0x34. The test for a zero
        // mask ends the loop where no bit is set.
        const auto channel = [](unsigned long pixel, unsigned long mask) {
            int shift = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                ++shift;
            }
            return static_cast<uint8_t>((pixel >> shift) & mask);
        };
        for (int y = 0; y < image.height; ++y)
            for (int px = 0; px < image.width; ++px) {
                const unsigned long p = XGetPixel(x, px, y);
                image.pixels[static_cast<std::size_t>(y) * image.width + px] = {
                    channel(p, x->red_mask), channel(p, x->green_mask), channel(p, x->blue_mask)};
            }
        XDestroyImage(x);
    }
    XCloseDisplay(d);
    return image;
}

std::string windowClass(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return {};
    std::string name;
    XClassHint hint{};
    if (XGetClassHint(d, window, &hint) != 0) {
        name = hint.res_class ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XCloseDisplay(d);
    return name;
}

std::vector<uint32_t> windowIcon(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return {};
    std::vector<uint32_t> icon;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 4 MiB are read. A window without the property also
    // returns Success, but with null data, hence the second condition.
    if (XGetWindowProperty(d, window, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        // Format 32 items come as longs, sign-extended where a long is wider.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        // The cast keeps the low 32 bits: 0xFF102030, held in a 64-bit long as 0xFFFFFFFFFF102030,
        // comes out as 0xFF102030 again.
        for (unsigned long i = 0; i < count; ++i) icon.push_back(static_cast<uint32_t>(items[i]));
        XFree(data);
    }
    XCloseDisplay(d);
    return icon;
}
