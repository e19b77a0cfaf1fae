// SPDX-License-Identifier: GPL-2.0-or-later
// Preloaded into a program that plays to SDL's disk audio driver. The driver's file
// (SDL_DISKAUDIOFILE) is written unbuffered, each buffer as the driver hands it over, as a device
// takes it; and every write that holds a tone's first sample is noted in BENCH_ONSET_LOG: the
// moment on the monotonic clock in nanoseconds, and the sample's place in the buffer. A tone's
// first sample is the first above half the editor's level after a buffer of silence, so the
// quiet ringing before a band-limited edge does not count.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int loud = 3475;

using Open = std::FILE* (*)(const char*, const char*);
using Write = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);

std::FILE* disk = nullptr;
std::FILE* onsets = nullptr;
bool sounding = false;

template <typename Function>
Function next(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    Function f = nullptr;
    std::memcpy(&f, &symbol, sizeof f);
    return f;
}

std::FILE* watch(std::FILE* f, const char* path, Open open) {
    const char* target = std::getenv("SDL_DISKAUDIOFILE");
    if (!f || !target || std::strcmp(path, target) != 0)
        return f;
    std::setvbuf(f, nullptr, _IONBF, 0);
    disk = f;
    sounding = false;
    if (const char* log = std::getenv("BENCH_ONSET_LOG"); log && !onsets)
        onsets = open(log, "w");
    return f;
}

}  // namespace

extern "C" std::FILE* fopen(const char* path, const char* mode) {
    static const Open real = next<Open>("fopen");
    return watch(real(path, mode), path, real);
}

extern "C" std::FILE* fopen64(const char* path, const char* mode) {
    static const Open real = next<Open>("fopen64");
    return watch(real(path, mode), path, real);
}

extern "C" std::size_t fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* f) {
    static const Write real = next<Write>("fwrite");
    if (f == disk && onsets) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::size_t samples = size * count / sizeof(int16_t);
        bool any = false;
        for (std::size_t i = 0; i < samples; ++i) {
            int16_t s = 0;
            std::memcpy(&s, static_cast<const char*>(data) + i * sizeof s, sizeof s);
            if (s <= loud && s >= -loud)
                continue;
            any = true;
            if (!sounding) {
                std::fprintf(onsets, "%lld %zu\n",
                             static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec, i);
                std::fflush(onsets);
                sounding = true;
            }
        }
        sounding = sounding && any;
    }
    return real(data, size, count, f);
}
