// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "platform/tone/tone_synthesis.h"

namespace {

using Clock = std::chrono::steady_clock;

// A buffer handed to the device that holds a tone's first sample, or a change that came too late
// for its sample, as the callback notes it for the log.
struct Noted {
    Clock::time_point at;
    bool late = false;
    uint16_t frequency = 0;
    uint32_t index = 0;  // the first sample's place in its buffer, or how late the change was
};

struct Onset {
    uint64_t sample = 0;  // on the stream
    uint16_t frequency = 0;
};

struct ToneAudio {
    bool available = false;  // the audio subsystem started
    SDL_AudioDeviceID device = 0;
    SDL_AudioDeviceID held = 0;  // locked by the main thread across a tone change
    std::FILE* log = nullptr;
    // Shared with the callback, under the device lock. The stream counts samples over every
    // opening of the device; the generator starts again from 0 at each.
    ToneSynth synth;
    uint64_t base = 0;  // the stream sample of the generator's sample 0
    std::array<Onset, 256> onsets{};
    std::size_t onsetsFirst = 0, onsetsCount = 0;
    std::array<Noted, 256> noted{};
    std::size_t notedCount = 0;
    bool silent = true;
    uint64_t silentSince = 0;    // the stream sample where the silence began
    Clock::time_point lastFill;  // when the device last called back
    // While the device is closed the stream goes on with the real clock from here.
    uint64_t closedAt = 0;
    Clock::time_point closedTime = Clock::now();
};
ToneAudio audio;

int64_t samplesIn(uint64_t microseconds) {
    return static_cast<int64_t>((microseconds * deviceSampleRate + 500'000) / 1'000'000);
}

double monotonicMilliseconds(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

void note(const Noted& n) {
    if (audio.notedCount < audio.noted.size())
        audio.noted[audio.notedCount++] = n;
}

void fill(void*, Uint8* stream, int bytes) {
    const std::span<int16_t> out(reinterpret_cast<int16_t*>(stream),
                                 static_cast<std::size_t>(bytes) / sizeof(int16_t));
    const uint64_t first = audio.base + audio.synth.position;
    renderTone(audio.synth, out);
    const uint64_t end = first + out.size();
    const Clock::time_point now = Clock::now();
    audio.lastFill = now;
    while (audio.onsetsCount > 0 && audio.onsets[audio.onsetsFirst].sample < end) {
        const Onset& o = audio.onsets[audio.onsetsFirst];
        note(
            {now, false, o.frequency, static_cast<uint32_t>(o.sample - std::min(o.sample, first))});
        audio.onsetsFirst = (audio.onsetsFirst + 1) % audio.onsets.size();
        --audio.onsetsCount;
    }
    if (!toneSynthSilent(audio.synth)) {
        audio.silent = false;
    } else if (!audio.silent) {
        audio.silent = true;
        audio.silentSince = end;
    }
}

uint64_t samplesSince(Clock::time_point t) {
    const auto since =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count();
    return static_cast<uint64_t>(samplesIn(static_cast<uint64_t>(std::max<int64_t>(since, 0))));
}

// Where the stream is now: the sample the device plays, taken as the start of the last buffer it
// was given moved on by the real clock since, at most to that buffer's end; so the moment a
// change is placed at does not jump by a buffer with the phase of the callbacks. While the device
// is closed, the real clock's count since it closed.
uint64_t streamPosition() {
    if (audio.device == 0)
        return audio.closedAt + samplesSince(audio.closedTime);
    SDL_LockAudioDevice(audio.device);
    const uint64_t given = audio.base + audio.synth.position;
    const Clock::time_point lastFill = audio.lastFill;
    SDL_UnlockAudioDevice(audio.device);
    const uint64_t played = std::min<uint64_t>(samplesSince(lastFill), deviceBufferSamples);
    return std::max(audio.base, given + played - std::min<uint64_t>(given, deviceBufferSamples));
}

void logLine(const std::string& line, Clock::time_point at = Clock::now()) {
    if (audio.log)
        std::fprintf(audio.log, "%.3f %s\n", monotonicMilliseconds(at), line.c_str());
}

// The device starts at the stream's place now, or earlier where a change is waiting to be placed:
// the place it was given was read a moment before.
bool openDevice(std::string& error, uint64_t changeAt = UINT64_MAX) {
    const uint64_t position = std::min(streamPosition(), changeAt);
    SDL_AudioSpec want{};
    want.freq = deviceSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = deviceBufferSamples;
    want.callback = fill;
    SDL_AudioSpec have{};
    // The generator, the log and the stream are set before the device's thread first calls back.
    startToneSynth(audio.synth, deviceSampleRate);
    audio.base = position;
    audio.lastFill = Clock::now();
    audio.onsetsCount = 0;
    audio.silent = true;
    audio.silentSince = position;
    audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio.device == 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_PauseAudioDevice(audio.device, 0);
    logLine("open " + std::to_string(deviceSampleRate) + " Hz, buffer " +
            std::to_string(have.samples) + " samples, driver " + SDL_GetCurrentAudioDriver());
    return true;
}

void closeDevice() {
    flushToneAudioLog();
    audio.closedAt = streamPosition();
    audio.closedTime = Clock::now();
    SDL_CloseAudioDevice(audio.device);
    audio.device = 0;
    logLine("close");
}

}  // namespace

bool openToneAudio(std::string& error, std::FILE* log) {
    audio.log = log;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    audio.closedTime = Clock::now();
    if (!openDevice(error)) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    audio.available = true;
    return true;
}

int64_t toneDevicePosition() {
    if (!audio.available)
        return -1;
    if (audio.device == 0)
        return static_cast<int64_t>(streamPosition());
    SDL_LockAudioDevice(audio.device);
    const uint64_t next = audio.base + audio.synth.position;
    SDL_UnlockAudioDevice(audio.device);
    return static_cast<int64_t>(next);
}

uint64_t scheduleTone(uint64_t placed, bool on, uint16_t frequency) {
    if (!audio.available)
        return placed;
    std::string error;
    if (audio.device == 0 && !openDevice(error, placed)) {
        logLine("no device: " + error);
        return placed;
    }
    SDL_LockAudioDevice(audio.device);
    const uint64_t next = audio.base + audio.synth.position;
    // Too late for its sample, the change goes to the first one the device has not been given.
    const uint64_t at = std::max(placed, next);
    if (at > placed)
        note({Clock::now(), true, frequency, static_cast<uint32_t>(at - placed)});
    if (scheduleToneChange(audio.synth, {at - std::min(at, audio.base), on, frequency}) && on &&
        audio.onsetsCount < audio.onsets.size()) {
        audio.onsets[(audio.onsetsFirst + audio.onsetsCount) % audio.onsets.size()] = {at,
                                                                                       frequency};
        ++audio.onsetsCount;
    }
    SDL_UnlockAudioDevice(audio.device);
    return at;
}

void holdToneAudio() {
    audio.held = audio.device;
    if (audio.held != 0)
        SDL_LockAudioDevice(audio.held);
}

void releaseToneAudio() {
    if (audio.held != 0)
        SDL_UnlockAudioDevice(audio.held);
    audio.held = 0;
}

void wakeToneAudio() {
    std::string error;
    if (audio.available && audio.device == 0 && !openDevice(error))
        logLine("no device: " + error);
}

int restToneAudio() {
    if (audio.device == 0)
        return -1;
    SDL_LockAudioDevice(audio.device);
    const bool silent = audio.silent;
    const uint64_t quiet = audio.base + audio.synth.position - audio.silentSince;
    SDL_UnlockAudioDevice(audio.device);
    if (!silent)
        return -1;
    if (quiet >= static_cast<uint64_t>(deviceSampleRate)) {
        closeDevice();
        return -1;
    }
    return static_cast<int>((static_cast<uint64_t>(deviceSampleRate) - quiet) * 1000 /
                            static_cast<uint64_t>(deviceSampleRate)) +
           1;
}

void noteToneAudio(const std::string& line) {
    logLine(line);
}

void flushToneAudioLog() {
    if (audio.device == 0)
        return;
    std::array<Noted, 256> noted;
    SDL_LockAudioDevice(audio.device);
    const std::size_t count = audio.notedCount;
    std::copy_n(audio.noted.begin(), count, noted.begin());
    audio.notedCount = 0;
    SDL_UnlockAudioDevice(audio.device);
    for (std::size_t i = 0; i < count; ++i) {
        const Noted& n = noted[i];
        logLine(n.late ? "late: a change to " + std::to_string(n.frequency) + " Hz placed " +
                             std::to_string(n.index) + " samples after its own"
                       : "tone " + std::to_string(n.frequency) + " Hz handed over, sample " +
                             std::to_string(n.index) + " of its buffer",
                n.at);
    }
    if (audio.log)
        std::fflush(audio.log);
}

void closeToneAudio(uint64_t endSample) {
    if (audio.device == 0)
        return;
    // Bounded, so a device that stopped consuming cannot hold the program's end.
    const uint64_t end = endSample + deviceBufferSamples;
    const Uint64 giveUp = SDL_GetTicks64() + 3000;
    while (streamPosition() < end && SDL_GetTicks64() <= giveUp) SDL_Delay(5);
    closeDevice();
    audio.available = false;
}
