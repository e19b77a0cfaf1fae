// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the window system under an X11 window offers, asked of the X server directly.
#include <SDL.h>

// Whether a window manager runs that takes a window to full screen when asked (EWMH's
// _NET_WM_STATE_FULLSCREEN). Without one, a window is put over the whole display by moving and
// sizing it. Windows of other window systems are always granted full screen.
bool windowManagerGrantsFullScreen(SDL_Window* window);
