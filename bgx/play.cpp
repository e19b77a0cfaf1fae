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
#include "editor/editor_state.h"
#include "music/playback.h"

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

// A stop fades the tone out over this long, so it ends on silence rather than with a click.
constexpr uint32_t fadeSamples = toneSampleRate * 5 / 1000;
// The latest samples handed to the device: all of those still queued (the silence after the end
// included, two device buffers of at most 8192 samples), for the fade.
constexpr std::size_t historySamples = 32768;
static_assert(historySamples >= queuedSamples + blockSamples + 2 * 8192);

// What the display names for each note: the pitch heard and the phrase (counted as the file's
// "p:" blocks are, its tempo header included).
struct NoteLabel {
    int16_t pitch = 0;  // semitones from the C of octave 0
    enum : uint8_t { sounds, silent, rest } kind = sounds;
    uint32_t phrase = 0;
};

NoteLabel labelOf(const BufferNote& note, int16_t leftOctave, uint64_t phrase) {
    NoteLabel label;
    label.phrase = static_cast<uint32_t>(phrase);
    const auto absolute = static_cast<int16_t>(note.octave + leftOctave - 1);
    label.pitch = static_cast<int16_t>(writtenPitch(absolute, note.step, note.accidental));
    uint16_t frequency = 0;
    if (note.step == restStep)
        label.kind = NoteLabel::rest;
    else if (!cellFrequency(note.octave, note.step, note.accidental, frequency))
        label.kind = NoteLabel::silent;
    else if (note.octave == 4)  // the top key, with the note's accidental, whatever the letter
        label.pitch = static_cast<int16_t>(
            writtenPitch(static_cast<int16_t>(leftOctave + 3), 1, note.accidental));
    return label;
}

// Read before the sound starts: the reader holds one file at a time.
bool readLabels(const BgxArguments& arguments, std::vector<NoteLabel>& labels,
                std::string& reason) {
    MelodyStream stream;
    if (!openMelody(stream, arguments.input, arguments.settings, reason))
        return false;
    BufferNote note;
    while (nextNote(stream, note))
        labels.push_back(labelOf(note, arguments.settings.leftOctave, stream.phrases));
    closeMelody(stream);
    return true;
}

std::string labelText(const std::vector<NoteLabel>& labels, uint64_t number) {
    if (number == 0 || number > labels.size())
        return {};
    const NoteLabel& label = labels[number - 1];
    if (label.kind == NoteLabel::rest)
        return "rest";
    return pitchName(label.pitch) + (label.kind == NoteLabel::silent ? " (silent)" : "");
}

// "  0:01.2 / 0:03.5  O4C+   phrase 2 of 5", rewritten in place on a terminal.
void showProgress(uint64_t playedSamples, int64_t totalMs, const std::vector<NoteLabel>& labels,
                  uint64_t note, uint64_t phrases) {
    // The silence queued after the end is not part of the melody's time.
    const auto elapsed =
        std::min(static_cast<int64_t>(playedSamples * 1000 / toneSampleRate), totalMs);
    std::fprintf(stderr, "\r  %s / %s  %-13s phrase %llu of %llu ", clockText(elapsed).c_str(),
                 clockText(totalMs).c_str(), labelText(labels, note).c_str(),
                 static_cast<unsigned long long>(
                     note == 0 || note > labels.size() ? 0 : labels[note - 1].phrase),
                 static_cast<unsigned long long>(phrases));
    std::fflush(stderr);
}

// Ends the sound without a click: what the device has not yet taken is dropped, and the next
// samples it would have played are queued instead, fading to silence.
void fadeOut(SDL_AudioDeviceID device, const std::vector<int16_t>& history, uint64_t queued,
             uint32_t deviceSamples) {
    SDL_LockAudioDevice(device);
    const auto waiting = static_cast<uint32_t>(SDL_GetQueuedAudioSize(device) / sizeof(int16_t));
    SDL_ClearQueuedAudio(device);
    SDL_UnlockAudioDevice(device);
    const uint64_t next = queued - waiting;  // the first sample the device has not taken
    std::vector<int16_t> tail(fadeSamples + 2 * std::size_t{deviceSamples}, 0);
    for (uint32_t i = 0; i < fadeSamples && i < waiting; ++i) {
        const double gain = 1.0 - static_cast<double>(i + 1) / fadeSamples;
        tail[i] = static_cast<int16_t>(history[(next + i) % history.size()] * gain);
    }
    SDL_QueueAudio(device, tail.data(), static_cast<uint32_t>(tail.size() * sizeof(int16_t)));
    // Played out, or given up on after a fifth of a second (a device that stopped taking).
    for (int waited = 0; waited < 200 && SDL_GetQueuedAudioSize(device) > 0; ++waited) SDL_Delay(1);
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
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::vector<NoteLabel> labels;
    if (terminal && !readLabels(arguments, labels, reason)) {
        reportError(arguments.input + ": " + reason);
        return 1;
    }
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

    std::vector<int16_t> block(blockSamples);
    std::vector<int16_t> history(historySamples);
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
            for (std::size_t i = 0; i < n; ++i) history[(queued + i) % history.size()] = block[i];
            queued += n;
            rendering = n == block.size();
            if (!rendering) {
                // Silence after the end, so the device plays the last samples before it closes.
                const std::vector<int16_t> tail(2 * std::size_t{got.samples}, 0);
                SDL_QueueAudio(device, tail.data(),
                               static_cast<uint32_t>(tail.size() * sizeof(int16_t)));
                for (std::size_t i = 0; i < tail.size(); ++i)
                    history[(queued + i) % history.size()] = 0;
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
            showProgress(played, totalMs, labels, heard, summary.phrases);
        }
        SDL_Delay(5);
    }
    const bool stopped = stopRequested != 0;
    if (stopped && started) {
        fadeOut(device, history, queued, got.samples);
    } else if (!stopped && terminal) {
        showProgress(queued, totalMs, labels, labels.size(), summary.phrases);
    }
    if (terminal)
        std::fputc('\n', stderr);
    SDL_CloseAudioDevice(device);
    SDL_Quit();
    finishRender(render);
    return stopped ? interruptedExit : 0;
}
