// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/sdl_input.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/host/common/dump_files.h"
#include "platform/host/common/host_run.h"
#include "platform/host/common/script.h"
#include "platform/host/sdl/sdl_audio.h"
#include "platform/host/sdl/sdl_timeline.h"
#include "platform/host/sdl/sdl_window.h"
#include "platform/machine/devices.h"
#include "platform/machine/sjis.h"

namespace {

struct Input {
    std::vector<ScriptEvent> script;
    std::size_t nextScript = 0;
    uint64_t scriptDelay = 0;  // microseconds a late host has moved the rest of the script on

    std::FILE* record = nullptr;
    uint64_t recordedMs = 0;
    std::FILE* inputLog = nullptr;
    HostClock::time_point lastPump;
    HostClock::time_point lastInput;
};
Input input;

// The user's input as a script line, at the moment the host takes it: into the recording in
// whole milliseconds, and into input.log of the dumps exactly, on the timeline of tones.log.
void noteInput(const std::string& line) {
    if (!input.record && !input.inputLog)
        return;
    const uint64_t at = timelinePeek();
    if (input.inputLog)
        std::fprintf(input.inputLog, "%s %s\n", formatMilliseconds(at).c_str(), line.c_str());
    if (!input.record)
        return;
    const uint64_t ms = (at + 500) / 1000;
    if (ms > input.recordedMs)
        std::fprintf(input.record, "wait %llu\n",
                     static_cast<unsigned long long>(ms - input.recordedMs));
    input.recordedMs = std::max(input.recordedMs, ms);
    std::fprintf(input.record, "%s\n", line.c_str());
    std::fflush(input.record);
}

void pushKeys(std::string_view bytes) {
    std::string tokens;
    for (char c : bytes) {
        devices.keyboard.push_back(static_cast<uint8_t>(c));
        tokens += " " + scriptKeyToken(static_cast<uint8_t>(c));
    }
    if (!bytes.empty())
        noteInput("key" + tokens);
}

// The mouse at window pixel x, y.
void moveMouse(int x, int y) {
    int cx = 0, cy = 0;
    windowToDevice(x, y, cx, cy);
    if (cx == devices.mouse.x && cy == devices.mouse.y)
        return;
    devices.mouse.x = cx;
    devices.mouse.y = cy;
    noteInput("mouse " + std::to_string(cx) + " " + std::to_string(cy));
}

void setButton(uint8_t button, bool down) {
    if (button != SDL_BUTTON_LEFT && button != SDL_BUTTON_RIGHT)
        return;
    const bool right = button == SDL_BUTTON_RIGHT;
    setMouseButton(right, down);
    const std::string line = std::string(down ? "down " : "up ") + (right ? "right" : "left");
    noteToneAudio(line);
    noteInput(line);
}

std::string_view specialKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return "\r";
        case SDLK_BACKSPACE:
            return "\b";
        case SDLK_ESCAPE:
            return "\x1b";
        case SDLK_TAB:
            return "\t";
        case SDLK_LEFT:
            return "\x1d";
        case SDLK_RIGHT:
            return "\x1c";
        case SDLK_UP:
            return "\x1e";
        case SDLK_DOWN:
            return "\x1f";
        case SDLK_DELETE:
            return "\x1bV";
        case SDLK_INSERT:
            return "\x1bP";
        default:
            return {};
    }
}

// F11 and Alt+Enter belong to the window, not to the program.
bool isFullScreenKey(const SDL_Keysym& key) {
    return key.sym == SDLK_F11 ||
           ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0);
}

// One event of the window system; true when it was input for the program.
bool handleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            // Closing the window asks the program's own quit question, as Esc does.
            pushKeys("\x1b");
            return true;
        case SDL_KEYDOWN: {
            if (isFullScreenKey(e.key.keysym)) {
                if (e.key.repeat == 0)
                    toggleFullScreen();
                return false;
            }
            const std::string_view bytes = specialKey(e.key.keysym.sym);
            if (bytes.empty())
                return false;
            pushKeys(bytes);
            return true;
        }
        case SDL_TEXTINPUT:
            pushKeys(utf8ToSjis(e.text.text));
            return true;
        case SDL_MOUSEMOTION:
            moveMouse(e.motion.x, e.motion.y);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            moveMouse(e.button.x, e.button.y);
            setButton(e.button.button, e.type == SDL_MOUSEBUTTONDOWN);
            return true;
        case SDL_WINDOWEVENT:
            windowEvent(e.window);
            return false;
        default:
            return false;
    }
}

// When the next script event is due, on the real clock.
uint64_t scriptDue() {
    return input.script[input.nextScript].atMilliseconds * 1000 + input.scriptDelay;
}

// An event applied late moves the rest of the script with it: the spacing between events is what
// the program must see (a press held 40 ms, keys a pass apart), and a busy machine would otherwise
// hand a press and its release, or two keys, over in the same poll.
bool applyScript() {
    bool any = false;
    const uint64_t now = sinceStart(HostClock::now());
    while (input.nextScript < input.script.size() && scriptDue() <= now) {
        input.scriptDelay += now - scriptDue();
        applyScriptEvent(input.script[input.nextScript++]);
        any = true;
    }
    return any;
}

}  // namespace

bool startInput(std::string& error, std::FILE* inputLog) {
    input.inputLog = inputLog;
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
    input.lastPump = HostClock::now();
    any = applyScript() || any;
    if (any)
        input.lastInput = input.lastPump;
    return any;
}

HostClock::time_point lastInput() {
    return input.lastInput;
}
HostClock::time_point lastPump() {
    return input.lastPump;
}

int untilScriptDue(int limit) {
    if (input.nextScript >= input.script.size())
        return limit;
    const uint64_t due = scriptDue();
    const uint64_t now = sinceStart(HostClock::now());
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
