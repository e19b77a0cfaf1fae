#include "platform/host/sdl/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <span>

#include "platform/host/common/dump_files.h"
#include "platform/host/common/tone_synthesis.h"

namespace {

// A change scheduled by the main thread lies this far ahead of what the device has been given.
constexpr uint64_t leadSamples = 2048;
// 10 ms a buffer: a device that paces itself by whole milliseconds keeps the real clock's pace.
constexpr uint16_t bufferSamples = 441;

struct ToneAudio {
    SDL_AudioDeviceID device = 0;
    ToneSynth synth;  // shared with the callback, under the device lock
    // Main thread only: where machine time 0 lies in the stream, and the last change placed.
    int64_t offset = static_cast<int64_t>(leadSamples);
    uint64_t lastPlaced = 0;
};
ToneAudio audio;

void fill(void*, Uint8* stream, int bytes) {
    auto* out = reinterpret_cast<int16_t*>(stream);
    renderTone(audio.synth, std::span(out, static_cast<std::size_t>(bytes) / sizeof(int16_t)));
}

}  // namespace

bool openToneAudio(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = toneSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = bufferSamples;
    want.callback = fill;
    SDL_AudioSpec have{};
    audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio.device == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    startToneSynth(audio.synth);
    SDL_PauseAudioDevice(audio.device, 0);
    return true;
}

void alignToneTimeline(uint64_t nowMicroseconds) {
    if (audio.device == 0)
        return;
    SDL_LockAudioDevice(audio.device);
    audio.offset = static_cast<int64_t>(audio.synth.position + leadSamples) -
                   static_cast<int64_t>(sampleAt(nowMicroseconds));
    SDL_UnlockAudioDevice(audio.device);
}

void scheduleTone(uint64_t atMicroseconds, bool on, uint16_t frequency) {
    if (audio.device == 0)
        return;
    const int64_t at = static_cast<int64_t>(sampleAt(atMicroseconds)) + audio.offset;
    // Changes keep their order even when an anchor moved the timeline back.
    audio.lastPlaced = std::max(audio.lastPlaced, static_cast<uint64_t>(std::max<int64_t>(at, 0)));
    SDL_LockAudioDevice(audio.device);
    scheduleToneChange(audio.synth, {audio.lastPlaced, on, frequency});
    SDL_UnlockAudioDevice(audio.device);
}

void closeToneAudio(uint64_t endMicroseconds) {
    if (audio.device == 0)
        return;
    // Bounded, so a device that stopped consuming cannot hold the program's end.
    const uint64_t end =
        std::max(audio.lastPlaced,
                 static_cast<uint64_t>(std::max<int64_t>(
                     static_cast<int64_t>(sampleAt(endMicroseconds)) + audio.offset, 0))) +
        bufferSamples;
    const Uint64 giveUp = SDL_GetTicks64() + 3000;
    for (;;) {
        SDL_LockAudioDevice(audio.device);
        const bool done = audio.synth.position >= end;
        SDL_UnlockAudioDevice(audio.device);
        if (done || SDL_GetTicks64() > giveUp)
            break;
        SDL_Delay(5);
    }
    SDL_CloseAudioDevice(audio.device);
    audio.device = 0;
}
