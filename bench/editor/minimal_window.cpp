// SPDX-License-Identifier: GPL-2.0-or-later
// The reference for the editor's idle cost: an SDL2 program that only opens a window of the
// editor's size and waits for its events.
#include <SDL.h>

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* window = SDL_CreateWindow("Minimal SDL2 window", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, 1280, 800, 0);
    if (!window)
        return 1;
    for (SDL_Event e; SDL_WaitEvent(&e) && e.type != SDL_QUIT;) {
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
