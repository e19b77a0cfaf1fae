// The SDL host: the machine in a window with real sound and real time.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/host/common/host_run.h"
#include "platform/host/common/screen_image.h"
#include "platform/host/common/script.h"
#include "platform/host/host.h"
#include "platform/host/sdl/sdl_audio.h"
#include "platform/machine/devices.h"
#include "platform/machine/machine.h"
#include "platform/machine/sjis.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Behind its deadlines by more than this and away from its waits as long, the program has been
// doing other work (or polling for input), and its timeline starts again from the real clock.
constexpr auto workLimit = milliseconds(20);
// Lateness that arises inside the waits (a busy machine waking the host late) is made up by the
// waits that follow, so a melody keeps every note in its place; only a stall beyond this gives the
// timeline up.
constexpr auto stallLimit = milliseconds(250);
constexpr auto framePeriod = milliseconds(16);
constexpr auto pumpPeriod = milliseconds(8);
constexpr int idleBlockMs = 500;

struct ShownState {
    std::array<TextCell, textColumns * textRows> cells{};
    int column = 0, row = 0;
    bool cursorVisible = false;
    std::vector<uint8_t> pixels;
    std::array<Rgb, 16> palette{};
    int width = 0, height = 0;
    int mouseX = -1, mouseY = -1;
    bool mouseShown = false;
    std::array<uint16_t, 16> cursorShape{};
};

struct SdlHost {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    ScreenImage image;
    std::vector<uint32_t> argb;

    Clock::time_point start;
    Clock::time_point deadline;  // where the program's waits have brought machine time
    Clock::time_point waitEnded;  // when the last wait handed control back to the program
    bool idled = true;           // blocked for input since the last wait: re-anchor the timeline
    bool waitedSincePoll = false;
    int quietPolls = 0;
    Clock::time_point lastPresent;
    Clock::time_point lastPump;
    ShownState polled;  // the screen at the last poll
    bool presentPending = true;

    std::vector<ScriptEvent> script;
    std::size_t nextScript = 0;
    uint64_t scriptDelay = 0;  // microseconds a late host has moved the rest of the script on

    std::FILE* record = nullptr;
    uint64_t recordedMs = 0;
};
SdlHost host;

uint64_t sinceStart(Clock::time_point t) {
    return static_cast<uint64_t>(std::chrono::duration_cast<microseconds>(t - host.start).count());
}

// Machine time: the program's wait deadline, or the real clock when the program has fallen behind.
uint64_t timelineNow() {
    const Clock::time_point now = Clock::now();
    const auto behind = now - host.deadline;
    const bool worked = behind > workLimit && now - host.waitEnded > workLimit;
    if (host.idled || worked || behind > stallLimit) {
        host.deadline = std::max(host.deadline, now);
        host.idled = false;
        alignToneTimeline(sinceStart(host.deadline));
    }
    return sinceStart(host.deadline);
}

// Whether the screen differs from the last poll's; remembers it when it does.
bool screenChanged() {
    ShownState& s = host.polled;
    const TextScreen& text = devices.text;
    const FrameBuffer& frame = devices.frame;
    const MouseDevice& mouse = devices.mouse;
    const bool same = s.cells.size() == text.cells.size() &&
                      std::equal(s.cells.begin(), s.cells.end(), text.cells.begin(),
                                 [](const TextCell& a, const TextCell& b) {
                                     return a.byte == b.byte && a.colour == b.colour && a.attribute == b.attribute;
                                 }) &&
                      s.column == text.column && s.row == text.row && s.cursorVisible == text.cursorVisible &&
                      s.pixels == frame.pixels && s.palette == frame.palette && s.width == frame.width &&
                      s.height == frame.height && s.mouseShown == mouse.cursorShown &&
                      s.cursorShape == mouse.cursorShape &&
                      (!mouse.cursorShown || (s.mouseX == mouse.x && s.mouseY == mouse.y));
    if (same) return false;
    s.cells = text.cells;
    s.column = text.column;
    s.row = text.row;
    s.cursorVisible = text.cursorVisible;
    s.pixels = frame.pixels;
    s.palette = frame.palette;
    s.width = frame.width;
    s.height = frame.height;
    s.mouseX = mouse.x;
    s.mouseY = mouse.y;
    s.mouseShown = mouse.cursorShown;
    s.cursorShape = mouse.cursorShape;
    return true;
}

void present() {
    composeScreen(host.image);
    const int w = host.image.width, h = host.image.height;
    if (!host.texture || host.textureWidth != w || host.textureHeight != h) {
        if (host.texture) SDL_DestroyTexture(host.texture);
        host.texture = SDL_CreateTexture(host.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        host.textureWidth = w;
        host.textureHeight = h;
        SDL_RenderSetLogicalSize(host.renderer, w, h);
    }
    host.argb.resize(host.image.pixels.size());
    for (std::size_t i = 0; i < host.argb.size(); ++i) {
        const Rgb p = host.image.pixels[i];
        host.argb[i] = 0xFF000000u | static_cast<uint32_t>(p.r) << 16 | static_cast<uint32_t>(p.g) << 8 | p.b;
    }
    SDL_UpdateTexture(host.texture, nullptr, host.argb.data(), w * 4);
    SDL_SetRenderDrawColor(host.renderer, 0, 0, 0, 255);
    SDL_RenderClear(host.renderer);
    SDL_RenderCopy(host.renderer, host.texture, nullptr, nullptr);
    SDL_RenderPresent(host.renderer);
    host.lastPresent = Clock::now();
    host.presentPending = false;
}

void presentIfDue() {
    if (host.presentPending && Clock::now() - host.lastPresent >= framePeriod) present();
}

void recordLine(const std::string& line) {
    if (!host.record) return;
    const uint64_t ms = (timelineNow() + 500) / 1000;
    if (ms > host.recordedMs) std::fprintf(host.record, "wait %llu\n", static_cast<unsigned long long>(ms - host.recordedMs));
    host.recordedMs = std::max(host.recordedMs, ms);
    std::fprintf(host.record, "%s\n", line.c_str());
    std::fflush(host.record);
}

void pushKeys(std::string_view bytes) {
    std::string tokens;
    for (char c : bytes) {
        devices.keyboard.push_back(static_cast<uint8_t>(c));
        tokens += " " + scriptKeyToken(static_cast<uint8_t>(c));
    }
    if (!bytes.empty()) recordLine("key" + tokens);
}

void moveMouse(int x, int y) {
    const int cx = std::clamp(x, 0, std::max(devices.frame.width - 1, 0));
    const int cy = std::clamp(y, 0, std::max(devices.frame.height - 1, 0));
    if (cx == devices.mouse.x && cy == devices.mouse.y) return;
    devices.mouse.x = cx;
    devices.mouse.y = cy;
    recordLine("mouse " + std::to_string(cx) + " " + std::to_string(cy));
}

void setButton(uint8_t button, bool down) {
    if (button != SDL_BUTTON_LEFT && button != SDL_BUTTON_RIGHT) return;
    const bool right = button == SDL_BUTTON_RIGHT;
    (right ? devices.mouse.right : devices.mouse.left) = down;
    recordLine(std::string(down ? "down " : "up ") + (right ? "right" : "left"));
}

std::string_view specialKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return "\r";
        case SDLK_BACKSPACE: return "\b";
        case SDLK_ESCAPE: return "\x1b";
        case SDLK_TAB: return "\t";
        case SDLK_LEFT: return "\x1d";
        case SDLK_RIGHT: return "\x1c";
        case SDLK_UP: return "\x1e";
        case SDLK_DOWN: return "\x1f";
        case SDLK_DELETE: return "\x1bV";
        case SDLK_INSERT: return "\x1bP";
        default: return {};
    }
}

// One event of the window system; true when it was input for the program.
bool handleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            // Closing the window asks the program's own quit question, as Esc does.
            pushKeys("\x1b");
            return true;
        case SDL_KEYDOWN: {
            const std::string_view bytes = specialKey(e.key.keysym.sym);
            if (bytes.empty()) return false;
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
            host.presentPending = true;
            return false;
        default:
            return false;
    }
}

// When the next script event is due, on the real clock.
uint64_t scriptDue() {
    return host.script[host.nextScript].atMilliseconds * 1000 + host.scriptDelay;
}

// An event applied late moves the rest of the script with it: the spacing between events is what
// the program must see (a press held 40 ms, keys a pass apart), and a busy machine would otherwise
// hand a press and its release, or two keys, over in the same poll.
bool applyScript() {
    bool any = false;
    const uint64_t now = sinceStart(Clock::now());
    while (host.nextScript < host.script.size() && scriptDue() <= now) {
        host.scriptDelay += now - scriptDue();
        applyScriptEvent(host.script[host.nextScript++]);
        any = true;
    }
    return any;
}

bool pumpEvents() {
    bool input = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) input = handleEvent(e) || input;
    host.lastPump = Clock::now();
    return applyScript() || input;
}

// Blocks until the window system has something or the next script event is due. What woke it
// is left for the next poll: a program polling in a loop takes it there, and a single check for
// a key (as before a wait for a key, or after an ESC) is not handed a key typed later.
void blockForInput() {
    if (host.presentPending) present();
    int timeout = idleBlockMs;
    if (host.nextScript < host.script.size()) {
        const uint64_t due = scriptDue();
        const uint64_t now = sinceStart(Clock::now());
        timeout = due <= now ? 0 : static_cast<int>(std::min<uint64_t>((due - now + 999) / 1000, idleBlockMs));
    }
    SDL_WaitEventTimeout(nullptr, timeout);
    host.idled = true;
}

// A poll that finds nothing new right after another such poll, with no wait between, is an idle
// loop: it blocks instead of spinning.
void poll() {
    const bool input = pumpEvents();
    const bool changed = screenChanged();
    if (changed) host.presentPending = true;
    const bool quiet = !input && !changed && !host.waitedSincePoll && devices.keyboard.empty();
    if (quiet && host.quietPolls > 0) {
        blockForInput();
    } else {
        presentIfDue();
    }
    host.quietPolls = quiet ? host.quietPolls + 1 : 0;
    host.waitedSincePoll = false;
}

void wait(uint32_t us) {
    host.waitedSincePoll = true;
    timelineNow();
    host.deadline += microseconds(us);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= host.deadline) break;
        if (now - host.lastPump >= pumpPeriod) {
            pumpEvents();
            if (screenChanged()) host.presentPending = true;
            presentIfDue();
        }
        std::this_thread::sleep_until(std::min(host.deadline, Clock::now() + pumpPeriod));
    }
    host.waitEnded = Clock::now();
}

void awaitInput() {
    blockForInput();
    pumpEvents();
}

void toneChanged() {
    const uint64_t at = timelineNow();
    logToneChange(at);
    scheduleTone(at, devices.tone.sounding, devices.tone.frequency);
}

void finish(int) {
    const uint64_t end = timelineNow();
    finishRun(end);
    closeToneAudio(end);
    if (host.record) std::fclose(host.record);
    host.record = nullptr;
    SDL_Quit();
}

// The largest whole multiple of the device that fits the display, at least 1.
int initialScale(int w, int h) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    int scale = 1;
    while (w * (scale + 1) <= usable.w * 9 / 10 && h * (scale + 1) <= usable.h * 9 / 10) ++scale;
    return scale;
}

}  // namespace

// The window system's libraries (D-Bus, X11, the GL drivers) keep some allocations until the
// process ends; the leak checker of sanitizer builds is told not to report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX\nleak:libGL\nleak:swrast_dri\nleak:libSDL2\n";
}

int startSdlHost() {
    host.start = Clock::now();
    host.deadline = host.start;
    host.waitEnded = host.start;
    std::string error;
    if (const char* script = std::getenv("TONVERA_SCRIPT"); script && *script) {
        if (!readScriptFile(script, host.script, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }
    if (!prepareDumps(error)) {
        std::fprintf(stderr, "tonvera: %s\n", error.c_str());
        return 2;
    }
    if (const char* record = std::getenv("TONVERA_RECORD"); record && *record) {
        host.record = std::fopen(record, "w");
        if (!host.record) {
            std::fprintf(stderr, "tonvera: cannot write the recording %s: %s\n", record, std::strerror(errno));
            return 2;
        }
        std::fprintf(host.record, "# recorded by tonvera; replays with TONVERA_HOST=headless TONVERA_SCRIPT\n");
    }
    // Ctrl+C and kill end the program as for any command, not through a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The picture is a few hundred kilobytes a frame: the software renderer shows it well and
    // starts at once, where a GL context can take a good part of a second to come up.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "tonvera: no display to open a window on (%s); set TONVERA_HOST=headless to run without one\n",
                     SDL_GetError());
        return 1;
    }
    const int w = devices.frame.width, h = devices.frame.height;
    const int scale = initialScale(w, h);
    host.window = SDL_CreateWindow("Tonvera", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w * scale, h * scale,
                                   SDL_WINDOW_RESIZABLE);
    if (host.window) host.renderer = SDL_CreateRenderer(host.window, -1, 0);
    if (!host.renderer) {
        std::fprintf(stderr, "tonvera: no display to open a window on (%s); set TONVERA_HOST=headless to run without one\n",
                     SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_RenderSetIntegerScale(host.renderer, SDL_TRUE);
    SDL_StartTextInput();
    present();
    loadHostFont();
    if (!openToneAudio(error)) std::fprintf(stderr, "tonvera: no sound (%s); the run goes on silent\n", error.c_str());
    bindHost({poll, wait, awaitInput, toneChanged});
    setProgramEndHook(finish);
    return 0;
}
