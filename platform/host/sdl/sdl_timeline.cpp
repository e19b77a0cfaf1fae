// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/sdl/sdl_timeline.h"

#include <algorithm>

#include "platform/host/sdl/sdl_audio.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Behind its deadlines by more than this and away from its waits as long, the program has been
// doing other work (or polling for input), and its timeline starts again from the real clock.
constexpr auto workLimit = milliseconds(20);
// Lateness that arises inside the waits (a busy machine waking the host late) is made up by the
// waits that follow, so a melody keeps every note in its place; only a stall beyond this gives the
// timeline up.
constexpr auto stallLimit = milliseconds(250);
// How far ahead of the real clock a wait lets the program run: what a wake-up on a loaded machine
// can be late, beyond the device's lead, without a change missing its sample.
constexpr auto waitAhead = milliseconds(20);

struct Timeline {
    HostClock::time_point start;
    HostClock::time_point deadline;   // where the program's waits have brought machine time
    HostClock::time_point waitEnded;  // when the last wait handed control back to the program
    bool idled = true;                // blocked for input since the last wait: re-anchor
};
Timeline timeline;

// Whether machine time starts again from the real clock at this moment. A program that idled
// while its waits still had it ahead of the real clock goes on from its deadline: a click's
// release during the sound time ends the tone after the whole of it.
bool anchorDue(HostClock::time_point now) {
    const auto behind = now - timeline.deadline;
    const bool worked = behind > workLimit && now - timeline.waitEnded > workLimit;
    return (timeline.idled && now >= timeline.deadline) || worked || behind > stallLimit;
}

}  // namespace

void startTimeline() {
    timeline.start = HostClock::now();
    timeline.deadline = timeline.start;
    timeline.waitEnded = timeline.start;
}

uint64_t sinceStart(HostClock::time_point t) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<microseconds>(t - timeline.start).count());
}

uint64_t timelineNow() {
    const HostClock::time_point now = HostClock::now();
    if (anchorDue(now)) {
        timeline.deadline = std::max(timeline.deadline, now);
        timeline.idled = false;
        alignToneTimeline(sinceStart(timeline.deadline));
    }
    return sinceStart(timeline.deadline);
}

uint64_t timelinePeek() {
    const HostClock::time_point now = HostClock::now();
    return sinceStart(anchorDue(now) ? std::max(timeline.deadline, now) : timeline.deadline);
}

HostClock::time_point beginWait(uint32_t us) {
    timelineNow();
    timeline.deadline += microseconds(us);
    return timeline.deadline - waitAhead;
}

void endWait() {
    timeline.waitEnded = HostClock::now();
}

void timelineIdled() {
    timeline.idled = true;
}
