// SPDX-License-Identifier: GPL-2.0-or-later
// The SDL2 functions bgx play calls, each taken from the library the first time it is called.
// bgx does not link SDL2, so check, info, midi, import and wav start without loading it and the
// sound, display and bus libraries it brings; only play opens it. A function bgx play starts to
// call is added here.
#include <SDL.h>
#include <dlfcn.h>

namespace {

constexpr const char* libraryName = "libSDL2-2.0.so.0";

void* library() {
    static void* const handle = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The library's own function of that name and type, or null when the library cannot be opened.
template <typename Function>
Function* real(const char* name) {
    void* const handle = library();
    return handle != nullptr ? reinterpret_cast<Function*>(::dlsym(handle, name)) : nullptr;
}

}  // namespace

extern "C" {

const char* SDL_GetError(void) {
    static auto* const f = real<decltype(SDL_GetError)>("SDL_GetError");
    return f != nullptr ? f() : "cannot open libSDL2-2.0.so.0 (install libsdl2-2.0-0)";
}

SDL_bool SDL_SetHint(const char* name, const char* value) {
    static auto* const f = real<decltype(SDL_SetHint)>("SDL_SetHint");
    return f != nullptr ? f(name, value) : SDL_FALSE;
}

int SDL_Init(Uint32 flags) {
    static auto* const f = real<decltype(SDL_Init)>("SDL_Init");
    return f != nullptr ? f(flags) : -1;
}

void SDL_Quit(void) {
    static auto* const f = real<decltype(SDL_Quit)>("SDL_Quit");
    if (f != nullptr)
        f();
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                      const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                      int allowed_changes) {
    static auto* const f = real<decltype(SDL_OpenAudioDevice)>("SDL_OpenAudioDevice");
    return f != nullptr ? f(device, iscapture, desired, obtained, allowed_changes) : 0;
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID dev) {
    static auto* const f = real<decltype(SDL_CloseAudioDevice)>("SDL_CloseAudioDevice");
    if (f != nullptr)
        f(dev);
}

void SDL_PauseAudioDevice(SDL_AudioDeviceID dev, int pause_on) {
    static auto* const f = real<decltype(SDL_PauseAudioDevice)>("SDL_PauseAudioDevice");
    if (f != nullptr)
        f(dev, pause_on);
}

int SDL_QueueAudio(SDL_AudioDeviceID dev, const void* data, Uint32 len) {
    static auto* const f = real<decltype(SDL_QueueAudio)>("SDL_QueueAudio");
    return f != nullptr ? f(dev, data, len) : -1;
}

Uint32 SDL_GetQueuedAudioSize(SDL_AudioDeviceID dev) {
    static auto* const f = real<decltype(SDL_GetQueuedAudioSize)>("SDL_GetQueuedAudioSize");
    return f != nullptr ? f(dev) : 0;
}

void SDL_ClearQueuedAudio(SDL_AudioDeviceID dev) {
    static auto* const f = real<decltype(SDL_ClearQueuedAudio)>("SDL_ClearQueuedAudio");
    if (f != nullptr)
        f(dev);
}

// The fade of a stop reads the queue and clears it while the device takes nothing.
void SDL_LockAudioDevice(SDL_AudioDeviceID dev) {
    static auto* const f = real<decltype(SDL_LockAudioDevice)>("SDL_LockAudioDevice");
    if (f != nullptr)
        f(dev);
}

void SDL_UnlockAudioDevice(SDL_AudioDeviceID dev) {
    static auto* const f = real<decltype(SDL_UnlockAudioDevice)>("SDL_UnlockAudioDevice");
    if (f != nullptr)
        f(dev);
}

Uint32 SDL_GetTicks(void) {
    static auto* const f = real<decltype(SDL_GetTicks)>("SDL_GetTicks");
    return f != nullptr ? f() : 0;
}

void SDL_Delay(Uint32 ms) {
    static auto* const f = real<decltype(SDL_Delay)>("SDL_Delay");
    if (f != nullptr)
        f(ms);
}

}  // extern "C"
