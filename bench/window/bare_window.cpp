// SPDX-License-Identifier: GPL-2.0-or-later
// The reference for the start: an SDL2 program that opens a window of the editor's size, fills
// it with one colour and shows it, as little as a program with a window does. It draws into the
// window's own surface, as tonvera does, not through a GL context.
#include <SDL.h>

int main() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* window = SDL_CreateWindow("Bare SDL2 window", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, 1280, 800, 0);
    if (!window)
        return 1;
    const auto draw = [window] {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface)
            return;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x20, 0x30, 0x4F));
        SDL_UpdateWindowSurface(window);
    };
    draw();
    for (SDL_Event e; SDL_WaitEvent(&e) && e.type != SDL_QUIT;)
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED)
            draw();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
