// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The tone generator on SDL audio: a band-limited square whose changes are placed on the device's
// sample timeline at the moment of machine time they belong to, not when the main thread gets to
// them. The device is closed while nothing has sounded for a second and opened again at the next
// tone (or at the user's next input), so an idle editor costs no audio wake-ups.
#include <cstdint>
#include <cstdio>
#include <string>

// The device's sample rate, its buffer and the lead: a change is placed the lead ahead of the
// sample the device plays, so a press's tone is handed to the device within about the lead of the
// moment the host takes the press, and a change may come that lead less one buffer (less the
// generator's look-ahead) late without moving a sample.
inline constexpr int deviceSampleRate = 48000;
inline constexpr int deviceBufferSamples = 96;  // 2 ms, a whole number of milliseconds
inline constexpr int deviceLeadSamples = 240;   // 5 ms

// Opens the audio device; false with the reason when there is none (the run is then silent).
// With a log file, every opening and closing of the device and every buffer that holds a tone's
// first sample are written to it, with their moments on the monotonic clock.
bool openToneAudio(std::string& error, std::FILE* log);
// Places machine time "now" the lead ahead of what the device has been given. Called when the
// program's timeline is re-anchored to the real clock, so a device whose clock runs apart from
// the real one never has changes land in its past; between anchors the timeline is exact.
void alignToneTimeline(uint64_t nowMicroseconds);
// The tone as the device is now, from the given moment of machine time on.
void scheduleTone(uint64_t atMicroseconds, bool on, uint16_t frequency);
// The user is at the window: a closed device opens now, so the next tone finds it running.
void wakeToneAudio();
// Closes the device when nothing has sounded for a second. Gives the milliseconds until that is
// due (-1: not while a tone sounds or none is open), for a host that blocks meanwhile.
int restToneAudio();
// A line for the log at this moment, such as a press the host has just taken.
void noteToneAudio(const std::string& line);
// Writes what the callback noted since the last call into the log.
void flushToneAudioLog();
// Lets everything scheduled up to the given machine time play out, then closes the device.
void closeToneAudio(uint64_t endMicroseconds);
