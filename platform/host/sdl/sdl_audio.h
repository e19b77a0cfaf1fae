#pragma once
// The tone generator on SDL audio: a square wave whose changes are placed on the sample timeline
// at the moment of machine time they belong to, not when the main thread gets to them.
#include <cstdint>
#include <string>

// Opens the audio device; false with the reason when there is none (the run is then silent).
bool openToneAudio(std::string& error);
// Places machine time "now" a fixed lead ahead of what the device has been given. Called when the
// program's timeline is re-anchored to the real clock, so a device whose clock runs apart from
// the real one never has changes land in its past; between anchors the timeline is exact.
void alignToneTimeline(uint64_t nowMicroseconds);
// The tone as the device is now, from the given moment of machine time on.
void scheduleTone(uint64_t atMicroseconds, bool on, uint16_t frequency);
// Lets everything scheduled up to the given machine time play out, then closes the device.
void closeToneAudio(uint64_t endMicroseconds);
