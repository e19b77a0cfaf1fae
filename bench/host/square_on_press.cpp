// SPDX-License-Identifier: GPL-2.0-or-later
// The reference for a click's latency: a minimal SDL2 program that starts a square wave when the
// left button goes down in its window and stops it when the button comes up, on an audio device
// opened as the editor opens its own (48 kHz, 16-bit mono, 96-sample buffers), at the editor's
// level. Esc or closing the window ends it.
#include <SDL.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr int rate = 48000;
constexpr int period = rate / 440;
constexpr int16_t amplitude = 6950;

std::atomic<bool> sounding{false};
int phase = 0;  // the callback's own

void fill(void*, Uint8* stream, int bytes) {
    auto* out = reinterpret_cast<int16_t*>(stream);
    for (int i = 0; i < bytes / 2; ++i) {
        if (!sounding.load(std::memory_order_relaxed)) {
            out[i] = 0;
            phase = 0;
            continue;
        }
        out[i] = phase < period / 2 ? amplitude : static_cast<int16_t>(-amplitude);
        phase = (phase + 1) % period;
    }
}

}  // namespace

int main() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0)
        return 1;
    SDL_Window* window = SDL_CreateWindow("Square on press", 0, 0, 160, 160, 0);
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 96;
    want.callback = fill;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!window || device == 0)
        return 1;
    SDL_PauseAudioDevice(device, 0);
    for (SDL_Event e; SDL_WaitEvent(&e) && e.type != SDL_QUIT;) {
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)
            break;
        if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) &&
            e.button.button == SDL_BUTTON_LEFT)
            sounding = e.type == SDL_MOUSEBUTTONDOWN;
    }
    SDL_CloseAudioDevice(device);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
