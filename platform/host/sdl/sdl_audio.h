// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The tone generator on SDL audio: a band-limited square whose changes are placed on the device's
// sample timeline at the moment of machine time they belong to, not when the main thread gets to
// them. The device is closed while nothing has sounded for a second and opened again at the next
// tone (or at the user's next input), so an idle editor costs no audio wake-ups.
#include <cstdint>
#include <cstdio>
#include <string>

// The device's sample rate and its buffer. A change after an anchor is placed on the first sample
// not yet handed to the device, so a press's tone starts the next buffer the device asks for: the
// press waits for the device's own buffer, as any program's would, and no more. The generator's
// edges ring only after their moment, and the device is held while its place is read and the
// change placed, so no lead is needed on top, however loaded the machine
// (bench/host/click_latency.sh counts changes that came late).
inline constexpr int deviceSampleRate = 48000;
inline constexpr int deviceBufferSamples = 96;  // 2 ms, a whole number of milliseconds

// Opens the audio device; false with the reason when there is none (the run is then silent).
// With a log file, every opening and closing of the device and every buffer that holds a tone's
// first sample are written to it, with their moments on the monotonic clock.
bool openToneAudio(std::string& error, std::FILE* log);
// The first sample the device has not been handed yet, on a timeline that runs on with the real
// clock while the device is closed; -1 without sound.
int64_t toneDevicePosition();
// The tone as the device is now, from the given sample of that timeline on; gives the sample it
// went to, a later one when the device has been handed that sample already.
uint64_t scheduleTone(uint64_t sample, bool on, uint16_t frequency);
// While the device is open, its callback waits from holdToneAudio() to releaseToneAudio(): the
// place it is at and a change placed there are one step.
void holdToneAudio();
void releaseToneAudio();
// The user is at the window: a closed device opens now, so the next tone finds it running.
void wakeToneAudio();
// Closes the device when nothing has sounded for a second. Gives the milliseconds until that is
// due (-1: not while a tone sounds or none is open), for a host that blocks meanwhile.
int restToneAudio();
// A line for the log at this moment, such as a press the host has just taken.
void noteToneAudio(const std::string& line);
// Writes what the callback noted since the last call into the log.
void flushToneAudioLog();
// Lets everything up to the given sample play out, then closes the device.
void closeToneAudio(uint64_t endSample);
