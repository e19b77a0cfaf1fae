// SPDX-License-Identifier: GPL-2.0-or-later
// bgx import's reader of MIDI files, and the voice it makes of them, on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bgx/import_midi.h"
#include "bgx/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    MidiSong song;
    std::string reason;
    if (!readMidi(std::string_view(reinterpret_cast<const char*>(data), size), song, reason))
        return 0;
    // The whole import; a song too long is refused before anything is written.
    ImportResult result;
    importMidi(song, ImportChoice{}, result, reason);
    return 0;
}
