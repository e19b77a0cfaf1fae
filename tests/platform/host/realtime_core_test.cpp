// SPDX-License-Identifier: GPL-2.0-or-later
// The real-time core that the window and the page share, on a fake clock and a fake sound device:
// taps, held keys, a melody on a loaded machine, stalls and quiet periods give the tones and the
// presses they should, and no change is placed where the device has already played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/host/common/dump_files.h"
#include "platform/host/common/realtime_core.h"
#include "platform/machine/devices.h"
#include "platform/machine/machine.h"

namespace {

constexpr int rate = 48000;
constexpr int lead = 48;
constexpr uint64_t startClock = 5'000'000;  // the fake's real clock at machine time 0
constexpr int16_t soundTime = 5;            // ms a pressed key sounds before the next pass
constexpr int16_t melodyNote = 100;         // ms each of the melody's four notes
constexpr int16_t longNote = 400;           // ms each of the long melody's eight

enum class Act { press, release, tap, keys, close };
struct Input {
    uint64_t atMs;  // after the start
    Act act;
    int x;  // device x of a press; the tone's frequency is 200 + x
    std::string keys;
};
Input tap(uint64_t ms, int x) {
    return {ms, Act::tap, x, {}};
}
Input press(uint64_t ms, int x) {
    return {ms, Act::press, x, {}};
}
Input release(uint64_t ms) {
    return {ms, Act::release, 0, {}};
}
Input keys(uint64_t ms, std::string bytes) {
    return {ms, Act::keys, 0, std::move(bytes)};
}
Input closeAt(uint64_t ms) {
    return {ms, Act::close, 0, {}};
}

struct Placed {
    uint64_t sample;
    bool on;
    uint16_t frequency;
    int64_t playing;  // the sample the device played when the change was placed
};
struct Frame {
    uint64_t at;
    std::string row1;
};

// The host around the core: a clock that moves only when the host sleeps or waits for events,
// late by a set amount at each wake-up, and a device that plays at exactly its rate.
struct Fake {
    uint64_t clock = startClock;
    std::vector<Input> inputs;
    std::size_t next = 0;
    uint64_t lateWake = 0;        // every wake-up comes this late
    uint64_t stallAfter = 0;      // the first sleep after this moment (0: none) ...
    uint64_t stallLength = 0;     // ... lasts this much longer
    uint64_t limit = 60'000'000;  // the run ends by then
    bool raceOnce = false;        // the first tone's start finds the device a buffer on
    bool slowDevice = false;
    std::vector<uint64_t> takenAt;  // when each press was taken
    std::vector<Placed> placed;
    std::vector<Frame> frames;
    int waitsForEvent = 0;
    int pumps = 0;
    int pumpsWithoutTime = 0;
    bool spun = false;
    uint64_t lastPumpClock = 0;
};
Fake fake;

uint64_t due(const Input& i) {
    return startClock + i.atMs * 1000;
}

void wakeLate(uint64_t& at) {
    at += fake.lateWake;
    if (fake.stallAfter != 0 && at >= startClock + fake.stallAfter) {
        at += fake.stallLength;
        fake.stallAfter = 0;
    }
}

uint64_t fakeNow() {
    return fake.clock;
}
void fakeSleepUntil(uint64_t at) {
    uint64_t wake = std::max(fake.clock, at);
    wakeLate(wake);
    fake.clock = wake;
}
bool fakeEventsWaiting() {
    return fake.next < fake.inputs.size() && due(fake.inputs[fake.next]) <= fake.clock;
}
bool fakeTakeEvents() {
    ++fake.pumps;
    // A core that never blocks would never move this clock: end such a run.
    fake.pumpsWithoutTime = fake.clock == fake.lastPumpClock ? fake.pumpsWithoutTime + 1 : 0;
    fake.lastPumpClock = fake.clock;
    if (fake.pumpsWithoutTime > 1000) {
        fake.spun = true;
        fake.clock += 100'000;
    }
    if (fake.clock > fake.limit)
        realtimeKeys("q");
    bool any = false;
    for (; fakeEventsWaiting(); ++fake.next) {
        const Input& i = fake.inputs[fake.next];
        any = true;
        if (i.act == Act::press || i.act == Act::tap) {
            realtimeMouseAt(i.x, 100);
            realtimeButton(false, true);
            fake.takenAt.push_back(fake.clock);
        }
        if (i.act == Act::release || i.act == Act::tap)
            realtimeButton(false, false);
        if (i.act == Act::keys)
            realtimeKeys(i.keys);
        if (i.act == Act::close)
            realtimeWindowClosed();
    }
    return any;
}
void fakeWaitForEvent(int timeoutMs) {
    ++fake.waitsForEvent;
    uint64_t wake = fake.clock + static_cast<uint64_t>(timeoutMs) * 1000;
    if (fake.next < fake.inputs.size())
        wake = std::min(wake, std::max(fake.clock, due(fake.inputs[fake.next])));
    wakeLate(wake);
    fake.clock = wake;
}
void fakePresent() {
    fake.frames.push_back({fake.clock, textRowUtf8(1)});
}
// The device's sample at a moment of the real clock; a slow device plays 4 samples of 5.
int64_t positionAt(uint64_t clock) {
    const uint64_t samples = (clock - startClock) * rate / 1'000'000;
    return static_cast<int64_t>(fake.slowDevice ? samples * 4 / 5 : samples);
}
int64_t fakePosition() {
    return positionAt(fake.clock);
}
// A device that had taken the sample meanwhile (`raceOnce`: right after the position was read)
// takes the change at the first sample it still can.
uint64_t fakePlace(uint64_t sample, bool on, uint16_t frequency) {
    const uint64_t went =
        fake.raceOnce && on ? std::max<uint64_t>(sample, static_cast<uint64_t>(fakePosition()) + 96)
                            : sample;
    fake.raceOnce = fake.raceOnce && !on;
    fake.placed.push_back({went, on, frequency, fakePosition()});
    return went;
}

constexpr RealtimeBridge fakeBridge{
    .now = fakeNow,
    .sleepUntil = fakeSleepUntil,
    .takeEvents = fakeTakeEvents,
    .eventsWaiting = fakeEventsWaiting,
    .waitForEvent = fakeWaitForEvent,
    .present = fakePresent,
    .screenWantsFrame = nullptr,
    .busy = nullptr,
    .devicePosition = fakePosition,
    .holdDevice = nullptr,
    .releaseDevice = nullptr,
    .placeTone = fakePlace,
    .inputTaken = nullptr,
    .deviceRate = rate,
    .leadSamples = lead,
};

void startFake(std::vector<Input> inputs) {
    configureMachine(MachineModel::fmr);
    resetConsole();
    fake = Fake{};
    fake.inputs = std::move(inputs);
    startRealtime(fakeBridge);
    bindHost({realtimePoll, realtimeWait, realtimeAwaitInput, realtimeToneChanged});
}

// A left read of the mouse service, as the editor's main loop makes one each pass.
MouseState readMouse() {
    Regs r;
    r.ax = 0x0300;
    interrupt(0x99, r);
    return {(r.cx >> 8 & 1) != 0, (r.cx >> 8 & 2) != 0, r.dx, r.bx};
}

// The program: a key sounds while the left button is down, at least soundTime; "m" plays four
// notes of melodyNote ms back to back, "l" eight of longNote; "s" reads a typed line; ESC asks
// whether to quit and "y" answers it; "q" ends. Gives the presses it saw and whether it was
// answered "y".
struct Program {
    int presses = 0;
    bool quitByAnswer = false;
    std::vector<std::string> questions;  // the answers its quit questions got
};
Program runProgram() {
    Program p;
    bool sounding = false;
    for (;;) {
        const MouseState m = readMouse();
        if (m.left && !sounding) {
            ++p.presses;
            toneOn(static_cast<uint16_t>(200 + m.x));
            waitUnits(soundTime);
            sounding = true;
        } else if (!m.left && sounding) {
            toneOff();
            sounding = false;
        }
        if (!keyAvailable())
            continue;
        const uint8_t key = readKeyNoWait();
        if (key == 'q')
            return p;
        if (key == 'm') {
            for (uint16_t f = 500; f < 900; f += 100) {
                toneOn(f);
                waitUnits(melodyNote);
            }
            toneOff();
        }
        if (key == 'l') {
            for (uint16_t f = 300; f < 700; f += 50) {
                toneOn(f);
                waitUnits(longNote);
                toneOff();
            }
        }
        if (key == 's') {
            locateCursor(1, 1);
            writeText("=>");
            readTypedLine();
        }
        if (key == 27) {
            flushKeyboard();
            const uint8_t answer = waitKey();
            if (answer == 'q')
                return p;
            p.questions.push_back(std::string(1, static_cast<char>(answer)));
            if (answer == 'y') {
                p.quitByAnswer = true;
                return p;
            }
        }
    }
}

struct HeardTone {
    uint16_t frequency;
    uint64_t length;  // samples
};
std::vector<HeardTone> heard() {
    std::vector<HeardTone> tones;
    for (std::size_t i = 0; i + 1 < fake.placed.size(); ++i)
        if (fake.placed[i].on)
            tones.push_back(
                {fake.placed[i].frequency, fake.placed[i + 1].sample - fake.placed[i].sample});
    return tones;
}

uint64_t samples(uint64_t ms) {
    return ms * rate / 1000;
}

std::vector<Input> quietThen(std::vector<Input> inputs) {
    const uint64_t end = inputs.empty() ? 1000 : inputs.back().atMs + 1000;
    inputs.push_back(keys(end, "q"));
    return inputs;
}

std::vector<Input> tapsApart(int count, uint64_t firstMs, uint64_t apartMs) {
    std::vector<Input> taps;
    for (int i = 0; i < count; ++i)
        taps.push_back(tap(firstMs + static_cast<uint64_t>(i) * apartMs, i + 1));
    return quietThen(taps);
}

struct Case {
    const char* name;
    std::vector<Input> inputs;
    uint64_t lateWake = 0;
    uint64_t stallAfterMs = 0, stallMs = 0;
    int presses = 0;
    // Each tone heard: its frequency and its length in samples (0: at least the sound time).
    std::vector<std::pair<uint16_t, uint64_t>> tones;
    // Presses after which the program had idled: each sounds the lead after the device's sample
    // at the moment the press was taken.
    bool pressesAtLead = true;
    // The device is handed the first tone's sample between the position's reading and the
    // placing: the tone starts late, and the changes the program places after it keep their
    // spacing (a tap still sounds the whole sound time).
    bool race = false;
    bool slowDevice = false;
};

std::vector<std::pair<uint16_t, uint64_t>> shortTones(int count) {
    std::vector<std::pair<uint16_t, uint64_t>> tones;
    for (int i = 1; i <= count; ++i)
        tones.push_back({static_cast<uint16_t>(200 + i), samples(soundTime)});
    return tones;
}

std::vector<std::pair<uint16_t, uint64_t>> melody() {
    return {{500, samples(melodyNote)},
            {600, samples(melodyNote)},
            {700, samples(melodyNote)},
            {800, samples(melodyNote)}};
}

std::vector<std::pair<uint16_t, uint64_t>> longMelody() {
    std::vector<std::pair<uint16_t, uint64_t>> notes;
    for (uint16_t f = 300; f < 700; f += 50) notes.push_back({f, samples(longNote)});
    return notes;
}

TEST(RealtimeCore, InputSequencesGiveTheirTonesAndPresses) {
    const Case cases[] = {
        {"a tap after quiet", tapsApart(1, 2000, 0), 0, 0, 0, 1, shortTones(1)},
        {"a tap on a loaded machine", tapsApart(1, 2000, 0), 3000, 0, 0, 1, shortTones(1)},
        {"40 taps back to back", tapsApart(40, 500, 30), 0, 0, 0, 40, shortTones(40)},
        {"40 taps on a loaded machine", tapsApart(40, 500, 30), 4000, 0, 0, 40, shortTones(40)},
        // Press, release, press, release, all taken in one poll: the reads still see two presses.
        {"two taps in one poll", quietThen({tap(1000, 1), tap(1000, 2)}), 0, 0, 0, 2, shortTones(2),
         false},
        {"a held key",
         quietThen({press(1000, 7), release(1150)}),
         0,
         0,
         0,
         1,
         {{207, samples(150)}}},
        {"a held key on a loaded machine",
         quietThen({press(1000, 7), release(1150)}),
         2000,
         0,
         0,
         1,
         {{207, samples(150)}}},
        // Waits late by less than the wait's head start are made up: every note keeps its length.
        {"a melody on a loaded machine", quietThen({keys(1000, "m")}), 15'000, 0, 0, 0, melody()},
        // A stall in the second note gives the timeline up; the notes after it keep their lengths.
        {"a melody through a stall",
         quietThen({keys(1000, "m")}),
         0,
         1150,
         400,
         0,
         {{500, samples(melodyNote)},
          {600, 0},
          {700, samples(melodyNote)},
          {800, samples(melodyNote)}}},
        {"a tap after a stall", tapsApart(2, 1000, 600), 0, 1010, 300, 2, shortTones(2)},
        {"a quiet period", quietThen({tap(10'000, 1)}), 0, 0, 0, 1, shortTones(1)},
        {"a held key whose start came late",
         quietThen({press(1000, 7), release(1150)}),
         0,
         0,
         0,
         1,
         // Its release, taken with the program idle, ends it on time.
         {{207, samples(150) - (96 - lead)}},
         false,
         true},
        // Eight long notes on a device that plays slower than the real clock: they run ahead of
        // it more and more, and each keeps its length.
        {"a long melody on a slow device", quietThen({keys(1000, "l")}), 0, 0, 0, 0, longMelody(),
         true, false, true},
        {"a tap whose start came late", tapsApart(1, 2000, 0), 0, 0, 0, 1, shortTones(1), false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startFake(c.inputs);
        fake.lateWake = c.lateWake;
        fake.stallAfter = c.stallAfterMs * 1000;
        fake.stallLength = c.stallMs * 1000;
        fake.raceOnce = c.race;
        fake.slowDevice = c.slowDevice;
        const Program p = runProgram();
        EXPECT_FALSE(fake.spun);
        EXPECT_EQ(p.presses, c.presses);
        const std::vector<HeardTone> tones = heard();
        ASSERT_EQ(tones.size(), c.tones.size());
        for (std::size_t i = 0; i < tones.size(); ++i) {
            SCOPED_TRACE("tone " + std::to_string(i));
            EXPECT_EQ(tones[i].frequency, c.tones[i].first);
            if (c.tones[i].second == 0) {
                EXPECT_GE(tones[i].length, samples(melodyNote));
            } else {
                EXPECT_EQ(tones[i].length, c.tones[i].second);
            }
        }
        // No change lands where the device has played, and a press the idle program takes
        // sounds the lead after the sample playing then.
        for (const Placed& placed : fake.placed)
            EXPECT_GE(static_cast<int64_t>(placed.sample), placed.playing);
        if (c.pressesAtLead) {
            std::size_t press = 0;
            for (const Placed& placed : fake.placed) {
                if (!placed.on || press >= fake.takenAt.size())
                    continue;
                const int64_t takenAt = positionAt(fake.takenAt[press++]);
                EXPECT_NEAR(static_cast<double>(placed.sample), static_cast<double>(takenAt + lead),
                            1.0);
            }
        }
    }
}

// An idle program blocks: ten quiet seconds cost a few blocking waits, not a spinning loop.
TEST(RealtimeCore, QuietProgramBlocksUntilInput) {
    startFake(quietThen({tap(10'000, 1)}));
    runProgram();
    EXPECT_FALSE(fake.spun);
    EXPECT_LE(fake.waitsForEvent, 40);
    EXPECT_LE(fake.pumps, 200);
}

// What is written while the program waits in a line read (the prompt, the echo of each key) is
// on the screen within a frame, before Enter.
TEST(RealtimeCore, TypedKeysShowWithinAFrameInsideALineRead) {
    startFake(quietThen({keys(1000, "s"), keys(1500, "9"), keys(2000, "6"), keys(3000, "\r")}));
    runProgram();
    const auto shownBy = [](const std::string& row, uint64_t atMs) {
        return std::any_of(fake.frames.begin(), fake.frames.end(), [&](const Frame& f) {
            return f.row1.starts_with(row) && f.at <= startClock + atMs * 1000;
        });
    };
    EXPECT_TRUE(shownBy("=>", 1000 + 16));
    EXPECT_TRUE(shownBy("=>9", 1500 + 16));
    EXPECT_TRUE(shownBy("=>96", 2000 + 16));
}

// Closing the window asks the quit question; a second close while it waits answers it "y". A
// key between the two closes makes the second ask again; closes inside a line read only give the
// ESC the line read drops.
TEST(RealtimeCore, SecondCloseAnswersTheQuitQuestion) {
    struct CloseCase {
        const char* name;
        std::vector<Input> inputs;
        bool quits;
        std::vector<std::string> answers;
    };
    const CloseCase cases[] = {
        {"two closes", {closeAt(1000), closeAt(1500)}, true, {"y"}},
        {"close, n, close", {closeAt(1000), keys(1500, "n"), closeAt(2000)}, false, {"n"}},
        {"close, n, two closes",
         {closeAt(1000), keys(1500, "n"), closeAt(2000), closeAt(2500)},
         true,
         {"n", "y"}},
        {"two closes in a line read",
         {keys(1000, "s"), closeAt(1500), closeAt(2000), keys(2500, "\r")},
         false,
         {}},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        startFake(quietThen(c.inputs));
        const Program p = runProgram();
        EXPECT_EQ(p.quitByAnswer, c.quits);
        EXPECT_EQ(p.questions, c.answers);
        EXPECT_EQ(textRowUtf8(1).find('y'), std::string::npos);
    }
}

TEST(RealtimeCore, KeyTableGivesTheProgramsBytes) {
    const std::pair<const char*, const char*> keys[] = {
        {"Enter", "\r"},       {"Backspace", "\b"},    {"Escape", "\x1b"},  {"Tab", "\t"},
        {"ArrowLeft", "\x1d"}, {"ArrowRight", "\x1c"}, {"ArrowUp", "\x1e"}, {"ArrowDown", "\x1f"},
        {"Delete", "\x1bV"},   {"Insert", "\x1bP"},
    };
    for (const auto& [name, bytes] : keys) {
        const std::optional<HostKey> key = hostKeyNamed(name);
        ASSERT_TRUE(key) << name;
        EXPECT_EQ(hostKeyBytes(*key), bytes) << name;
    }
    EXPECT_FALSE(hostKeyNamed("F11"));
    EXPECT_FALSE(hostKeyNamed("enter"));
}

TEST(RealtimeCore, ChangedRowsAreTheRunsThatDiffer) {
    ScreenImage a{4, 6, std::vector<Rgb>(24)};
    ScreenImage b = a;
    b.pixels[1 * 4 + 2] = {1, 0, 0};
    b.pixels[2 * 4] = {0, 1, 0};
    b.pixels[5 * 4 + 3] = {0, 0, 1};
    std::vector<RowRun> runs;
    changedRows(b, a, runs);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].first, 1);
    EXPECT_EQ(runs[0].last, 3);
    EXPECT_EQ(runs[1].first, 5);
    EXPECT_EQ(runs[1].last, 6);
    changedRows(a, a, runs);
    EXPECT_TRUE(runs.empty());
    changedRows(a, ScreenImage{}, runs);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].last, 6);
}

}  // namespace
