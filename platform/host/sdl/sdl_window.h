// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sdl host's window: the device's picture at a whole scale, centred on black, in a window or
// full screen.
#include <SDL.h>

// Opens the window. Without a display to open it on (no DISPLAY or WAYLAND_DISPLAY, a display
// that does not answer, or SDL falling back to a driver that shows nothing) it prints why and
// gives exit code 1; SDL's dummy and offscreen drivers are taken only when SDL_VIDEODRIVER names
// them. TONVERA_FULLSCREEN=1 starts full screen.
int openWindow();
// Draws the pending picture now, or when a frame time has passed since the last.
void present();
bool framePending();
// A window event: the window lost its picture or changed size.
void windowEvent(const SDL_WindowEvent& e);
// Between the window and full screen (F11, Alt+Enter).
void toggleFullScreen();
// A window pixel as a device pixel, clamped to the device.
void windowToDevice(int x, int y, int& deviceX, int& deviceY);
