// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A melody's sound, made as it is read: each note's tone changes placed on a sample timeline at
// the times of the playback rules and rendered by the host's band-limited tone, block by block.
// Memory does not grow with the file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "bgx/melody_stream.h"
#include "platform/tone/tone_synthesis.h"

struct NoteStart {
    uint64_t sample = 0;
    uint64_t number = 0;  // from 1, rests included
};

struct ToneRender {
    MelodyStream stream;
    ToneSynth synth;
    uint16_t tempo = 0;
    uint16_t soundTime = 0;
    int rate = toneSampleRate;
    int64_t nextNoteMs = 0;  // where the next note read starts
    uint64_t notesRead = 0;
    bool notesDone = false;
    uint64_t endSample = 0;  // known once notesDone
    // Changes read but not yet given to the generator, in order.
    std::array<ToneChangeAt, 2> waiting{};
    std::size_t waitingFirst = 0, waitingCount = 0;
    // The starts of the latest notes, for a player that shows which one is heard.
    std::array<NoteStart, 4096> starts{};
    uint64_t startsWritten = 0;
};

// Opens the file for rendering at the tempo (the one the file ends with) and the rate.
bool startRender(ToneRender& render, const std::string& path, const BgxSettings& settings,
                 uint16_t tempo, int rate, std::string& reason);
// Fills out with the next samples; fewer than out.size() only at the end of the melody.
std::size_t renderMelody(ToneRender& render, std::span<int16_t> out);
void finishRender(ToneRender& render);
