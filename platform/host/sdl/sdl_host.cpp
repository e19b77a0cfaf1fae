// SPDX-License-Identifier: GPL-2.0-or-later
// The SDL host: the machine in a window with real sound and real time. This file binds the
// machine's hooks: how a poll, a wait and a wait for input spend real time.
#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/host/common/dump_files.h"
#include "platform/host/common/host_run.h"
#include "platform/host/host.h"
#include "platform/host/sdl/sdl_audio.h"
#include "platform/host/sdl/sdl_input.h"
#include "platform/host/sdl/sdl_timeline.h"
#include "platform/host/sdl/sdl_window.h"
#include "platform/machine/devices.h"
#include "platform/machine/machine.h"
#include "platform/visible_text/visible_text.h"

namespace {

using std::chrono::milliseconds;

constexpr auto framePeriod = milliseconds(16);
constexpr auto pumpPeriod = milliseconds(8);
constexpr int idleBlockMs = 500;

struct SdlHost {
    bool waitedSincePoll = false;
    int quietPolls = 0;
    std::FILE* deviceLog = nullptr;
};
SdlHost host;

bool clickUnread() {
    return !devices.mouse.unread.empty();
}

// Blocks until the window system has something, the next script event is due, a pending frame
// is due or the sound device is to be closed. What woke it is left for the next poll: a program
// polling in a loop takes it there, and a single check for a key (as before a wait for a key, or
// after an ESC) is not handed a key typed later. Input that came while the program worked goes
// to it before a frame is drawn.
void blockForInput() {
    timelineIdled();
    flushToneAudioLog();
    int timeout = idleBlockMs;
    if (framePending()) {
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
            return;
        const int untilDue = untilFrameDue();
        if (untilDue <= 0) {
            present();
        } else {
            timeout = std::min(untilDue, timeout);
        }
    }
    if (const int untilRest = restToneAudio(); untilRest >= 0)
        timeout = std::min(untilRest, timeout);
    timeout = untilScriptDue(timeout);
    SDL_WaitEventTimeout(nullptr, timeout);
}

// A poll that finds nothing new right after another such poll, with no wait between, is an idle
// loop: it blocks instead of spinning. A program busy after input gets a frame time to answer it
// (a pressed key sounds) before its polls draw frames.
void poll() {
    const bool input = pumpEvents();
    const bool changed = screenChanged();
    const bool quiet =
        !input && !changed && !host.waitedSincePoll && devices.keyboard.empty() && !clickUnread();
    if (quiet && host.quietPolls > 0) {
        blockForInput();
    } else if (HostClock::now() - lastInput() >= framePeriod) {
        presentIfDue();
    }
    host.quietPolls = quiet ? host.quietPolls + 1 : 0;
    host.waitedSincePoll = false;
}

void wait(uint32_t us) {
    host.waitedSincePoll = true;
    const HostClock::time_point until = beginWait(us);
    for (;;) {
        const HostClock::time_point now = HostClock::now();
        if (now >= until)
            break;
        if (now - lastPump() >= pumpPeriod) {
            pumpEvents();
            screenChanged();
            presentIfDue();
        }
        std::this_thread::sleep_until(std::min(until, HostClock::now() + pumpPeriod));
    }
    endWait();
}

void awaitInput() {
    blockForInput();
    pumpEvents();
}

// The device is told first: the dumps' tone log and audio.wav are written as the change comes,
// and writing out a long silence before it must not hold the tone back.
void toneChanged() {
    const uint64_t at = timelineNow();
    scheduleTone(at, devices.tone.sounding, devices.tone.frequency);
    logToneChange(at);
}

void finish(int) {
    const uint64_t end = timelineNow();
    finishRun(end);
    closeToneAudio(end);
    flushToneAudioLog();
    finishInput();
    if (host.deviceLog)
        std::fclose(host.deviceLog);
    host.deviceLog = nullptr;
    SDL_Quit();
}

// A file of the dump folder, or null with the reason.
std::FILE* openDump(const char* name, std::string& error) {
    return openDumpStream((std::filesystem::path(hostRun.dumpFolder) / name).string(), error);
}

}  // namespace

// The window system's libraries (D-Bus, X11, the GL drivers) keep some allocations until the
// process ends; the leak checker of sanitizer builds is told not to report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX\nleak:libGL\nleak:swrast_dri\nleak:"
           "libSDL2\n";
}

int startSdlHost() {
    startTimeline();
    std::string error;
    if (!prepareDumps(error)) {
        std::fprintf(stderr, "tonvera: %s\n", visibleText(error).c_str());
        return 2;
    }
    std::FILE* inputLog = nullptr;
    if (!hostRun.dumpFolder.empty()) {
        inputLog = openDump("input.log", error);
        host.deviceLog = inputLog ? openDump("device.log", error) : nullptr;
        if (!inputLog || !host.deviceLog) {
            std::fprintf(stderr, "tonvera: %s\n", visibleText(error).c_str());
            return 2;
        }
    }
    if (!startInput(error, inputLog)) {
        std::fprintf(stderr, "%s\n", visibleText(error).c_str());
        return 2;
    }
    if (const int status = openWindow(); status != 0)
        return status;
    SDL_StartTextInput();
    loadHostFont();
    if (!openToneAudio(error, host.deviceLog))
        std::fprintf(stderr, "tonvera: no sound (%s); the run goes on silent\n", error.c_str());
    bindHost({poll, wait, awaitInput, toneChanged});
    setProgramEndHook(finish);
    return 0;
}
