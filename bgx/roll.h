// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A melody drawn as a piano roll: time across at the file's tempo (seconds below, bars above),
// the keyboard's keys down the side with their names, a bar for every note in the colour the
// editor gives its key, rests and silent notes in a lane of their own, phrase starts marked;
// a long melody wraps into rows. Drawn as shapes, then as a PNG or as SVG.
#include <cstdint>
#include <string>
#include <vector>

#include "bgx/heard_notes.h"

// Colours of the drawing; the keys' colours are those the editor's screen shows.
enum class RollColour : uint8_t {
    background,
    text,
    blackKeyLane,
    barLine,
    secondLine,
    rest,
    silent,
    phrase,
    keyC,  // then D, E, F, G, A, B
    keyD,
    keyE,
    keyF,
    keyG,
    keyA,
    keyB,
    blackKey,
};
inline constexpr int rollColours = 16;
struct Rgb8 {
    uint8_t r, g, b;
};
Rgb8 rollRgb(RollColour colour);

// A filled box (framed when frame is set), or a line of text with its top left at (x, y).
struct RollShape {
    bool isText = false;
    int x = 0, y = 0, width = 0, height = 0;
    RollColour fill = RollColour::background;
    bool framed = false;
    RollColour frame = RollColour::text;
    std::string text;  // ASCII
};
struct RollDrawing {
    int width = 0;
    int height = 0;
    std::vector<RollShape> shapes;  // in drawing order
};

struct RollSetup {
    std::string title;  // the file's name
    int16_t leftOctave = 4;
    int keyShift = 0;  // MIDI key of the melody's O0C
};
RollDrawing drawRoll(const HeardMelody& melody, const RollSetup& setup);

// The drawing as SVG text, and as an indexed-colour PNG (text in the loaded font).
std::string rollSvg(const RollDrawing& drawing);
bool rollPng(const RollDrawing& drawing, std::string& png, std::string& reason);
