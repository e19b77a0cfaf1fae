// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What every host that runs the machine on the real clock shares (the window, the page): machine
// time and its anchoring to the real clock, where tones go on the sound device's timeline, the
// quiet poll that blocks an idle program, waits that sleep to their deadlines, frames drawn when
// the screen changed, and the user's input as the machine takes it (the click rule, the key table,
// the window's close). A host is a bridge to it: a table of entry points to its clock, its
// screen, its events and its sound device.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host/common/screen_image.h"

struct RealtimeBridge {
    // The real clock, in microseconds, monotonic.
    uint64_t (*now)();
    // Gives control away until the real clock reaches the moment (or a little later).
    void (*sleepUntil)(uint64_t at);
    // Takes every waiting event into the machine through the input entries below; true when one
    // was input for the program.
    bool (*takeEvents)();
    bool (*eventsWaiting)();
    // Blocks until an event waits or the milliseconds have passed; a bridge may cut the time
    // short for timers of its own (a script event due, the sound device's rest).
    void (*waitForEvent)(int timeoutMs);
    // Draws the machine's screen now.
    void (*present)();
    // Whether the screen wants a frame of its own accord (exposed, resized); may be null.
    bool (*screenWantsFrame)();
    // The program polls without pause: a bridge whose event loop must run meanwhile gives it a
    // turn here; may be null.
    void (*busy)();
    // Where the sound device is, on its timeline at deviceRate: the first sample a change can
    // still reach (a device that is handed buffers: the first sample not handed over yet; one
    // that plays from a clock: the sample playing). -1 while there is no sound.
    int64_t (*devicePosition)();
    // Between these two the device stays where it is, so reading its place and placing the change
    // there are one step (a device that plays on a thread of its own is locked); may be null.
    void (*holdDevice)();
    void (*releaseDevice)();
    // The tone from the given sample of the device's timeline on. Gives the sample it went to:
    // a later one when the device had been handed the one asked for meanwhile.
    uint64_t (*placeTone)(uint64_t sample, bool on, uint16_t frequency);
    // An input taken, as a script line, at its moment of machine time; may be null.
    void (*inputTaken)(uint64_t machineMicroseconds, std::string_view line);
    int deviceRate;
    // How far beyond that position a change after an anchor is placed, in device samples: what
    // the device holds beyond it, and what the host may be late between reading the position and
    // handing the change over.
    int leadSamples;
};

// Machine time 0 is now; the core takes the bridge's entries for the rest of the run.
void startRealtime(const RealtimeBridge& bridge);
// The machine's hooks: poll, wait, wait for input and the tone's change.
void realtimePoll();
void realtimeWait(uint32_t microseconds);
void realtimeAwaitInput();
void realtimeToneChanged();

// Machine time now: the program's wait deadline, or the real clock once the program idled for
// input, fell behind while it worked, or stalled; anchoring it places the device's timeline again.
uint64_t realtimeNow();
// As realtimeNow() would give it, leaving the timeline as it is: noting an input's moment must
// not move the tones that answer it.
uint64_t realtimePeek();
// The last sample a change was placed at, or the sample machine time lies at, whichever is later.
uint64_t realtimeDeviceEnd(uint64_t machineMicroseconds);

// The keys a keyboard has besides text, and the bytes the program gets for them.
enum class HostKey : uint8_t {
    enter,
    backspace,
    escape,
    tab,
    left,
    right,
    up,
    down,
    deleteKey,
    insert,
};
std::string_view hostKeyBytes(HostKey key);
// A key by the name the DOM gives it ("Enter", "ArrowLeft", ...).
std::optional<HostKey> hostKeyNamed(std::string_view name);

// Input as a bridge takes it. Bytes go into the keyboard buffer; text is UTF-8 and goes in as
// Shift JIS. The mouse is in device pixels, clamped to the device. A button goes through the click
// rule: a press no mouse read has seen waits for the reads, so a press and its release taken in
// one poll are still read as a press, then a release.
void realtimeKeys(std::string_view bytes);
void realtimeKey(HostKey key);
void realtimeText(std::string_view utf8);
void realtimeMouseAt(int x, int y);
void realtimeButton(bool right, bool down);
// The user closed the window: the program asks its quit question, as for ESC; a second close
// while that question waits for its answer answers it "y".
void realtimeWindowClosed();

// The runs of rows where two pictures differ, first to last (exclusive); one run of every row
// when their sizes differ.
struct RowRun {
    int first = 0;
    int last = 0;
};
void changedRows(const ScreenImage& now, const ScreenImage& shown, std::vector<RowRun>& runs);
