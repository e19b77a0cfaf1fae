// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Machine time in the sdl host: the program's waits move it on exactly, so note lengths are
// sample-exact; it starts again from the real clock (an anchor) after the program idled for
// input or fell behind.
#include <chrono>
#include <cstdint>

using HostClock = std::chrono::steady_clock;

void startTimeline();
// Microseconds of the real clock since the host started.
uint64_t sinceStart(HostClock::time_point t);
// Machine time now, anchored to the real clock first when that is due.
uint64_t timelineNow();
// Machine time as timelineNow() would give it, leaving the timeline as it is: noting an input's
// moment must not move the tones that answer it.
uint64_t timelinePeek();
// A wait of the program: machine time moves on by the given time. Gives the real moment the wait
// ends, which is a little before machine time catches up with the real clock: the program then
// places what follows on the audio timeline ahead of time, so a host woken late by a busy machine
// still has its changes in the device's future.
HostClock::time_point beginWait(uint32_t microseconds);
void endWait();
// The host blocked for input: the next tone starts from the real clock, as soon as it can sound.
void timelineIdled();
