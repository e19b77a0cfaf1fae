// SPDX-License-Identifier: GPL-2.0-or-later
// The headless host: input from a script on a virtual clock, so a run is the same every time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/host/common/host_run.h"
#include "platform/host/common/script.h"
#include "platform/host/host.h"
#include "platform/machine/devices.h"
#include "platform/machine/machine.h"
#include "platform/visible_text/visible_text.h"

namespace {

constexpr uint64_t pollCost = 500;          // microseconds: an idle loop pass of two polls is 1 ms
constexpr uint64_t idleLimit = 60'000'000;  // microseconds of waiting after the script is used up
constexpr int idleExitCode = 3;

struct Headless {
    uint64_t now = 0;  // virtual microseconds
    std::vector<ScriptEvent> events;
    std::size_t next = 0;
    uint64_t usedUpAt = 0;  // when the last event was applied
};
Headless run;

uint64_t eventTime(const ScriptEvent& e) {
    return e.atMilliseconds * 1000;
}

// Applies every event due by the time until, each at its own moment.
void applyEventsUntil(uint64_t until) {
    while (run.next < run.events.size() && eventTime(run.events[run.next]) <= until) {
        run.now = std::max(run.now, eventTime(run.events[run.next]));
        applyScriptEvent(run.events[run.next++]);
        if (run.next == run.events.size())
            run.usedUpAt = run.now;
    }
}

void endWhenIdleTooLong() {
    if (run.next == run.events.size() && run.now >= run.usedUpAt + idleLimit)
        terminateProgram(idleExitCode);
}

void poll() {
    run.now += pollCost;
    applyEventsUntil(run.now);
    endWhenIdleTooLong();
}

void wait(uint32_t microseconds) {
    const uint64_t until = run.now + microseconds;
    applyEventsUntil(until);
    run.now = until;
}

void awaitInput() {
    if (run.next < run.events.size()) {
        applyEventsUntil(std::max(run.now, eventTime(run.events[run.next])));
        return;
    }
    run.now = std::max(run.now, run.usedUpAt + idleLimit);
    endWhenIdleTooLong();
}

void toneChanged() {
    logToneChange(run.now);
}

void finish(int) {
    finishRun(run.now);
}

}  // namespace

int startHeadlessHost() {
    std::string error;
    const char* script = std::getenv("TONVERA_SCRIPT");
    if (script && *script && !readScriptFile(script, run.events, error)) {
        std::fprintf(stderr, "%s\n", visibleText(error).c_str());
        return 2;
    }
    if (!prepareDumps(error)) {
        std::fprintf(stderr, "tonvera: %s\n", visibleText(error).c_str());
        return 2;
    }
    loadHostFont();
    bindHost({poll, wait, awaitInput, toneChanged});
    setProgramEndHook(finish);
    return 0;
}
