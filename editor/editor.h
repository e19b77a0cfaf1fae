// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Start-up, the main loop and the end of the program.
[[noreturn]] void startEditor();
// The start-up sequence up to the main loop: settings, tables and the first screen.
void runStartUp();
void initLabels();
void drawTitle();
[[noreturn]] void shutDownEditor();
void mainLoop();
void showMouseStatus();
void dispatchButtons();
void handleKey();
void askQuitByKeyboard();
void askQuitByMouse();
