// SPDX-License-Identifier: GPL-2.0-or-later
// The SDL host: the machine in a window with real sound and real time. It is a bridge to the
// real-time core: the window (sdl_window), the audio device (sdl_audio) and the window system's
// events with the script and the recording (sdl_input).
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/host/common/dump_files.h"
#include "platform/host/common/host_run.h"
#include "platform/host/common/realtime_core.h"
#include "platform/host/host.h"
#include "platform/host/sdl/sdl_audio.h"
#include "platform/host/sdl/sdl_input.h"
#include "platform/host/sdl/sdl_window.h"
#include "platform/machine/machine.h"
#include "platform/visible_text/visible_text.h"

namespace {

using Clock = std::chrono::steady_clock;

std::FILE* deviceLog = nullptr;

uint64_t clockNow() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
            .count());
}

void sleepUntil(uint64_t at) {
    std::this_thread::sleep_until(Clock::time_point(std::chrono::microseconds(at)));
}

bool eventsWaiting() {
    SDL_PumpEvents();
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
}

// Also wakes for the next script event and for the sound device's rest.
void waitForEvent(int timeoutMs) {
    flushToneAudioLog();
    if (const int untilRest = restToneAudio(); untilRest >= 0)
        timeoutMs = std::min(untilRest, timeoutMs);
    SDL_WaitEventTimeout(nullptr, untilScriptDue(timeoutMs));
}

void finish(int) {
    const uint64_t end = realtimeNow();
    finishRun(end);
    closeToneAudio(realtimeDeviceEnd(end));
    flushToneAudioLog();
    finishInput();
    if (deviceLog)
        std::fclose(deviceLog);
    deviceLog = nullptr;
    SDL_Quit();
}

// A file of the dump folder, or null with the reason.
std::FILE* openDump(const char* name, std::string& error) {
    return openDumpStream((std::filesystem::path(hostRun.dumpFolder) / name).string(), error);
}

constexpr RealtimeBridge sdlBridge{
    .now = clockNow,
    .sleepUntil = sleepUntil,
    .takeEvents = pumpEvents,
    .eventsWaiting = eventsWaiting,
    .waitForEvent = waitForEvent,
    .present = present,
    .screenWantsFrame = framePending,
    .busy = nullptr,
    .devicePosition = toneDevicePosition,
    .holdDevice = holdToneAudio,
    .releaseDevice = releaseToneAudio,
    .placeTone = scheduleTone,
    .inputTaken = noteInput,
    .deviceRate = deviceSampleRate,
    // The device is held while its place is read and a change placed (sdl_audio.h).
    .leadSamples = 0,
};

}  // namespace

// The window system's libraries (D-Bus, X11, the GL drivers) keep some allocations until the
// process ends; the leak checker of sanitizer builds is told not to report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX\nleak:libGL\nleak:swrast_dri\nleak:"
           "libSDL2\n";
}

int startSdlHost() {
    startRealtime(sdlBridge);
    std::string error;
    if (!prepareDumps(error)) {
        std::fprintf(stderr, "tonvera: %s\n", visibleText(error).c_str());
        return 2;
    }
    std::FILE* inputLog = nullptr;
    if (!hostRun.dumpFolder.empty()) {
        inputLog = openDump("input.log", error);
        deviceLog = inputLog ? openDump("device.log", error) : nullptr;
        if (!inputLog || !deviceLog) {
            std::fprintf(stderr, "tonvera: %s\n", visibleText(error).c_str());
            return 2;
        }
    }
    if (!startInput(error, inputLog, clockNow())) {
        std::fprintf(stderr, "%s\n", visibleText(error).c_str());
        return 2;
    }
    if (const int status = openWindow(); status != 0)
        return status;
    SDL_StartTextInput();
    loadHostFont();
    if (!openToneAudio(error, deviceLog))
        std::fprintf(stderr, "tonvera: no sound (%s); the run goes on silent\n", error.c_str());
    bindHost({realtimePoll, realtimeWait, realtimeAwaitInput, realtimeToneChanged});
    setProgramEndHook(finish);
    return 0;
}
