// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/import_midi.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A moment where a key starts or stops sounding, on the grid.
struct KeyEdge {
    uint64_t at = 0;
    int key = 0;
    bool on = false;
};

uint64_t gridOf(uint64_t tick, uint16_t division) {
    // 8 grid steps to a quarter, to the nearest.
    return (tick * 16 + division) / (2 * static_cast<uint64_t>(division));
}

int highestOf(const std::array<int, 128>& counts) {
    for (int key = 127; key >= 0; --key)
        if (counts[static_cast<std::size_t>(key)] > 0)
            return key;
    return -1;
}

}  // namespace

std::vector<VoicePart> voiceOf(const MidiSong& song, int track, int channel) {
    std::vector<KeyEdge> edges;
    for (const MidiNote& n : song.notes) {
        if (track != 0 && n.track != track)
            continue;
        if (channel != 0 ? n.channel != channel - 1 : n.channel == 9)
            continue;
        const uint64_t on = gridOf(n.on, song.division);
        const uint64_t off = gridOf(n.off, song.division);
        // A note shorter than half a 32nd still sounds for one.
        edges.push_back({on, n.key, true});
        edges.push_back({std::max(off, on + 1), n.key, false});
    }
    // At one moment, the stops come before the starts: a key struck again is a new note.
    std::sort(edges.begin(), edges.end(), [](const KeyEdge& a, const KeyEdge& b) {
        return a.at != b.at ? a.at < b.at : a.on < b.on;
    });
    std::vector<VoicePart> parts;
    std::array<int, 128> counts{};
    int sounding = -1;
    uint64_t partStart = 0;
    std::size_t i = 0;
    while (i < edges.size()) {
        const uint64_t at = edges[i].at;
        bool struck = false;  // the key that wins after this moment starts here
        std::array<bool, 128> started{};
        for (; i < edges.size() && edges[i].at == at; ++i) {
            auto& count = counts[static_cast<std::size_t>(edges[i].key)];
            if (edges[i].on) {
                ++count;
                started[static_cast<std::size_t>(edges[i].key)] = true;
            } else if (count > 0) {
                --count;
            }
        }
        const int winner = highestOf(counts);
        struck = winner >= 0 && started[static_cast<std::size_t>(winner)];
        if (winner != sounding || struck) {
            if (at > partStart)
                parts.push_back({sounding, at - partStart});
            sounding = winner;
            partStart = at;
        }
    }
    return parts;
}

int keyShiftOf(uint16_t baseFrequency) {
    if (baseFrequency == 0)
        return 0;
    return static_cast<int>(std::lround(12 * std::log2(baseFrequency / 110.0)));
}

void cellsOfPart(const VoicePart& part, int keyShift, std::vector<MelodyCell>& cells) {
    struct Value {
        uint64_t thirtySeconds;
        int16_t length;
        int16_t dot;
    };
    static constexpr Value values[] = {{48, 1, 1}, {32, 1, 0}, {24, 2, 1}, {16, 2, 0},
                                       {12, 4, 1}, {8, 4, 0},  {6, 8, 1},  {4, 8, 0},
                                       {3, 16, 1}, {2, 16, 0}, {1, 32, 0}};
    static constexpr int16_t steps[] = {1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7};
    static constexpr int16_t sharps[] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
    MelodyCell cell;
    if (part.key < 0) {
        cell.step = 9;
        cell.octave = restOctave;
    } else {
        const int note = part.key - keyShift;
        const int octave = note >= 0 ? note / 12 : -((-note + 11) / 12);
        const int within = note - octave * 12;
        cell.octave = static_cast<int16_t>(octave);
        cell.step = steps[within];
        cell.accidental = sharps[within];
    }
    uint64_t left = part.length;
    for (const Value& v : values) {
        while (left >= v.thirtySeconds) {
            cell.length = v.length;
            cell.dot = v.dot;
            cells.push_back(cell);
            left -= v.thirtySeconds;
        }
    }
}

uint16_t melodyTempoOf(const MidiSong& song, uint16_t fallback) {
    if (!song.hasTempo)
        return fallback;
    const double tempo = std::round(60'000'000.0 / song.firstTempo);
    return static_cast<uint16_t>(std::clamp(tempo, 1.0, 65535.0));
}
