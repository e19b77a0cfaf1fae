// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/platform/host/x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Reads a window's pixels and sends it a close request, each over a connection of its own that is
// closed before returning. lowestBit turns a colour mask into the shift that brings its channel
// down to bit 0, and grabWindow uses it to put the server's pixels into one fixed layout.
int lowestBit(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

WindowPicture grabWindow(const std::string& displayName, const std::string& windowId) {
    WindowPicture picture;
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return picture;
    // The id is read as decimal; text that does not start with a number makes stoul throw.
    const Window window = std::stoul(windowId);
    XWindowAttributes attributes{};
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, window, &attributes))
        image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image) {
        picture.width = attributes.width;
        picture.height = attributes.height;
        const int r = lowestBit(image->red_mask), g = lowestBit(image->green_mask),
                  b = lowestBit(image->blue_mask);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                // With a red mask of 0xFF and a blue mask of 0xFF0000, pixel 0x563412 becomes
                // 0x123456.
                picture.pixels.push_back(static_cast<uint32_t>(((p & image->red_mask) >> r) << 16 |
                                                               ((p & image->green_mask) >> g) << 8 |
                                                               ((p & image->blue_mask) >> b)));
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return picture;
}

void closeWindow(const std::string& displayName, const std::string& windowId) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = std::stoul(windowId);
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With NoEventMask the server hands the event to the client that created the window. It is
    // only a request: the program decides what to do, and may ask a question first.
    XSendEvent(display, e.xclient.window, False, NoEventMask, &e);
    XFlush(display);
    XCloseDisplay(display);
}
