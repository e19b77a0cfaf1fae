// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/midi_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>

// Converts tempos, times and frequencies to MIDI values, writes the events of a one-track file,
// and reads files of format 0 or 1 into notes and tempo changes. Each event written goes through
// writeDelta, which turns its absolute tick into a distance from the writer's last tick, so events
// are to be added in time order. midiHeader needs the byte count of the finished track. For
// reading, readMidi checks the header and passes each track to readTrack, which adds to one list
// of notes and one of tempos; readMidi then merges the tempos.
uint32_t midiTempoOf(uint16_t tempo) {
    const uint32_t beats = tempo == 0 ? 60 : tempo;
    // Half the divisor is added to round to the nearest: 120 beats give 500000 microseconds a
    // quarter.
    const uint32_t micro = (60'000'000 + beats / 2) / beats;
    // The tempo event has three bytes for this value. Tempos 1 to 3 would exceed them (3 gives
    // 20000000) and are held at the largest; 4 gives 15000000 and fits.
    return micro > 0xFFFFFF ? 0xFFFFFF : micro;
}

uint64_t midiTickAt(int64_t milliseconds, uint32_t microsecondsPerQuarter) {
    // ticks = ms * 1000 * 480 / tempo, halves up; 64 bits hold this for far longer than any melody.
    const uint64_t scaled = static_cast<uint64_t>(milliseconds) * 1000 * midiTicksPerQuarter;
    // Both sides are doubled so that half a tick is a whole number. At 500000 microseconds, 1 ms
    // is 0.96 ticks: (960000 + 500000) / 1000000 gives 1. The tempo must not be 0.
    return (scaled * 2 + microsecondsPerQuarter) / (2 * uint64_t{microsecondsPerQuarter});
}

MidiTickCounter midiTickCounter(uint32_t microsecondsPerQuarter) {
    MidiTickCounter counter;
    counter.divisor = 2 * uint64_t{microsecondsPerQuarter};
    // The remainder starts at half the divisor, the same rounding half that midiTickAt adds.
    counter.remainder = microsecondsPerQuarter;
    return counter;
}

// Splits a time into whole ticks and a rest in units of the divisor. Adding rests to the counter's
// remainder, and carrying a tick at each full divisor, gives the ticks of midiTickAt without
// drift. At 500000 microseconds, 1 ms is 0 ticks and 960000; with the starting 500000 that carries
// one tick and leaves 460000.
MidiTickStep midiTickStep(const MidiTickCounter& counter, int64_t milliseconds) {
    const uint64_t halves = static_cast<uint64_t>(milliseconds) * 1000 * midiTicksPerQuarter * 2;
    return {halves / counter.divisor, halves % counter.divisor};
}

int midiNoteOf(double frequency, double bendSemitones) {
    // Written as a negation so that a NaN is turned away too, along with 0 and negative
    // frequencies.
    if (!(frequency > 0))
        return -1;
    // 440 Hz is note 69 and 12 semitones double it. The bend is taken off before rounding, so the
    // note found is the one that sounds the frequency once bent.
    const double note = std::round(69 + 12 * std::log2(frequency / 440.0) - bendSemitones);
    return note < 0 || note > 127 ? -1 : static_cast<int>(note);
}

// How far the base frequency lies from the nearest semitone counted from 110 Hz, from -0.5 to 0.5:
// 113 Hz gives about 0.47. A base of 0 has no logarithm and counts as no bend.
double baseBend(uint16_t baseFrequency) {
    if (baseFrequency == 0)
        return 0;
    const double semitones = 12 * std::log2(baseFrequency / 110.0);
    return semitones - std::round(semitones);
}

// The centre is 8192 and the full range two semitones each way: 0.5 gives 10240. Two semitones up
// would be 16384, one more than 14 bits hold, hence the clamp.
uint16_t pitchBendValue(double semitones) {
    const double value = std::round(8192 + semitones / 2 * 8192);
    return static_cast<uint16_t>(std::clamp(value, 0.0, 16383.0));
}

namespace {

// A delta time fits 28 bits; a longer silence is bridged by empty text events.
constexpr uint64_t maxDelta = 0x0FFFFFFF;

// Takes groups of 7 bits lowest first, then writes them highest first, with the top bit set on all
// but the last: 480 becomes 83 60 in hex. A value of 0 still writes one byte.
void writeQuantity(std::string& out, uint32_t value) {
    std::array<uint8_t, 5> groups{};
    std::size_t n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 0) {
        --n;
        out += static_cast<char>(groups[n] | (n > 0 ? 0x80 : 0));
    }
}

void putBigEndian(std::string& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void writeDelta(MidiTrackWriter& track, uint64_t tick) {
    // A tick before the last one gives 0, as the unsigned difference would wrap to a huge delta.
    uint64_t delta = tick > track.lastTick ? tick - track.lastTick : 0;
    while (delta > maxDelta) {
        writeQuantity(track.bytes, static_cast<uint32_t>(maxDelta));
        track.bytes += "\xFF\x01";
        // The length byte 0 is added on its own, because appending a string literal stops at its
        // first zero byte.
        track.bytes += '\0';
        delta -= maxDelta;
    }
    // This delta is still without its event, so the caller must append one right after.
    writeQuantity(track.bytes, static_cast<uint32_t>(delta));
    // The last tick never moves back: after 100, an event at 90 is written with delta 0, and one
    // at 110 still gets 10.
    track.lastTick = std::max(track.lastTick, tick);
}

void writeEvent(MidiTrackWriter& track, uint64_t tick, std::initializer_list<uint8_t> event) {
    writeDelta(track, tick);
    for (uint8_t b : event) track.bytes += static_cast<char>(b);
}

void writeTempo(MidiTrackWriter& track, uint64_t tick, uint32_t microsecondsPerQuarter) {
    // Only the low 24 bits are written, the range midiTempoOf keeps to: 500000 becomes 07 A1 20 in
    // hex.
    writeEvent(track, tick,
               {0xFF, 0x51, 0x03, static_cast<uint8_t>(microsecondsPerQuarter >> 16),
                static_cast<uint8_t>(microsecondsPerQuarter >> 8),
                static_cast<uint8_t>(microsecondsPerQuarter)});
}

void writeEndOfTrack(MidiTrackWriter& track, uint64_t tick) {
    writeEvent(track, tick, {0xFF, 0x2F, 0x00});
}

std::string midiHeader(uint32_t trackBytes) {
    std::string out = "MThd";
    // The header's length, 6, covers the three two-byte fields that follow.
    putBigEndian(out, 6, 4);
    putBigEndian(out, 0, 2);  // format 0
    putBigEndian(out, 1, 2);  // one track
    putBigEndian(out, midiTicksPerQuarter, 2);
    out += "MTrk";
    putBigEndian(out, trackBytes, 4);
    return out;
}

namespace {

// Reads numbers from a run of bytes. Once failed is set it stays set and reads give 0 without
// moving, so a caller may read several values and check once.
struct ByteReader {
    std::string_view bytes;
    std::size_t at = 0;
    bool failed = false;

    bool left(std::size_t n) {
        // The subtraction relies on at never passing the end; at + n could overflow with a large
        // n. Each move of at therefore follows a length check.
        if (bytes.size() - at < n)
            failed = true;
        return !failed;
    }
    uint32_t big(int n) {
        if (!left(static_cast<std::size_t>(n)))
            return 0;
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at++]);
        return value;
    }
    uint8_t byte() { return static_cast<uint8_t>(big(1)); }
    uint32_t quantity() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = byte();
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0)
                return value;
        }
        failed = true;  // more than four bytes: no valid quantity
        return 0;
    }
};

struct TempoAt {
    uint64_t tick = 0;
    uint32_t value = 0;
};

// One track's events: notes paired first in, first out per channel and key.
bool readTrack(std::string_view data, uint16_t track, MidiSong& song, std::vector<TempoAt>& tempos,
               std::string& reason) {
    ByteReader r{data};
    uint64_t tick = 0;
    uint8_t status = 0;
    std::map<int, std::deque<uint64_t>> sounding;  // channel * 128 + key: the ticks of their ons
    bool ended = false;
    while (!ended && r.at < data.size()) {
        tick += r.quantity();
        // Values read past the end are 0 here, so failed is checked before they are used.
        uint8_t first = r.byte();
        if (r.failed)
            break;
        if (first == 0xFF) {
            const uint8_t type = r.byte();
            const uint32_t length = r.quantity();
            // The length comes from the file, so it is checked before the bytes are taken; leaving
            // the loop here ends in the error after it.
            if (!r.left(length))
                break;
            const std::string_view body = data.substr(r.at, length);
            r.at += length;
            if (type == 0x51 && length == 3) {
                const uint32_t value = static_cast<uint32_t>(static_cast<uint8_t>(body[0])) << 16 |
                                       static_cast<uint32_t>(static_cast<uint8_t>(body[1])) << 8 |
                                       static_cast<uint8_t>(body[2]);
                // A tempo of 0 would make ticks take no time, so it is passed over.
                if (value > 0)
                    tempos.push_back({tick, value});
            }
            ended = type == 0x2F;
            continue;
        }
        if (first == 0xF0 || first == 0xF7) {
            const uint32_t length = r.quantity();
            if (!r.left(length))
                break;
            r.at += length;
            status = 0;  // a system message cancels running status
            continue;
        }
        uint8_t data1 = 0;
        if (first & 0x80) {
            // The other system messages carry no length to skip them by, so reading cannot go on
            // past one.
            if (first >= 0xF0) {
                reason = "an unknown system message in track " + std::to_string(track);
                return false;
            }
            status = first;
            data1 = r.byte();
        } else {
            if (status == 0) {
                reason = "a data byte without a status in track " + std::to_string(track);
                return false;
            }
            // The byte read as a status is already the first data byte; reading another would lose
            // it.
            data1 = first;  // running status
        }
        const uint8_t kind = status & 0xF0;
        const uint8_t channel = status & 0x0F;
        // Program change and channel pressure have one data byte; a second read would swallow the
        // next delta time.
        const uint8_t data2 = (kind == 0xC0 || kind == 0xD0) ? 0 : r.byte();
        if (r.failed)
            break;
        const int key = channel * 128 + (data1 & 0x7F);
        // A note on with velocity 0 is a note off and falls to the branch below, where an off with
        // no note sounding is ignored.
        if (kind == 0x90 && data2 > 0) {
            sounding[key].push_back(tick);
        } else if (kind == 0x80 || kind == 0x90) {
            auto found = sounding.find(key);
            if (found != sounding.end() && !found->second.empty()) {
                // Notes are added when they end, so the list is not in order of their starts.
                song.notes.push_back({found->second.front(), tick,
                                      static_cast<uint8_t>(data1 & 0x7F), channel, track});
                found->second.pop_front();
            }
        }
    }
    if (r.failed) {
        reason = "track " + std::to_string(track) + " ends inside an event";
        return false;
    }
    // Notes still on are ended at the track's last tick. The key splits back into its parts: 1188
    // is channel 9, key 36.
    for (const auto& [key, ons] : sounding)
        for (uint64_t on : ons) {
            song.notes.push_back({on, tick, static_cast<uint8_t>(key % 128),
                                  static_cast<uint8_t>(key / 128), track, false});
        }
    return true;
}

}  // namespace

bool readMidi(std::string_view bytes, MidiSong& song, std::string& reason) {
    song = MidiSong{};
    ByteReader r{bytes};
    if (bytes.substr(0, 4) != "MThd") {
        reason = "not a MIDI file (no MThd header)";
        return false;
    }
    r.at = 4;
    const uint32_t headerLength = r.big(4);
    // The whole declared header must be present. One longer than 6 bytes is accepted, and reading
    // goes on at afterHeader, past its extra bytes.
    if (r.failed || headerLength < 6 || !r.left(headerLength)) {
        reason = "a MIDI header too short";
        return false;
    }
    const std::size_t afterHeader = r.at + headerLength;
    song.format = static_cast<uint16_t>(r.big(2));
    song.tracks = static_cast<uint16_t>(r.big(2));
    const auto division = static_cast<uint16_t>(r.big(2));
    if (song.format > 1) {
        reason = "MIDI format " + std::to_string(song.format) + " (only 0 and 1 are read)";
        return false;
    }
    if ((division & 0x8000) != 0 || division == 0) {
        reason = "a MIDI time division in SMPTE frames or of 0 (only ticks a quarter are read)";
        return false;
    }
    song.division = division;
    r.at = afterHeader;
    std::vector<TempoAt> tempos;
    uint16_t track = 0;
    // Fewer than 8 bytes at the end cannot hold a chunk's name and length, and are ignored.
    while (r.at + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(r.at, 4);
        r.at += 4;
        const uint32_t length = r.big(4);
        if (!r.left(length)) {
            reason = "a chunk longer than the file";
            return false;
        }
        const std::string_view data = bytes.substr(r.at, length);
        r.at += length;
        if (id != "MTrk")
            continue;  // chunks of other kinds are skipped, as the format asks
        // Stops before the 16-bit track number would wrap to 0; tracks are numbered from 1.
        if (track == 0xFFFF)
            break;
        if (!readTrack(data, ++track, song, tempos, reason))
            return false;
    }
    // The tracks really read replace the number the header gave.
    song.tracks = track;
    // In time order, the events of one tick in the order read, so the last of them holds.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoAt& a, const TempoAt& b) { return a.tick < b.tick; });
    // Taken from the tempos read, before they are merged into song.tempos, which does not show
    // whether its first entry came from the file.
    song.startTempoSet = !tempos.empty() && tempos.front().tick == 0;
    for (const TempoAt& t : tempos) {
        if (song.tempos.back().tick == t.tick)
            song.tempos.back().microsecondsPerQuarter = t.value;
        else
            song.tempos.push_back({t.tick, t.value});
    }
    // A tempo that repeats the one before changes nothing.
    std::vector<MidiTempo> changes;
    // Done after the merge by tick, since a replaced value may equal its neighbour. Values 500000,
    // 500000 and 400000 at ticks 0, 480 and 960 leave only the entries at 0 and 960.
    for (const MidiTempo& t : song.tempos)
        if (changes.empty() || changes.back().microsecondsPerQuarter != t.microsecondsPerQuarter)
            changes.push_back(t);
    song.tempos = std::move(changes);
    return true;
}
