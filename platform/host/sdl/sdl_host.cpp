// The SDL host: the machine in a window with real sound and real time.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
    ScreenImage image;
    ScreenImage shown;                 // the picture the window holds
    SDL_Surface* shownOn = nullptr;    // the window surface it was drawn on
    bool repaintAll = true;            // the window lost its picture (exposed, resized)
    int scale = 1, left = 0, top = 0;  // where the device lies in the window
    std::vector<uint32_t> argb;        // one device row
    std::vector<uint8_t> converted;    // that row in the window's pixel format
    std::vector<uint8_t> scaled;       // and widened to the scale
    std::vector<SDL_Rect> rects;

    Clock::time_point start;
    Clock::time_point deadline;   // where the program's waits have brought machine time
    Clock::time_point waitEnded;  // when the last wait handed control back to the program
    bool idled = true;            // blocked for input since the last wait: re-anchor the timeline
    bool waitedSincePoll = false;
    int quietPolls = 0;
    Clock::time_point lastPresent;
    Clock::time_point lastPump;
    Clock::time_point lastInput;
    ShownState polled;  // the screen at the last poll
    bool presentPending = true;

    std::vector<ScriptEvent> script;
    std::size_t nextScript = 0;
    uint64_t scriptDelay = 0;  // microseconds a late host has moved the rest of the script on

    std::FILE* record = nullptr;
    uint64_t recordedMs = 0;
    std::FILE* inputLog = nullptr;
};
SdlHost host;

uint64_t sinceStart(Clock::time_point t) {
    return static_cast<uint64_t>(std::chrono::duration_cast<microseconds>(t - host.start).count());
}

// Whether machine time starts again from the real clock at this moment.
bool anchorDue(Clock::time_point now) {
    const auto behind = now - host.deadline;
    const bool worked = behind > workLimit && now - host.waitEnded > workLimit;
    return host.idled || worked || behind > stallLimit;
}

// Machine time: the program's wait deadline, or the real clock when the program has fallen behind.
uint64_t timelineNow() {
    const Clock::time_point now = Clock::now();
    if (anchorDue(now)) {
        host.deadline = std::max(host.deadline, now);
        host.idled = false;
        alignToneTimeline(sinceStart(host.deadline));
    }
    return sinceStart(host.deadline);
}

// Machine time as timelineNow() would give it, leaving the timeline as it is: noting an input's
// moment must not move the tones that answer it.
uint64_t timelinePeek() {
    const Clock::time_point now = Clock::now();
    return sinceStart(anchorDue(now) ? std::max(host.deadline, now) : host.deadline);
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
                                     return a.byte == b.byte && a.colour == b.colour &&
                                            a.attribute == b.attribute;
                                 }) &&
                      s.column == text.column && s.row == text.row &&
                      s.cursorVisible == text.cursorVisible && s.pixels == frame.pixels &&
                      s.palette == frame.palette && s.width == frame.width &&
                      s.height == frame.height && s.mouseShown == mouse.cursorShown &&
                      s.cursorShape == mouse.cursorShape &&
                      (!mouse.cursorShown || (s.mouseX == mouse.x && s.mouseY == mouse.y));
    if (same)
        return false;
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

// The device at the largest whole scale a window of this size holds, centred.
void placeDevice(int windowWidth, int windowHeight) {
    const int w = std::max(devices.frame.width, 1), h = std::max(devices.frame.height, 1);
    host.scale = std::max(1, std::min(windowWidth / w, windowHeight / h));
    host.left = std::max(0, (windowWidth - w * host.scale) / 2);
    host.top = std::max(0, (windowHeight - h * host.scale) / 2);
}

// Device rows y0..y1 (exclusive) of the picture, converted to the window's format and scaled.
void drawRows(SDL_Surface* surface, int y0, int y1) {
    const int w = host.image.width, scale = host.scale, left = host.left, top = host.top;
    const int bpp = surface->format->BytesPerPixel;
    const int visible = std::min(w * scale, surface->w - left);  // window pixels a row shows
    host.argb.resize(static_cast<std::size_t>(w));
    host.converted.resize(static_cast<std::size_t>(w * bpp));
    host.scaled.resize(static_cast<std::size_t>(w * scale * bpp));
    for (int y = y0; y < y1; ++y) {
        const Rgb* p =
            &host.image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
        for (int x = 0; x < w; ++x)
            host.argb[static_cast<std::size_t>(x)] = 0xFF000000u |
                                                     static_cast<uint32_t>(p[x].r) << 16 |
                                                     static_cast<uint32_t>(p[x].g) << 8 | p[x].b;
        SDL_ConvertPixels(w, 1, SDL_PIXELFORMAT_ARGB8888, host.argb.data(), w * 4,
                          surface->format->format, host.converted.data(), w * bpp);
        const uint8_t* from = host.converted.data();
        uint8_t* to = host.scaled.data();
        for (int x = 0; x < w; ++x, from += bpp)
            for (int i = 0; i < scale; ++i, to += bpp)
                std::memcpy(to, from, static_cast<std::size_t>(bpp));
        for (int i = 0; i < scale; ++i) {
            const int row = top + y * scale + i;
            if (row >= surface->h)
                return;
            auto* line = static_cast<uint8_t*>(surface->pixels) +
                         static_cast<std::ptrdiff_t>(row) * surface->pitch;
            std::memcpy(line + static_cast<std::ptrdiff_t>(left) * bpp, host.scaled.data(),
                        static_cast<std::size_t>(visible * bpp));
        }
    }
}

// The device in the window on black. Only the device rows that differ from what the window shows
// are drawn and sent: a frame where the mouse status line and the cursor moved costs a few rows,
// not the whole window.
void present() {
    host.lastPresent = Clock::now();
    host.presentPending = false;
    composeScreen(host.image);
    SDL_Surface* surface = SDL_GetWindowSurface(host.window);
    if (!surface)
        return;
    const int w = host.image.width, h = host.image.height;
    placeDevice(surface->w, surface->h);
    const bool all = host.repaintAll || surface != host.shownOn || host.shown.width != w ||
                     host.shown.height != h;
    if (all)
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    host.rects.clear();
    static_assert(sizeof(Rgb) == 3, "rows are compared as bytes");
    const auto rowChanged = [w](int y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        return std::memcmp(&host.image.pixels[at], &host.shown.pixels[at],
                           static_cast<std::size_t>(w) * sizeof(Rgb)) != 0;
    };
    for (int y = 0; y < h;) {
        if (!all && !rowChanged(y)) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < h && (all || rowChanged(end))) ++end;
        drawRows(surface, y, end);
        SDL_Rect r{host.left, host.top + y * host.scale, w * host.scale, (end - y) * host.scale};
        if (SDL_IntersectRect(&r, &surface->clip_rect, &r))
            host.rects.push_back(r);
        y = end;
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (all) {
        SDL_UpdateWindowSurface(host.window);
    } else if (!host.rects.empty()) {
        SDL_UpdateWindowSurfaceRects(host.window, host.rects.data(),
                                     static_cast<int>(host.rects.size()));
    }
    std::swap(host.image, host.shown);
    host.shownOn = surface;
    host.repaintAll = false;
}

void presentIfDue() {
    if (host.presentPending && Clock::now() - host.lastPresent >= framePeriod)
        present();
}

// The user's input as a script line, at the moment the host takes it: into the recording in
// whole milliseconds, and into input.log of the dumps exactly, on the timeline of tones.log.
void noteInput(const std::string& line) {
    if (!host.record && !host.inputLog)
        return;
    const uint64_t at = timelinePeek();
    if (host.inputLog)
        std::fprintf(host.inputLog, "%s %s\n", formatMilliseconds(at).c_str(), line.c_str());
    if (!host.record)
        return;
    const uint64_t ms = (at + 500) / 1000;
    if (ms > host.recordedMs)
        std::fprintf(host.record, "wait %llu\n",
                     static_cast<unsigned long long>(ms - host.recordedMs));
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
    if (!bytes.empty())
        noteInput("key" + tokens);
}

// The mouse at window pixel x, y, in device pixels.
void moveMouse(int x, int y) {
    const int cx =
        std::clamp((x - host.left) / host.scale, 0, std::max(devices.frame.width - 1, 0));
    const int cy =
        std::clamp((y - host.top) / host.scale, 0, std::max(devices.frame.height - 1, 0));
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
    (right ? devices.mouse.right : devices.mouse.left) = down;
    noteInput(std::string(down ? "down " : "up ") + (right ? "right" : "left"));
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

// One event of the window system; true when it was input for the program.
bool handleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            // Closing the window asks the program's own quit question, as Esc does.
            pushKeys("\x1b");
            return true;
        case SDL_KEYDOWN: {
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
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED: {
                    // The mouse maps onto the new size at once, before the frame is drawn.
                    int width = 0, height = 0;
                    SDL_GetWindowSizeInPixels(host.window, &width, &height);
                    placeDevice(width, height);
                    host.repaintAll = true;
                    host.presentPending = true;
                    break;
                }
                default:
                    break;
            }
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
    input = applyScript() || input;
    if (input)
        host.lastInput = host.lastPump;
    return input;
}

// Blocks until the window system has something, the next script event is due or a pending frame
// is due. What woke it is left for the next poll: a program polling in a loop takes it there, and
// a single check for a key (as before a wait for a key, or after an ESC) is not handed a key typed
// later. Input that came while the program worked goes to it before a frame is drawn.
void blockForInput() {
    host.idled = true;
    int timeout = idleBlockMs;
    if (host.presentPending) {
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT))
            return;
        const auto untilDue =
            std::chrono::ceil<milliseconds>(host.lastPresent + framePeriod - Clock::now()).count();
        if (untilDue <= 0) {
            present();
        } else {
            timeout = static_cast<int>(std::min<long long>(untilDue, timeout));
        }
    }
    if (host.nextScript < host.script.size()) {
        const uint64_t due = scriptDue();
        const uint64_t now = sinceStart(Clock::now());
        timeout = due <= now ? 0
                             : static_cast<int>(std::min<uint64_t>((due - now + 999) / 1000,
                                                                   static_cast<uint64_t>(timeout)));
    }
    SDL_WaitEventTimeout(nullptr, timeout);
}

// A poll that finds nothing new right after another such poll, with no wait between, is an idle
// loop: it blocks instead of spinning. A program busy after input gets a frame time to answer it
// (a pressed key sounds) before its polls draw frames.
void poll() {
    const bool input = pumpEvents();
    const bool changed = screenChanged();
    if (changed)
        host.presentPending = true;
    const bool quiet = !input && !changed && !host.waitedSincePoll && devices.keyboard.empty();
    if (quiet && host.quietPolls > 0) {
        blockForInput();
    } else if (Clock::now() - host.lastInput >= framePeriod) {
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
        if (now >= host.deadline)
            break;
        if (now - host.lastPump >= pumpPeriod) {
            pumpEvents();
            if (screenChanged())
                host.presentPending = true;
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
    if (host.record)
        std::fclose(host.record);
    host.record = nullptr;
    if (host.inputLog)
        std::fclose(host.inputLog);
    host.inputLog = nullptr;
    SDL_Quit();
}

// The largest whole multiple of the device that fits the display, at least 1.
int initialScale(int w, int h) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return 1;
    int scale = 1;
    while (w * (scale + 1) <= usable.w * 9 / 10 && h * (scale + 1) <= usable.h * 9 / 10) ++scale;
    return scale;
}

}  // namespace

// The window system's libraries (D-Bus, X11, the GL drivers) keep some allocations until the
// process ends; the leak checker of sanitizer builds is told not to report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX\nleak:libGL\nleak:swrast_dri\nleak:"
           "libSDL2\n";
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
    if (!hostRun.dumpFolder.empty()) {
        const std::string path = (std::filesystem::path(hostRun.dumpFolder) / "input.log").string();
        host.inputLog = std::fopen(path.c_str(), "w");
        if (!host.inputLog) {
            std::fprintf(stderr, "tonvera: cannot write %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return 2;
        }
    }
    if (const char* record = std::getenv("TONVERA_RECORD"); record && *record) {
        host.record = std::fopen(record, "w");
        if (!host.record) {
            std::fprintf(stderr, "tonvera: cannot write the recording %s: %s\n", record,
                         std::strerror(errno));
            return 2;
        }
        std::fprintf(host.record,
                     "# recorded by tonvera; replays with TONVERA_HOST=headless TONVERA_SCRIPT\n");
    }
    // Ctrl+C and kill end the program as for any command, not through a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The picture is drawn into the window's own surface: it starts at once, where a GL context
    // can take a good part of a second to come up, and a frame sends only the rows that changed.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr,
                     "tonvera: no display to open a window on (%s); set TONVERA_HOST=headless to "
                     "run without one\n",
                     SDL_GetError());
        return 1;
    }
    const int w = devices.frame.width, h = devices.frame.height;
    const int scale = initialScale(w, h);
    host.window = SDL_CreateWindow("Tonvera", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   w * scale, h * scale, SDL_WINDOW_RESIZABLE);
    if (!host.window || !SDL_GetWindowSurface(host.window)) {
        std::fprintf(stderr,
                     "tonvera: no display to open a window on (%s); set TONVERA_HOST=headless to "
                     "run without one\n",
                     SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_StartTextInput();
    present();
    loadHostFont();
    if (!openToneAudio(error))
        std::fprintf(stderr, "tonvera: no sound (%s); the run goes on silent\n", error.c_str());
    bindHost({poll, wait, awaitInput, toneChanged});
    setProgramEndHook(finish);
    return 0;
}
