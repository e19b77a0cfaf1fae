// SPDX-License-Identifier: GPL-2.0-or-later
// The web host: the machine on a canvas in a browser page, one thread under Asyncify. The page
// (web/tonvera-page.js) queues the DOM's input; the host takes it at its polls and waits, blocks
// the idle editor until input comes, and draws only frames that changed. Tones are placed on the
// AudioContext's sample clock at the moment of machine time they belong to.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/common/host_run.h"
#include "platform/host/common/screen_image.h"
#include "platform/host/host.h"
#include "platform/machine/devices.h"
#include "platform/machine/machine.h"
#include "platform/machine/sjis.h"

// The page's side: each call goes to window.tonveraPage (web/tonvera-page.js); the glue here only
// moves values between the program's memory and the page, which keeps its own state.
// webNextEvent: the oldest queued event, its fields and its text (cut to the buffer), or 0.
// webBlockForInput: gives the browser control until an event is queued or the time is up.
// webPresentRows: rows first..last-1 of an RGBA picture of the device onto the canvas.
// webAudioPosition: the AudioContext's clock in samples at 44.1 kHz, or -1 while there is no sound.
// webAudioLead: how far ahead of that clock a tone must be placed to reach it in time (samples).
// webScheduleTone: the tone from that sample of the AudioContext's clock on; the moment of machine
// time it belongs to goes with it, for the page's record.
// clang-format off
EM_JS(int32_t, webNextEvent, (int32_t* fields, char* text, std::size_t textSize), {
    var e = tonveraPage.nextEvent();
    if (!e) return 0;
    HEAP32[fields >> 2] = e.x || 0;
    HEAP32[(fields >> 2) + 1] = e.y || 0;
    HEAP32[(fields >> 2) + 2] = e.button || 0;
    stringToUTF8(e.text || "", text, textSize);
    return e.kind;
});
EM_JS(int32_t, webEventsWaiting, (), {
    return tonveraPage.eventsWaiting();
});
EM_JS(void, webBlockForInput, (int32_t timeoutMs), {
    // The program's end unwinds through the resume as an ExitStatus, which is no error.
    Asyncify.handleSleep(function(wakeUp) {
        tonveraPage.blockForInput(timeoutMs, function() {
            try { wakeUp(); } catch (e) { handleException(e); }
        });
    });
});
EM_JS(void, webPresentRows, (const uint8_t* rgba, int32_t width, int32_t height, int32_t first,
                              int32_t last), {
    tonveraPage.presentRows(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height,
                            first, last);
});
EM_JS(double, webAudioPosition, (), {
    return tonveraPage.audioPosition();
});
EM_JS(double, webAudioLead, (), {
    return tonveraPage.audioLead();
});
EM_JS(void, webScheduleTone, (double sample, int32_t on, int32_t frequency, double machineMs), {
    tonveraPage.scheduleTone(sample, on, frequency, machineMs);
});
EM_JS(void, webProgramEnded, (int32_t exitCode), {
    tonveraPage.programEnded(exitCode);
});
// clang-format on

namespace {

// The kinds of queued input; mouse events give device x, y and the button (0 left, 2 right),
// key events the DOM's key name, text events UTF-8.
enum class PageEvent : int32_t { none = 0, mouseMove, buttonDown, buttonUp, key, text };

// Machine time and its anchoring to the real clock, as in the sdl host (microseconds).
constexpr double workLimit = 20'000;
constexpr double stallLimit = 250'000;
constexpr double framePeriod = 16'000;
constexpr double pumpPeriod = 8'000;
// A program that polls without pause still lets the browser run this often.
constexpr double yieldPeriod = 16'000;
constexpr int idleBlockMs = 500;

struct WebHost {
    double start = 0;      // the page clock (microseconds) at machine time 0
    double deadline = 0;   // where the program's waits have brought machine time
    double waitEnded = 0;  // when the last wait handed control back
    bool idled = true;     // blocked for input since the last wait: re-anchor the timeline
    bool waitedSincePoll = false;
    int quietPolls = 0;
    double lastPresent = -1e12;
    double lastPump = 0;
    double lastInput = -1e12;
    double lastYield = 0;
    bool presentPending = true;
    ShownState polled;
    ScreenImage image;
    ScreenImage shown;
    std::vector<uint8_t> rgba;
    // Where machine time 0 lies on the AudioContext's sample clock; the last sample placed.
    double audioOffset = 0;
    double lastPlaced = 0;
    bool audioAligned = false;
};
WebHost host;

double clockNow() {
    return emscripten_get_now() * 1000.0;
}

bool anchorDue(double now) {
    const double behind = now - host.deadline;
    const bool worked = behind > workLimit && now - host.waitEnded > workLimit;
    return host.idled || worked || behind > stallLimit;
}

// The sample of machine time on the 44.1 kHz timeline, as the dumps count it.
double machineSample(double machineMicroseconds) {
    return static_cast<double>(sampleAt(static_cast<uint64_t>(machineMicroseconds)));
}

void alignAudio(double machineMicroseconds) {
    const double played = webAudioPosition();
    if (played < 0)
        return;
    host.audioOffset = played + webAudioLead() - machineSample(machineMicroseconds);
    host.audioAligned = true;
}

uint64_t machineTime(double at) {
    return static_cast<uint64_t>(std::max(0.0, at - host.start));
}

// Machine time: the program's wait deadline, or the real clock when the program fell behind.
uint64_t timelineNow() {
    const double now = clockNow();
    if (anchorDue(now)) {
        host.deadline = std::max(host.deadline, now);
        host.idled = false;
        alignAudio(host.deadline - host.start);
    }
    return machineTime(host.deadline);
}

bool screenChanged() {
    return takeScreenChange(host.polled);
}

// The composed screen onto the canvas: only the band of rows that differ from what it shows.
void present() {
    host.lastPresent = clockNow();
    host.presentPending = false;
    composeScreen(host.image);
    const int w = host.image.width, h = host.image.height;
    const bool all = host.shown.width != w || host.shown.height != h;
    int first = 0, last = h;
    if (!all) {
        const auto rowSame = [w](int y) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
            return std::memcmp(&host.image.pixels[at], &host.shown.pixels[at],
                               static_cast<std::size_t>(w) * sizeof(Rgb)) == 0;
        };
        while (first < h && rowSame(first)) ++first;
        while (last > first && rowSame(last - 1)) --last;
    }
    if (first < last) {
        host.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        for (std::size_t i = static_cast<std::size_t>(first) * static_cast<std::size_t>(w);
             i < static_cast<std::size_t>(last) * static_cast<std::size_t>(w); ++i) {
            const Rgb& p = host.image.pixels[i];
            host.rgba[i * 4] = p.r;
            host.rgba[i * 4 + 1] = p.g;
            host.rgba[i * 4 + 2] = p.b;
            host.rgba[i * 4 + 3] = 255;
        }
        webPresentRows(host.rgba.data(), w, h, first, last);
    }
    std::swap(host.image, host.shown);
}

void presentIfDue() {
    if (host.presentPending && clockNow() - host.lastPresent >= framePeriod)
        present();
}

void pushKeys(std::string_view bytes) {
    for (char c : bytes) devices.keyboard.push_back(static_cast<uint8_t>(c));
}

// The bytes of a named key, as the sdl host gives them.
std::string_view specialKey(std::string_view name) {
    struct Named {
        std::string_view name, bytes;
    };
    static constexpr std::array<Named, 10> keys{{{"Enter", "\r"},
                                                 {"Backspace", "\b"},
                                                 {"Escape", "\x1b"},
                                                 {"Tab", "\t"},
                                                 {"ArrowLeft", "\x1d"},
                                                 {"ArrowRight", "\x1c"},
                                                 {"ArrowUp", "\x1e"},
                                                 {"ArrowDown", "\x1f"},
                                                 {"Delete", "\x1bV"},
                                                 {"Insert", "\x1bP"}}};
    for (const Named& k : keys)
        if (k.name == name)
            return k.bytes;
    return {};
}

// Takes the page's queued input into the devices; true when there was any.
bool takeInput() {
    bool any = false;
    std::array<int32_t, 4> fields{};
    std::array<char, 256> text{};
    for (;;) {
        const auto kind =
            static_cast<PageEvent>(webNextEvent(fields.data(), text.data(), text.size()));
        if (kind == PageEvent::none)
            break;
        any = true;
        switch (kind) {
            case PageEvent::mouseMove:
            case PageEvent::buttonDown:
            case PageEvent::buttonUp: {
                devices.mouse.x = std::clamp(fields[0], 0, std::max(devices.frame.width - 1, 0));
                devices.mouse.y = std::clamp(fields[1], 0, std::max(devices.frame.height - 1, 0));
                if (kind != PageEvent::mouseMove)
                    (fields[2] == 2 ? devices.mouse.right : devices.mouse.left) =
                        kind == PageEvent::buttonDown;
                break;
            }
            case PageEvent::key:
                pushKeys(specialKey(text.data()));
                break;
            case PageEvent::text:
                pushKeys(utf8ToSjis(text.data()));
                break;
            case PageEvent::none:
                break;
        }
    }
    return any;
}

bool pumpEvents() {
    const bool input = takeInput();
    host.lastPump = clockNow();
    if (input)
        host.lastInput = host.lastPump;
    return input;
}

// Lets the browser run (events, painting, timers) when the program has kept it for too long.
void yieldIfDue() {
    if (clockNow() - host.lastYield >= yieldPeriod) {
        emscripten_sleep(0);
        host.lastYield = clockNow();
    }
}

// Blocks until the page has input or a pending frame is due. What woke it is left for the next
// poll, as in the sdl host.
void blockForInput() {
    host.idled = true;
    int timeout = idleBlockMs;
    if (host.presentPending) {
        if (webEventsWaiting())
            return;
        const double untilDue = host.lastPresent + framePeriod - clockNow();
        if (untilDue <= 0) {
            present();
        } else {
            timeout = std::min(timeout, static_cast<int>(untilDue / 1000) + 1);
        }
    }
    webBlockForInput(timeout);
    host.lastYield = clockNow();
}

void poll() {
    const bool input = pumpEvents();
    const bool changed = screenChanged();
    if (changed)
        host.presentPending = true;
    const bool quiet = !input && !changed && !host.waitedSincePoll && devices.keyboard.empty();
    if (quiet && host.quietPolls > 0) {
        blockForInput();
    } else {
        if (clockNow() - host.lastInput >= framePeriod)
            presentIfDue();
        yieldIfDue();
    }
    host.quietPolls = quiet ? host.quietPolls + 1 : 0;
    host.waitedSincePoll = false;
}

void wait(uint32_t us) {
    host.waitedSincePoll = true;
    timelineNow();
    host.deadline += us;
    for (;;) {
        const double now = clockNow();
        if (now >= host.deadline)
            break;
        if (now - host.lastPump >= pumpPeriod) {
            pumpEvents();
            if (screenChanged())
                host.presentPending = true;
            presentIfDue();
        }
        const double until = std::min(host.deadline, clockNow() + pumpPeriod);
        emscripten_sleep(static_cast<unsigned>(std::max(0.0, (until - clockNow()) / 1000)));
        host.lastYield = clockNow();
    }
    host.waitEnded = clockNow();
}

void awaitInput() {
    blockForInput();
    pumpEvents();
}

void toneChanged() {
    const uint64_t at = timelineNow();
    logToneChange(at);
    const double played = webAudioPosition();
    if (played < 0)
        return;
    const auto placedAt = [at] {
        return machineSample(static_cast<double>(at)) + host.audioOffset;
    };
    // Sound that started late, or a context that was held (a background tab, no user gesture
    // yet), leaves the timeline apart from the context's clock: it starts again from here.
    if (!host.audioAligned || placedAt() > played + webAudioLead() + stallLimit * 0.0441)
        alignAudio(static_cast<double>(at));
    // Changes keep their order even when an anchor moved the timeline back.
    host.lastPlaced = std::max(host.lastPlaced, std::max(0.0, placedAt()));
    webScheduleTone(host.lastPlaced, devices.tone.sounding ? 1 : 0, devices.tone.frequency,
                    static_cast<double>(at) / 1000);
}

void finish(int exitCode) {
    const uint64_t end = timelineNow();
    present();
    finishRun(end);
    webProgramEnded(exitCode);
}

}  // namespace

// The text screen as UTF-8 rows, as NAME.txt of the dumps.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tonveraTextScreen() {
    static std::string text;
    text = textScreenDump();
    return text.c_str();
}

int startWebHost() {
    host.start = clockNow();
    host.deadline = host.start;
    host.waitEnded = host.start;
    host.lastYield = host.start;
    present();
    loadHostFont();
    bindHost({poll, wait, awaitInput, toneChanged});
    setProgramEndHook(finish);
    return 0;
}
