// SPDX-License-Identifier: GPL-2.0-or-later
// The X library is the one SDL has loaded for its x11 driver; it is reached through dlsym, so the
// programs that link the host but open no window do not load it.
#include "platform/host/sdl/sdl_window_x11.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <span>

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)

struct XLibrary {
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XDefaultRootWindow) defaultRootWindow = nullptr;
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool openXLibrary(XLibrary& x) {
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        library = dlopen("libX11.so.6", RTLD_NOW);
    return library && bind(library, "XInternAtom", x.internAtom) &&
           bind(library, "XGetWindowProperty", x.getWindowProperty) &&
           bind(library, "XFree", x.free) && bind(library, "XSetErrorHandler", x.setErrorHandler) &&
           bind(library, "XSync", x.sync) &&
           bind(library, "XDefaultRootWindow", x.defaultRootWindow);
}

// A window manager that has ended leaves its check window named on the root window; asking that
// window's properties then answers with an error, which must not end the program.
bool requestFailed = false;
int noteError(Display*, XErrorEvent*) {
    requestFailed = true;
    return 0;
}

// The 32-bit items of a property (windows, atoms), or none.
template <typename Use>
void readProperty(const XLibrary& x, Display* display, Window window, Atom property, Atom type,
                  Use use) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (x.getWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format,
                            &count, &after, &data) == Success &&
        data) {
        if (actualType == type && format == 32)
            use(std::span<const unsigned long>(reinterpret_cast<const unsigned long*>(data),
                                               count));
        x.free(data);
    }
}

bool fullScreenManaged(const XLibrary& x, Display* display) {
    const Window root = x.defaultRootWindow(display);
    const Atom check = x.internAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = x.internAtom(display, "_NET_SUPPORTED", False);
    const Atom fullScreen = x.internAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Window named = 0, confirmed = 0;
    readProperty(x, display, root, check, XA_WINDOW, [&](std::span<const unsigned long> items) {
        if (!items.empty())
            named = items[0];
    });
    if (named == 0)
        return false;
    x.sync(display, False);
    requestFailed = false;
    const auto previous = x.setErrorHandler(noteError);
    readProperty(x, display, named, check, XA_WINDOW, [&](std::span<const unsigned long> items) {
        if (!items.empty())
            confirmed = items[0];
    });
    x.sync(display, False);
    x.setErrorHandler(previous);
    if (requestFailed || confirmed != named)
        return false;
    bool offered = false;
    readProperty(x, display, root, supported, XA_ATOM, [&](std::span<const unsigned long> items) {
        offered = std::find(items.begin(), items.end(), fullScreen) != items.end();
    });
    return offered;
}

#endif

}  // namespace

bool windowManagerGrantsFullScreen(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info))
        return true;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        XLibrary x;
        return openXLibrary(x) && fullScreenManaged(x, info.info.x11.display);
    }
#endif
    return true;
}
