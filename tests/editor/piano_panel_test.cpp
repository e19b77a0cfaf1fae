// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "editor/editor_state.h"
#include "editor/piano_panel.h"
#include "music/tuning.h"
#include "platform/machine/devices.h"
#include "tests/editor/editor_fixture.h"

namespace {

// Presses keys by placing the mouse in the shared editorState, then checks the hit test, the tones
// sounded, the rest key and the drawing. pressAt runs hitTestPiano and goes on to soundKey when a
// key was hit; soundedFrequencies reads the result back from the host's tone log. The held key
// stays in editorState from one pressAt to the next, so a test that wants a fresh press calls
// releaseKeys first.
class PianoPanel : public EditorTest {
  protected:
    void pressAt(int16_t x, int16_t y) {
        editorState.mouseX = x;
        editorState.mouseY = y;
        hitTestPiano();
        // Row 2 or key 24 stands for no key, and both must be ruled out: a point such as (8, 220)
        // gives row 0 with key 24.
        if (editorState.hitRow < 2 && editorState.hitKey < 24)
            soundKey();
    }
    std::vector<uint16_t> soundedFrequencies() {
        std::vector<uint16_t> f;
        // Tone stops are left out, so the size of the result counts the tone starts.
        for (const ToneEvent& e : host->tones)
            if (e.on)
                f.push_back(e.frequency);
        return f;
    }
};

// White key k takes x from 28k - 19 to 28k + 8 in row 0, black key k from 28k - 5 to 28k + 22 in
// row 1, both ends included: white key 2 starts at 37, black key 2 at 51. The row changes between
// y 191 and 192, and 79 to 106 is the gap of the missing black key 3.
TEST_F(PianoPanel, HitTestBoundaries) {
    const struct {
        int16_t x, y, row, key;
    } cases[] = {
        {36, 220, 0, 1},   {37, 220, 0, 2},   {8, 220, 0, 24},   {9, 220, 0, 1},
        {624, 220, 0, 22}, {625, 220, 0, 24}, {50, 150, 1, 1},   {51, 150, 1, 2},
        {23, 150, 1, 1},   {22, 150, 1, 24},  {79, 150, 1, 24},  {106, 150, 1, 24},
        {107, 150, 1, 4},  {555, 150, 1, 20}, {582, 150, 1, 20}, {583, 150, 1, 24},
        {600, 150, 1, 24}, {36, 191, 1, 1},   {51, 191, 1, 2},   {36, 192, 0, 1},
        {36, 247, 0, 1},   {36, 248, 2, 24},  {36, 135, 2, 24},  {51, 136, 1, 2},
        {300, 10, 2, 24},
    };
    for (const auto& c : cases) {
        editorState.mouseX = c.x;
        editorState.mouseY = c.y;
        hitTestPiano();
        EXPECT_EQ(editorState.hitRow, c.row) << c.x << "," << c.y;
        EXPECT_EQ(editorState.hitKey, c.key) << c.x << "," << c.y;
    }
}

TEST_F(PianoPanel, BlackKeysSitOnTheWhiteKeyBoundaries) {
    int count = 0;
    for (int16_t k = 1; k <= 20; ++k) count += blackKeyExists(k) ? 1 : 0;
    EXPECT_EQ(count, 15);
    // The gaps are E-F and B-C. With the count of 15 out of 20, these five leave every other
    // position with a key.
    for (int k : {3, 7, 10, 14, 17}) EXPECT_FALSE(blackKeyExists(static_cast<int16_t>(k))) << k;
}

TEST_F(PianoPanel, KeysSoundTheirTableEntryAndLeaveTheNote) {
    const struct {
        int16_t x, y, octave, accidental, step, absoluteOctave;
    } cases[] = {
        {22, 220, 1, 0, 1, 4},  {600, 220, 3, 0, 8, 7}, {568, 150, 3, 1, 6, 6},
        {220, 220, 2, 0, 1, 5}, {246, 150, 2, 1, 1, 5}, {150, 220, 1, 0, 6, 4},
    };
    for (const auto& c : cases) {
        host->tones.clear();
        // Lets go of the key of the case before, so that the press below counts as a new one.
        releaseKeys();
        host->tones.clear();
        pressAt(c.x, c.y);
        ASSERT_EQ(soundedFrequencies().size(), 1u) << c.x;
        // The first column is the octave on the keyboard. With leftOctave 4 the absolute octave is
        // three more, and the upper C at x 600 (step 8 of octave 3) counts one further: 3 + 3 + 1
        // = 7.
        EXPECT_EQ(soundedFrequencies()[0],
                  static_cast<uint16_t>(frequencyTable.at(c.octave, c.accidental, c.step)));
        EXPECT_EQ(editorState.pendingStep, c.step);
        EXPECT_EQ(editorState.pendingAccidental, c.accidental);
        EXPECT_EQ(editorState.pendingOctave, c.absoluteOctave);
    }
    // The low C at the reference A of 110 Hz.
    releaseKeys();
    host->tones.clear();
    pressAt(22, 220);
    // C lies three semitones above A: 110 * 2^(3/12) is about 130.8, held as 131.
    EXPECT_EQ(soundedFrequencies(), std::vector<uint16_t>{131});
}

TEST_F(PianoPanel, HeldKeySoundsOnceAndTheSameNameInAnotherOctaveDoesNotRetrigger) {
    editorState.soundTime = 7;
    const uint64_t start = host->now;
    pressAt(22, 220);
    // The press itself takes the sound time: 7 becomes 7000 on the host's clock.
    EXPECT_EQ(host->now - start, 7000u);
    pressAt(30, 220);
    // Zero serves as a marker: it stays if the next press is taken for the held key and is
    // overwritten if a new key is sounded.
    editorState.pendingStep = 0;
    pressAt(220, 220);  // C of the second octave: same step, same row
    EXPECT_EQ(soundedFrequencies().size(), 1u);
    EXPECT_EQ(editorState.pendingStep, 0);
    pressAt(246, 150);  // C sharp: the row differs
    pressAt(250, 220);  // D of the second octave
    EXPECT_EQ(soundedFrequencies(),
              (std::vector<uint16_t>{static_cast<uint16_t>(frequencyTable.at(1, 0, 1)),
                                     static_cast<uint16_t>(frequencyTable.at(2, 1, 1)),
                                     static_cast<uint16_t>(frequencyTable.at(2, 0, 2))}));
    EXPECT_EQ(editorState.pendingStep, 2);
    // No tone stop between the keys: a new tone replaces the old one.
    for (const ToneEvent& e : host->tones) EXPECT_TRUE(e.on);
    releaseKeys();
    EXPECT_FALSE(devices.tone.sounding);
    EXPECT_EQ(editorState.pendingStep, 0);
    // The same D again, which sounds a fourth time because nothing is held after releaseKeys.
    pressAt(250, 220);
    EXPECT_EQ(soundedFrequencies().size(), 4u);
}

TEST_F(PianoPanel, RestKeyWaitsForTheButtonToComeUp) {
    pressAt(22, 220);
    devices.mouse.x = 600;
    devices.mouse.y = 140;
    devices.mouse.left = true;
    const uint64_t releaseAt = host->now + 150000;
    // The button comes up from within the poll hook, as pressRestKey does not return while it is
    // down.
    host->onPoll = [releaseAt](uint64_t now) {
        if (now >= releaseAt)
            devices.mouse.left = false;
    };
    editorState.mouseX = 600;
    editorState.mouseY = 140;
    editorState.leftButton = true;
    pressRestKey();
    EXPECT_FALSE(devices.tone.sounding);
    // The return comes 20000 to 22000 after the release, not at the release itself.
    EXPECT_GE(host->now, releaseAt + 20000);
    EXPECT_LT(host->now, releaseAt + 22000);
    EXPECT_EQ(editorState.pendingStep, 9);
    EXPECT_EQ(editorState.heldStep, 24);
    // The pass's own mouse fields are left as they were.
    EXPECT_TRUE(editorState.leftButton);
    EXPECT_EQ(editorState.mouseX, 600);
    EXPECT_TRUE(onRestKey(596, 112));
    EXPECT_TRUE(onRestKey(624, 168));
    EXPECT_FALSE(onRestKey(595, 140));
    EXPECT_FALSE(onRestKey(600, 169));
}

TEST_F(PianoPanel, DrawingFillsKeysInTheirColours) {
    // Edges may land one device pixel off the logical value, so frames are looked for at both.
    const auto frameAt = [](int x, int y) {
        return devices.frame.at(x, y) == 7 || devices.frame.at(x - 1, y) == 7;
    };
    // Key i, counted from 0, starts at 28i + 9 and has colour 8 + i % 7, so keys of the same note
    // name share a colour.
    for (int i = 0; i < 22; ++i) {
        const int left = i * 28 + 9;
        EXPECT_EQ(devices.frame.at(left + 14, 240), 8 + i % 7) << i;
        EXPECT_TRUE(frameAt(left, 240)) << i;
    }
    EXPECT_EQ(devices.frame.at(6, 240), 0);
    EXPECT_EQ(devices.frame.at(40, 160), 8);   // C sharp
    EXPECT_EQ(devices.frame.at(90, 160), 0);   // no black key between E and F
    EXPECT_EQ(devices.frame.at(610, 120), 0);  // the rest key's fill
    EXPECT_TRUE(frameAt(596, 130));            // and its frame
    EXPECT_EQ(editorState.blackKeyLeft, 22);
    EXPECT_EQ(editorState.labelOffset, 6);
}

}  // namespace
