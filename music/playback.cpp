// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/playback.h"

#include <cmath>

#include "editor/editor_state.h"
#include "music/tuning.h"
#include "platform/console/console.h"
#include "platform/graphics/graphics_screen.h"

namespace {

constexpr uint8_t escapeKey = 27;
constexpr uint8_t spaceKey = ' ';

// waitUnits takes a signed 16-bit count; a longer note is waited in several parts.
void waitLong(int32_t units) {
    while (units > 0) {
        const int32_t part = units > 32767 ? 32767 : units;
        waitUnits(static_cast<int16_t>(part));
        units -= part;
    }
}

// A lone ESC or a space asks for a stop; a key sequence that begins with ESC does not.
bool stopKeyTaken() {
    if (!keyAvailable())
        return false;
    const uint8_t key = readKeyNoWait();
    if (key == escapeKey) {
        if (!keyAvailable())
            return true;
        readKeyNoWait();
        return false;
    }
    return key == spaceKey;
}

}  // namespace

int32_t noteDuration(uint16_t tempo, int16_t length, bool dotted) {
    // A tempo or a length of 0 would divide by zero; they are timed as the defaults instead.
    const double beats = tempo == 0 ? 60.0 : static_cast<double>(tempo);
    const double divisor = length == 0 ? 4.0 : static_cast<double>(length);
    double whole = static_cast<double>(editorState.unitsPerSecond) * 60.0;
    whole = whole / beats;
    whole = whole * 4.0;
    const double base = dotted ? whole * 1.5 : whole;
    return static_cast<int32_t>(std::round(base / divisor));
}

bool cellFrequency(int16_t octave, int16_t step, int16_t accidental, uint16_t& frequency) {
    return step != restStep && noteFrequency(octave, accidental, step, frequency);
}

void playBuffer() {
    const int16_t last = editorState.cursorIndex - 1;
    if (last < 1)
        return;
    for (int16_t i = 1; i <= last && i <= noteBufferCells; ++i) {
        const auto cell = static_cast<std::size_t>(i);
        const int32_t duration =
            noteDuration(editorState.tempo, noteBuffer.length[cell], noteBuffer.dot[cell] == 1);
        uint16_t frequency = 0;
        if (cellFrequency(noteBuffer.octave[cell], noteBuffer.step[cell],
                          noteBuffer.accidental[cell], frequency))
            toneOn(frequency);
        waitLong(duration);
        toneOff();
        waitUnits(static_cast<int16_t>(editorState.soundTime));

        const bool keyStop = stopKeyTaken();
        readMouse(editorState.mouseX, editorState.mouseY, editorState.rightButton,
                  editorState.leftButton);
        if (keyStop || editorState.rightButton)
            return;
    }
}
