// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/sdl_input.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/host/common/dump_files.h"
#include "platform/host/common/host_run.h"
#include "platform/host/common/realtime_core.h"
#include "platform/host/common/script.h"
#include "platform/host/sdl/sdl_audio.h"
#include "platform/host/sdl/sdl_window.h"

namespace {

struct Input {
    std::vector<ScriptEvent> script;
    std::size_t nextScript = 0;
    uint64_t start = 0;        // the real clock at the script's time 0
    uint64_t scriptDelay = 0;  // microseconds a late host has moved the rest of the script on

    std::FILE* record = nullptr;
    uint64_t recordedMs = 0;
    std::FILE* inputLog = nullptr;
};
Input input;

uint64_t realNow() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

std::optional<HostKey> hostKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return HostKey::enter;
        case SDLK_BACKSPACE:
            return HostKey::backspace;
        case SDLK_ESCAPE:
            return HostKey::escape;
        case SDLK_TAB:
            return HostKey::tab;
        case SDLK_LEFT:
            return HostKey::left;
        case SDLK_RIGHT:
            return HostKey::right;
        case SDLK_UP:
            return HostKey::up;
        case SDLK_DOWN:
            return HostKey::down;
        case SDLK_DELETE:
            return HostKey::deleteKey;
        case SDLK_INSERT:
            return HostKey::insert;
        default:
            return std::nullopt;
    }
}

// F11 and Alt+Enter belong to the window, not to the program.
bool isFullScreenKey(const SDL_Keysym& key) {
    return key.sym == SDLK_F11 ||
           ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0);
}

// The mouse at window pixel x, y.
void moveMouse(int x, int y) {
    int cx = 0, cy = 0;
    windowToDevice(x, y, cx, cy);
    realtimeMouseAt(cx, cy);
}

// One event of the window system; true when it was input for the program.
bool handleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            realtimeWindowClosed();
            return true;
        case SDL_KEYDOWN: {
            if (isFullScreenKey(e.key.keysym)) {
                if (e.key.repeat == 0)
                    toggleFullScreen();
                return false;
            }
            const std::optional<HostKey> key = hostKey(e.key.keysym.sym);
            if (!key)
                return false;
            realtimeKey(*key);
            return true;
        }
        case SDL_TEXTINPUT:
            realtimeText(e.text.text);
            return true;
        case SDL_MOUSEMOTION:
            moveMouse(e.motion.x, e.motion.y);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            moveMouse(e.button.x, e.button.y);
            if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT)
                realtimeButton(e.button.button == SDL_BUTTON_RIGHT, e.type == SDL_MOUSEBUTTONDOWN);
            return true;
        case SDL_WINDOWEVENT:
            windowEvent(e.window);
            return false;
        default:
            return false;
    }
}

// When the next script event is due, on the real clock since the start.
uint64_t scriptDue() {
    return input.script[input.nextScript].atMilliseconds * 1000 + input.scriptDelay;
}

uint64_t sinceStart() {
    const uint64_t now = realNow();
    return now > input.start ? now - input.start : 0;
}

// An event applied late moves the rest of the script with it: the spacing between events is what
// the program must see (a press held 40 ms, keys a pass apart), and a busy machine would otherwise
// hand a press and its release, or two keys, over in the same poll.
bool applyScript() {
    bool any = false;
    const uint64_t now = sinceStart();
    while (input.nextScript < input.script.size() && scriptDue() <= now) {
        input.scriptDelay += now - scriptDue();
        applyScriptEvent(input.script[input.nextScript++]);
        any = true;
    }
    return any;
}

}  // namespace

bool startInput(std::string& error, std::FILE* inputLog, uint64_t now) {
    input.inputLog = inputLog;
    input.start = now;
    if (const char* script = std::getenv("TONVERA_SCRIPT"); script && *script) {
        if (!readScriptFile(script, input.script, error))
            return false;
    }
    if (const char* record = std::getenv("TONVERA_RECORD"); record && *record) {
        input.record = std::fopen(record, "w");
        if (!input.record) {
            error = std::string("tonvera: cannot write the recording ") + record + ": " +
                    std::strerror(errno);
            return false;
        }
        std::fprintf(input.record,
                     "# recorded by tonvera; replays with TONVERA_HOST=headless TONVERA_SCRIPT\n");
    }
    return true;
}

bool pumpEvents() {
    bool any = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) any = handleEvent(e) || any;
    // The user is at the window: the sound device is made ready before the program asks it.
    if (any)
        wakeToneAudio();
    return applyScript() || any;
}

// The user's input as a script line, at the moment the host takes it: into the recording in
// whole milliseconds, and into input.log of the dumps exactly, on the timeline of tones.log. A
// button goes into the device's log too, beside the tones it starts.
void noteInput(uint64_t at, std::string_view line) {
    if (line.starts_with("down ") || line.starts_with("up "))
        noteToneAudio(std::string(line));
    if (input.inputLog)
        std::fprintf(input.inputLog, "%s %.*s\n", formatMilliseconds(at).c_str(),
                     static_cast<int>(line.size()), line.data());
    if (!input.record)
        return;
    const uint64_t ms = (at + 500) / 1000;
    if (ms > input.recordedMs)
        std::fprintf(input.record, "wait %llu\n",
                     static_cast<unsigned long long>(ms - input.recordedMs));
    input.recordedMs = std::max(input.recordedMs, ms);
    std::fprintf(input.record, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(input.record);
}

int untilScriptDue(int limit) {
    if (input.nextScript >= input.script.size())
        return limit;
    const uint64_t due = scriptDue();
    const uint64_t now = sinceStart();
    return due <= now ? 0
                      : static_cast<int>(std::min<uint64_t>((due - now + 999) / 1000,
                                                            static_cast<uint64_t>(limit)));
}

void finishInput() {
    if (input.record)
        std::fclose(input.record);
    input.record = nullptr;
    if (input.inputLog)
        std::fclose(input.inputLog);
    input.inputLog = nullptr;
}
