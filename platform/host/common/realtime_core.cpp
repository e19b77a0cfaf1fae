// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/common/realtime_core.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/host/common/host_run.h"
#include "platform/host/common/script.h"
#include "platform/machine/devices.h"
#include "platform/machine/sjis.h"

namespace {

// Behind its deadlines by more than this and away from its waits as long, the program has been
// doing other work (or polling for input), and its timeline starts again from the real clock.
constexpr uint64_t workLimit = 20'000;
// Lateness that arises inside the waits (a busy machine waking the host late) is made up by the
// waits that follow, so a melody keeps every note in its place; only a stall beyond this gives the
// timeline up.
constexpr uint64_t stallLimit = 250'000;
// How far ahead of the real clock a wait lets the program run: what a wake-up on a loaded machine
// can be late without a change missing its sample. The changes it places meanwhile lie in the
// device's future.
constexpr uint64_t waitAhead = 20'000;
// How long after a change an anchor keeps the device's timeline from moving back: the moment the
// device gives comes with some jitter, and a tone ended by that anchor (a release just after the
// sound time) is not cut below its length.
constexpr uint64_t recentChange = 50'000;
constexpr uint64_t framePeriod = 16'000;
// How often a wait takes the window's events.
constexpr uint64_t pumpPeriod = 8'000;
constexpr int idleBlockMs = 500;

struct Timeline {
    uint64_t start = 0;      // the real clock at machine time 0
    uint64_t deadline = 0;   // where the program's waits have brought machine time, real clock
    uint64_t waitEnded = 0;  // when the last wait handed control back to the program
    bool idled = true;       // blocked for input since the last wait: re-anchor
};

// Where machine time lies on the device's timeline.
struct DeviceTimeline {
    bool aligned = false;
    int64_t offset = 0;  // the device sample of machine time 0
    uint64_t lastPlaced = 0;
    uint64_t lastPlacedAt = 0;  // its machine time
    bool lastOn = false;        // whether it sounds a tone
    bool placedAny = false;
};

// What the close of the window has asked: its ESC is on its way or was taken, and no other key
// came since.
enum class CloseState : uint8_t { none, escapeGiven };

struct Core {
    RealtimeBridge bridge{};
    Timeline timeline;
    DeviceTimeline device;
    bool waitedSincePoll = false;
    int quietPolls = 0;
    bool inLineRead = false;  // the program waits inside a line read: keys are typed text
    CloseState close = CloseState::none;
    uint64_t lastPump = 0;
    uint64_t lastInput = 0;
    uint64_t lastPresent = 0;
    bool presentPending = true;
    ShownState polled;
};
Core core;

uint64_t clockNow() {
    return core.bridge.now();
}

uint64_t since(uint64_t later, uint64_t earlier) {
    return later > earlier ? later - earlier : 0;
}

int64_t deviceSample(uint64_t machineMicroseconds) {
    const auto rate = static_cast<uint64_t>(core.bridge.deviceRate);
    return static_cast<int64_t>((machineMicroseconds * rate + 500'000) / 1'000'000);
}

uint64_t machineTime(uint64_t real) {
    return since(real, core.timeline.start);
}

// Places machine time "now" the lead beyond where the device is. Right after a change
// the timeline is not moved back, unless forced (the device's clock stood still meanwhile).
void alignDevice(uint64_t machineNow, bool force) {
    const int64_t position = core.bridge.devicePosition();
    if (position < 0) {
        core.device.aligned = false;
        return;
    }
    DeviceTimeline& d = core.device;
    const int64_t offset = position + core.bridge.leadSamples - deviceSample(machineNow);
    const bool recent = d.placedAny && machineNow < d.lastPlacedAt + recentChange;
    d.offset = d.aligned && recent && !force ? std::max(d.offset, offset) : offset;
    d.aligned = true;
}

bool anchorDue(uint64_t now) {
    const Timeline& t = core.timeline;
    const uint64_t behind = since(now, t.deadline);
    const bool worked = behind > workLimit && since(now, t.waitEnded) > workLimit;
    return (t.idled && now >= t.deadline) || worked || behind > stallLimit;
}

bool pump() {
    const bool input = core.bridge.takeEvents();
    core.lastPump = clockNow();
    if (input)
        core.lastInput = core.lastPump;
    return input;
}

bool framePending() {
    return core.presentPending || (core.bridge.screenWantsFrame && core.bridge.screenWantsFrame());
}

bool screenChanged() {
    if (!takeScreenChange(core.polled))
        return false;
    core.presentPending = true;
    return true;
}

void present() {
    core.lastPresent = clockNow();
    core.presentPending = false;
    core.bridge.present();
}

void presentIfDue() {
    if (framePending() && since(clockNow(), core.lastPresent) >= framePeriod)
        present();
}

// Blocks until an event waits or a pending frame is due. What woke it is left for the next poll:
// a program polling in a loop takes it there, and a single check for a key (as before a wait for
// a key, or after an ESC) is not handed a key typed later. Input that came while the program
// worked goes to it before a frame is drawn.
void blockForInput() {
    core.timeline.idled = true;
    int timeout = idleBlockMs;
    if (framePending()) {
        if (core.bridge.eventsWaiting())
            return;
        const uint64_t due = core.lastPresent + framePeriod, now = clockNow();
        if (now >= due) {
            present();
        } else {
            timeout = std::min(timeout, static_cast<int>((due - now + 999) / 1000));
        }
    }
    core.bridge.waitForEvent(timeout);
}

void noteInput(const std::string& line) {
    if (core.bridge.inputTaken)
        core.bridge.inputTaken(realtimePeek(), line);
}

struct NamedKey {
    HostKey key;
    std::string_view name;  // as the DOM names it
    std::string_view bytes;
};
constexpr std::array<NamedKey, 10> keyTable{{
    {HostKey::enter, "Enter", "\r"},
    {HostKey::backspace, "Backspace", "\b"},
    {HostKey::escape, "Escape", "\x1b"},
    {HostKey::tab, "Tab", "\t"},
    {HostKey::left, "ArrowLeft", "\x1d"},
    {HostKey::right, "ArrowRight", "\x1c"},
    {HostKey::up, "ArrowUp", "\x1e"},
    {HostKey::down, "ArrowDown", "\x1f"},
    {HostKey::deleteKey, "Delete", "\x1bV"},
    {HostKey::insert, "Insert", "\x1bP"},
}};

void pushKeys(std::string_view bytes) {
    std::string tokens;
    for (char c : bytes) {
        devices.keyboard.push_back(static_cast<uint8_t>(c));
        tokens += " " + scriptKeyToken(static_cast<uint8_t>(c));
    }
    if (!bytes.empty())
        noteInput("key" + tokens);
}

}  // namespace

void startRealtime(const RealtimeBridge& bridge) {
    core = Core{};
    core.bridge = bridge;
    const uint64_t now = clockNow();
    core.timeline = {now, now, now, true};
    core.lastPump = now;
    core.lastInput = now;
    core.lastPresent = now;
}

uint64_t realtimeNow() {
    const uint64_t now = clockNow();
    Timeline& t = core.timeline;
    if (anchorDue(now)) {
        t.deadline = std::max(t.deadline, now);
        t.idled = false;
        alignDevice(machineTime(t.deadline), false);
    }
    return machineTime(t.deadline);
}

uint64_t realtimePeek() {
    const uint64_t now = clockNow();
    const Timeline& t = core.timeline;
    return machineTime(anchorDue(now) ? std::max(t.deadline, now) : t.deadline);
}

uint64_t realtimeDeviceEnd(uint64_t machineMicroseconds) {
    const int64_t at = deviceSample(machineMicroseconds) + core.device.offset;
    return std::max(core.device.lastPlaced, static_cast<uint64_t>(std::max<int64_t>(at, 0)));
}

// A poll that finds nothing new right after another such poll, with no wait between, is an idle
// loop: it blocks instead of spinning. A program busy after input gets a frame time to answer it
// (a pressed key sounds) before its polls draw frames.
void realtimePoll() {
    const bool input = pump();
    const bool changed = screenChanged();
    const bool quiet = !input && !changed && !core.waitedSincePoll && devices.keyboard.empty() &&
                       devices.mouse.unread.empty();
    if (quiet && core.quietPolls > 0) {
        blockForInput();
    } else {
        if (since(clockNow(), core.lastInput) >= framePeriod)
            presentIfDue();
        if (core.bridge.busy)
            core.bridge.busy();
    }
    core.quietPolls = quiet ? core.quietPolls + 1 : 0;
    core.waitedSincePoll = false;
}

// Machine time moves on by the wait exactly; the wait ends a little before the real clock catches
// up with it, so what the program places next lies ahead in the device's future.
void realtimeWait(uint32_t microseconds) {
    core.waitedSincePoll = true;
    realtimeNow();
    Timeline& t = core.timeline;
    t.deadline += microseconds;
    const uint64_t until = since(t.deadline, waitAhead);
    for (uint64_t now = clockNow(); now < until; now = clockNow()) {
        if (now - core.lastPump >= pumpPeriod) {
            pump();
            screenChanged();
            presentIfDue();
        }
        core.bridge.sleepUntil(std::min(until, clockNow() + pumpPeriod));
    }
    t.waitEnded = clockNow();
}

// The program waits inside a console read (a prompt): what it has written, the prompt or the
// echo of a key typed, is shown within a frame.
void realtimeAwaitInput() {
    screenChanged();
    core.inLineRead = true;
    blockForInput();
    pump();
    core.inLineRead = false;
}

// The device is told first: the dumps' tone log and audio.wav are written as the change comes,
// and writing out a long silence before it must not hold the tone back.
void realtimeToneChanged() {
    if (core.bridge.holdDevice)
        core.bridge.holdDevice();
    const uint64_t at = realtimeNow();
    if (const int64_t position = core.bridge.devicePosition(); position >= 0) {
        DeviceTimeline& d = core.device;
        // A device whose clock stood still (a page's sound held in a background tab or before
        // the first gesture) leaves the timeline apart from it: once it has played everything
        // placed and nothing sounds, the timeline starts again from here. While a tone sounds or
        // changes still wait on it (a device that runs slower than the real clock, in a long run
        // of notes) it goes on, so no tone is cut.
        const int64_t stall = deviceSample(stallLimit);
        const bool apart =
            deviceSample(at) + d.offset > position + core.bridge.leadSamples + stall && !d.lastOn &&
            static_cast<int64_t>(d.lastPlaced) <= position;
        if (!d.aligned || apart)
            alignDevice(at, true);
        // Changes keep their order even when an anchor moved the timeline back.
        d.lastPlaced = std::max(
            d.lastPlaced, static_cast<uint64_t>(std::max<int64_t>(deviceSample(at) + d.offset, 0)));
        d.lastPlacedAt = at;
        d.lastOn = devices.tone.sounding;
        d.placedAny = true;
        // A change the device could no longer take at its sample (it was handed that sample
        // between the position's reading and now) moves the timeline on with it, so the changes
        // after it keep their spacing: a tone starts late rather than sounding short.
        const uint64_t went =
            core.bridge.placeTone(d.lastPlaced, devices.tone.sounding, devices.tone.frequency);
        if (went > d.lastPlaced) {
            d.offset += static_cast<int64_t>(went - d.lastPlaced);
            d.lastPlaced = went;
        }
    }
    if (core.bridge.releaseDevice)
        core.bridge.releaseDevice();
    logToneChange(at);
}

std::string_view hostKeyBytes(HostKey key) {
    for (const NamedKey& k : keyTable)
        if (k.key == key)
            return k.bytes;
    return {};
}

std::optional<HostKey> hostKeyNamed(std::string_view name) {
    for (const NamedKey& k : keyTable)
        if (k.name == name)
            return k.key;
    return std::nullopt;
}

void realtimeKeys(std::string_view bytes) {
    if (bytes.empty())
        return;
    core.close = CloseState::none;
    pushKeys(bytes);
}

void realtimeKey(HostKey key) {
    realtimeKeys(hostKeyBytes(key));
}

void realtimeText(std::string_view utf8) {
    realtimeKeys(utf8ToSjis(utf8));
}

void realtimeMouseAt(int x, int y) {
    const int cx = std::clamp(x, 0, std::max(devices.frame.width - 1, 0));
    const int cy = std::clamp(y, 0, std::max(devices.frame.height - 1, 0));
    if (cx == devices.mouse.x && cy == devices.mouse.y)
        return;
    devices.mouse.x = cx;
    devices.mouse.y = cy;
    noteInput("mouse " + std::to_string(cx) + " " + std::to_string(cy));
}

void realtimeButton(bool right, bool down) {
    if ((right ? devices.mouse.right : devices.mouse.left) == down)
        return;
    setMouseButton(right, down);
    noteInput(std::string(down ? "down " : "up ") + (right ? "right" : "left"));
}

// The first close gives ESC. Once the program has taken it, and no key came since, it waits for
// the answer to its question: a second close gives "y". Inside a line read (a prompt) the ESC is
// dropped as any control key, and so is every further close's.
void realtimeWindowClosed() {
    if (core.close == CloseState::escapeGiven && !devices.keyboard.empty())
        return;
    const bool answer =
        core.close == CloseState::escapeGiven && !core.inLineRead && devices.keyboard.empty();
    realtimeKeys(answer ? "y" : "\x1b");
    core.close = answer ? CloseState::none : CloseState::escapeGiven;
}

void changedRows(const ScreenImage& now, const ScreenImage& shown, std::vector<RowRun>& runs) {
    runs.clear();
    const int w = now.width, h = now.height;
    if (shown.width != w || shown.height != h || shown.pixels.size() != now.pixels.size()) {
        if (h > 0)
            runs.push_back({0, h});
        return;
    }
    static_assert(sizeof(Rgb) == 3, "rows are compared as bytes");
    const auto rowChanged = [&](int y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        return std::memcmp(&now.pixels[at], &shown.pixels[at],
                           static_cast<std::size_t>(w) * sizeof(Rgb)) != 0;
    };
    for (int y = 0; y < h;) {
        if (!rowChanged(y)) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < h && rowChanged(end)) ++end;
        runs.push_back({y, end});
        y = end;
    }
}
