// SPDX-License-Identifier: GPL-2.0-or-later
// The web host: the machine on a canvas in a browser page, one thread under Asyncify. The page
// (web/tonvera-page.js) queues the DOM's input; the host takes it at its polls and waits, blocks
// the idle editor until input comes, and draws only frames that changed. Tones are placed on the
// AudioContext's sample clock at the moment of machine time they belong to.
#include <emscripten.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/common/host_run.h"
#include "platform/host/common/realtime_core.h"
#include "platform/host/common/screen_image.h"
#include "platform/host/host.h"
#include "platform/machine/machine.h"
#include "platform/tone/tone_synthesis.h"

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

// A program that polls without pause still lets the browser run this often (microseconds).
constexpr uint64_t yieldPeriod = 16'000;

struct WebHost {
    uint64_t lastYield = 0;
    ScreenImage image;
    ScreenImage shown;
    std::vector<uint8_t> rgba;
    std::vector<RowRun> runs;
};
WebHost host;

uint64_t clockNow() {
    return static_cast<uint64_t>(emscripten_get_now() * 1000.0);
}

// Gives the browser control (events, painting, timers) until the moment.
void sleepUntil(uint64_t at) {
    const uint64_t now = clockNow();
    emscripten_sleep(static_cast<unsigned>(at > now ? (at - now) / 1000 : 0));
    host.lastYield = clockNow();
}

// Lets the browser run when the program has kept it for too long.
void yieldIfDue() {
    if (clockNow() - host.lastYield >= yieldPeriod)
        sleepUntil(clockNow());
}

void waitForEvent(int timeoutMs) {
    webBlockForInput(timeoutMs);
    host.lastYield = clockNow();
}

bool eventsWaiting() {
    return webEventsWaiting() != 0;
}

// The composed screen onto the canvas: only the rows that differ from what it shows.
void present() {
    composeScreen(host.image);
    changedRows(host.image, host.shown, host.runs);
    const int w = host.image.width, h = host.image.height;
    host.rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (const RowRun& run : host.runs) {
        for (std::size_t i = static_cast<std::size_t>(run.first) * static_cast<std::size_t>(w);
             i < static_cast<std::size_t>(run.last) * static_cast<std::size_t>(w); ++i) {
            const Rgb& p = host.image.pixels[i];
            host.rgba[i * 4] = p.r;
            host.rgba[i * 4 + 1] = p.g;
            host.rgba[i * 4 + 2] = p.b;
            host.rgba[i * 4 + 3] = 255;
        }
        webPresentRows(host.rgba.data(), w, h, run.first, run.last);
    }
    std::swap(host.image, host.shown);
}

// Takes the page's queued input into the machine; true when there was any.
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
            case PageEvent::buttonUp:
                realtimeMouseAt(fields[0], fields[1]);
                if (kind != PageEvent::mouseMove)
                    realtimeButton(fields[2] == 2, kind == PageEvent::buttonDown);
                break;
            case PageEvent::key:
                if (const std::optional<HostKey> key = hostKeyNamed(text.data()))
                    realtimeKey(*key);
                break;
            case PageEvent::text:
                realtimeText(text.data());
                break;
            case PageEvent::none:
                break;
        }
    }
    return any;
}

// The first sample a change can still reach: what the AudioContext has played (its clock counts
// at the dumps' rate) and what the browser holds beyond it, as the page measures it.
int64_t devicePosition() {
    const double played = webAudioPosition();
    return played < 0 ? -1 : static_cast<int64_t>(played + webAudioLead());
}

// The machine time of the change goes with it, for the page's record.
uint64_t placeTone(uint64_t sample, bool on, uint16_t frequency) {
    webScheduleTone(static_cast<double>(sample), on ? 1 : 0, frequency,
                    static_cast<double>(realtimePeek()) / 1000);
    return sample;
}

void finish(int exitCode) {
    const uint64_t end = realtimeNow();
    present();
    finishRun(end);
    webProgramEnded(exitCode);
}

constexpr RealtimeBridge webBridge{
    .now = clockNow,
    .sleepUntil = sleepUntil,
    .takeEvents = takeInput,
    .eventsWaiting = eventsWaiting,
    .waitForEvent = waitForEvent,
    .present = present,
    .screenWantsFrame = nullptr,
    .busy = yieldIfDue,
    .devicePosition = devicePosition,
    .holdDevice = nullptr,
    .releaseDevice = nullptr,
    .placeTone = placeTone,
    .inputTaken = nullptr,
    .deviceRate = toneSampleRate,
    .leadSamples = 0,
};

}  // namespace

// The text screen as UTF-8 rows, as NAME.txt of the dumps.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tonveraTextScreen() {
    static std::string text;
    text = textScreenDump();
    return text.c_str();
}

int startWebHost() {
    startRealtime(webBridge);
    host.lastYield = clockNow();
    present();
    loadHostFont();
    bindHost({realtimePoll, realtimeWait, realtimeAwaitInput, realtimeToneChanged});
    setProgramEndHook(finish);
    return 0;
}
