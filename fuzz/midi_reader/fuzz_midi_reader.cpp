// SPDX-License-Identifier: GPL-2.0-or-later
// bgx import's reader of MIDI files, and the voice it makes of them, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bgx/import_midi.h"
#include "bgx/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    MidiSong song;
    std::string reason;
    if (!readMidi(std::string_view(reinterpret_cast<const char*>(data), size), song, reason))
        return 0;
    const std::vector<VoicePart> voice = voiceOf(song, 0, 0);
    std::vector<MelodyCell> cells;
    for (const VoicePart& part : voice) {
        // Long parts make many whole notes; a few are enough to cover the splitting.
        VoicePart bounded = part;
        bounded.length = part.length % 1000;
        cellsOfPart(bounded, 0, cells);
    }
    return 0;
}
