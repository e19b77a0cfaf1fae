// SPDX-License-Identifier: GPL-2.0-or-later
// bgx play: the melody through the sound device, rendered as it plays.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include "bgx/commands.h"
#include "bgx/tone_render.h"

namespace {

constexpr int interruptedExit = 130;
// About a fifth of a second waits in the device's queue: enough against a busy machine, little
// enough that a stop is heard at once.
constexpr uint32_t queuedSamples = toneSampleRate / 5;
constexpr std::size_t blockSamples = 1024;

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int) {
    stopRequested = 1;
}

// "  0:01.2 / 0:03.5  note 3 of 12", rewritten in place on a terminal.
void showProgress(uint64_t playedSamples, int64_t totalMs, uint64_t note, uint64_t notes) {
    // The silence queued after the end is not part of the melody's time.
    const auto elapsed =
        std::min(static_cast<int64_t>(playedSamples * 1000 / toneSampleRate), totalMs);
    std::fprintf(stderr, "\r  %s / %s  note %llu of %llu ", clockText(elapsed).c_str(),
                 clockText(totalMs).c_str(), static_cast<unsigned long long>(note),
                 static_cast<unsigned long long>(notes));
    std::fflush(stderr);
}

// The number of the note heard at a sample: the latest that started at or before it.
uint64_t noteHeard(const ToneRender& render, uint64_t sample, uint64_t previous) {
    const uint64_t kept = std::min<uint64_t>(render.startsWritten, render.starts.size());
    uint64_t heard = previous;
    for (uint64_t i = render.startsWritten - kept; i < render.startsWritten; ++i) {
        const NoteStart& start = render.starts[i % render.starts.size()];
        if (start.sample <= sample && start.number > heard)
            heard = start.number;
    }
    return heard;
}

}  // namespace

int runPlay(const BgxArguments& arguments) {
    std::string reason;
    MelodySummary summary;
    if (!summarizeMelody(arguments.input, arguments.settings, summary, reason)) {
        reportError(arguments.input + ": " + reason);
        return 1;
    }
    const int64_t totalMs = summary.milliseconds;
    ToneRender render;
    if (!startRender(render, arguments.input, arguments.settings, summary.tempo, toneSampleRate,
                     reason)) {
        reportError(arguments.input + ": " + reason);
        return 1;
    }

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        reportError(std::string("no sound: ") + SDL_GetError());
        finishRender(render);
        return 1;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = toneSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 1024;
    SDL_AudioSpec got{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (device == 0) {
        reportError(std::string("no sound device: ") + SDL_GetError());
        SDL_Quit();
        finishRender(render);
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const uint64_t notes = summary.notes + summary.rests;
    std::vector<int16_t> block(blockSamples);
    uint64_t queued = 0;  // samples handed to the device
    uint64_t heard = 0;
    bool rendering = true;
    uint32_t lastShown = 0;
    bool started = false;
    while (stopRequested == 0) {
        const auto waiting =
            static_cast<uint32_t>(SDL_GetQueuedAudioSize(device) / sizeof(int16_t));
        if (rendering && waiting < queuedSamples) {
            const std::size_t n = renderMelody(render, block);
            if (n > 0 && SDL_QueueAudio(device, block.data(),
                                        static_cast<uint32_t>(n * sizeof(int16_t))) != 0) {
                reportError(std::string("sound device: ") + SDL_GetError());
                stopRequested = 1;
                break;
            }
            queued += n;
            rendering = n == block.size();
            if (!rendering) {
                // Silence after the end, so the device plays the last samples before it closes.
                const std::vector<int16_t> tail(2 * std::size_t{got.samples}, 0);
                SDL_QueueAudio(device, tail.data(),
                               static_cast<uint32_t>(tail.size() * sizeof(int16_t)));
                queued += tail.size();
            }
            continue;
        }
        if (!started) {
            // The device starts only once the queue is full, so it never begins on silence.
            SDL_PauseAudioDevice(device, 0);
            started = true;
        }
        if (!rendering && waiting == 0)
            break;
        const uint64_t played = queued - waiting;
        heard = noteHeard(render, played, heard);
        if (terminal && SDL_GetTicks() - lastShown >= 100) {
            lastShown = SDL_GetTicks();
            showProgress(played, totalMs, heard, notes);
        }
        SDL_Delay(5);
    }
    const bool stopped = stopRequested != 0;
    if (stopped) {
        // Silence at once: what waits in the queue is dropped, not played out.
        SDL_PauseAudioDevice(device, 1);
        SDL_ClearQueuedAudio(device);
    } else if (terminal) {
        showProgress(queued, totalMs, notes, notes);
    }
    if (terminal)
        std::fputc('\n', stderr);
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    finishRender(render);
    return stopped ? interruptedExit : 0;
}
