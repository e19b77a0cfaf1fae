// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "commands/command_panel.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/note_grid.h"
#include "music/tuning.h"
#include "platform/machine/devices.h"
#include "tests/editor/editor_fixture.h"

namespace {

// Drives the editor through its devices and checks what it plays, records and shows. Tests of the
// whole loop queue timed changes with at(), call mainLoop(), which returns once the quit question
// is answered yes, and then look at the tones, the note buffer and the text screen. Other tests
// call one handler directly, with the keys or the mouse state set beforehand. Both kinds share the
// global devices, editorState and noteBuffer.
class MainLoop : public EditorTest {
  protected:
    // Changes of the mouse and the keyboard at set times of the virtual clock (microseconds).
    void at(uint64_t time, std::function<void()> change) {
        // The time counts from the clock at this call. Events must be added in rising time,
        // because the poll stops at the first one that is not yet due: an event for 5000 queued
        // behind one for 9000 would wait until 9000.
        events.emplace_back(host->now + time, std::move(change));
        // An event runs on the first poll at or after its time, so it can come a little late. A
        // test that sets onPoll itself replaces this queue.
        host->onPoll = [this](uint64_t now) {
            while (next < events.size() && events[next].first <= now) events[next++].second();
        };
    }
    static void press(int x, int y) {
        devices.mouse.x = x;
        devices.mouse.y = y;
        devices.mouse.left = true;
    }
    static void release() { devices.mouse.left = false; }
    static void keys(std::initializer_list<uint8_t> codes) {
        for (uint8_t c : codes) devices.keyboard.push_back(c);
    }
    // The question is 45 bytes in Shift JIS: 14 double-byte characters make 28, and the ASCII tail
    // from the space before the bracket makes 17.
    std::string questionLine() { return screenText(3, 3, 45); }
    std::string question() { return sjis("★プログラムを終了しますか？ [ Yes / No ] ..."); }

    std::vector<std::pair<uint64_t, std::function<void()>>> events;
    std::size_t next = 0;
};

TEST_F(MainLoop, StatusLineShowsTheLastPressAndTheButtons) {
    std::string held, released;
    // Device points that the double rounding keeps as they are.
    at(20000, [] { press(128, 200); });
    at(30000, [&held] { held = screenText(48, 3, 27); });
    // The pointer moves as the button goes up; the line must still show 128, the place of the
    // press.
    at(40000, [] {
        devices.mouse.x = 300;
        release();
    });
    at(50000, [&released] { released = screenText(48, 3, 27); });
    // ESC opens the quit question. The answer comes as a later event because keys already waiting
    // behind the ESC are dropped.
    at(60000, [] { keys({27}); });
    at(90000, [] { keys({'y'}); });
    mainLoop();
    // TRUE is padded to the width of FALSE, so both states fill the same 27 columns.
    EXPECT_EQ(held, "X=128 Y=200 L: TRUE R:FALSE");
    EXPECT_EQ(released, "X=128 Y=200 L:FALSE R:FALSE");
    EXPECT_EQ(devices.text.at(48, 3).colour, 7);
}

TEST_F(MainLoop, HeldKeySoundsUntilReleasedAndQuitByKeyboard) {
    at(2000, [] { press(22, 220); });
    at(102000, [] { release(); });
    at(150000, [] { keys({27}); });
    at(160000, [] { keys({13}); });
    // The clock has not moved since the at() calls, so this start is also the origin of their
    // times.
    const uint64_t start = host->now;
    mainLoop();
    ASSERT_EQ(host->tones.size(), 2u);
    EXPECT_TRUE(host->tones[0].on);
    EXPECT_EQ(host->tones[0].frequency, static_cast<uint16_t>(frequencyTable.at(1, 0, 1)));
    // The press is seen on the first poll after 2000, hence a window of 1000 microseconds instead
    // of an exact time.
    EXPECT_GE(host->tones[0].atMicroseconds, start + 2000);
    EXPECT_LE(host->tones[0].atMicroseconds, start + 3000);
    EXPECT_FALSE(host->tones[1].on);
    EXPECT_GE(host->tones[1].atMicroseconds, start + 102000);
    EXPECT_LE(host->tones[1].atMicroseconds, start + 103000);
    EXPECT_TRUE(editorState.quitRequested);
    // Answered yes, the question stays on the screen.
    EXPECT_EQ(questionLine(), question());
    EXPECT_EQ(devices.text.at(3, 3).colour, 5);
}

TEST_F(MainLoop, RecordsAHeldKeyOnceAndADragOnToAnotherKey) {
    enterRecordMode();
    at(1000, [] { press(22, 220); });
    at(30000, [] { press(30, 220); });   // still C, another pixel of it
    at(60000, [] { press(220, 220); });  // C of the next octave: nothing new
    at(90000, [] { press(250, 220); });  // D
    at(120000, [] { release(); });
    at(130000, [] { keys({27}); });
    at(140000, [] { keys({'Y'}); });
    mainLoop();
    // endIndex is the free cell after the last note: from 1, two recorded notes bring it to 3. The
    // D carries octave 2 because the drag had already crossed into the second octave.
    EXPECT_EQ(editorState.endIndex, 3);
    EXPECT_EQ(noteBuffer.step[1], 1);
    EXPECT_EQ(noteBuffer.octave[1], 1);
    EXPECT_EQ(noteBuffer.step[2], 2);
    EXPECT_EQ(noteBuffer.octave[2], 2);
}

TEST_F(MainLoop, RestKeyRecordsARestAfterTheRelease) {
    enterRecordMode();
    at(1000, [] { press(610, 150); });
    at(80000, [] { release(); });
    at(100000, [] { keys({27}); });
    at(110000, [] { keys({'y'}); });
    mainLoop();
    // A rest takes a cell as a note does, with step 9, and moves endIndex from 1 to 2. Row 18 is
    // the middle line of a cell that starts on row 17.
    EXPECT_EQ(editorState.endIndex, 2);
    EXPECT_EQ(noteBuffer.step[1], 9);
    EXPECT_EQ(screenText(3, 18, 2), "R ");
}

// Shared by both quit questions, which read some keys in opposite ways: Enter is yes and space is
// no for the keyboard question, and the reverse for the mouse question.
struct AnswerCase {
    uint8_t key;
    bool quits;
};

TEST_F(MainLoop, QuitQuestionByKeyboard) {
    // The yes cases come first, so the no cases also check that quitRequested is set back to
    // false.
    const AnswerCase cases[] = {{'y', true},  {'Y', true},  {13, true},
                                {' ', false}, {'n', false}, {27, false}};
    for (const AnswerCase& c : cases) {
        // The key is handed over during a poll, so it arrives once the question is already waiting
        // for it.
        host->onPoll = [&c](uint64_t) {
            if (devices.keyboard.empty())
                devices.keyboard.push_back(c.key);
        };
        askQuitByKeyboard();
        EXPECT_EQ(editorState.quitRequested, c.quits) << int{c.key};
        EXPECT_EQ(questionLine(), c.quits ? question() : std::string(45, ' ')) << int{c.key};
        EXPECT_EQ(devices.text.colour, c.quits ? 5 : 7);
    }
}

TEST_F(MainLoop, QuitQuestionByMouse) {
    const AnswerCase cases[] = {{'y', true}, {'Y', true}, {' ', true}, {13, false}, {'n', false}};
    for (const AnswerCase& c : cases) {
        // This question accepts a key that was queued before it was asked.
        keys({c.key});
        askQuitByMouse();
        EXPECT_EQ(editorState.quitRequested, c.quits) << int{c.key};
        // Unlike the keyboard question, this one blanks its line after a yes as well.
        EXPECT_EQ(questionLine(), std::string(45, ' '));
        EXPECT_EQ(devices.text.colour, 7);
    }
    // A left click answers yes; the right button alone gives no answer.
    devices.mouse.right = true;
    at(50000, [] { press(300, 300); });
    const uint64_t start = host->now;
    askQuitByMouse();
    EXPECT_TRUE(editorState.quitRequested);
    // The clock shows that the question waited for the left click at 50000, although the right
    // button was down from the start.
    EXPECT_GE(host->now, start + 50000);
}

TEST_F(MainLoop, RightClickAsksAndTheAnswerDecides) {
    // Both start with values the checks below reject, so the test fails if the event at 10000 does
    // not run.
    bool quitBetween = true;
    std::string lineBetween = "unread";
    at(1000, [] { devices.mouse.right = true; });
    at(1500, [] { devices.mouse.right = false; });
    at(2000, [] { keys({'n'}); });
    at(10000, [&] {
        quitBetween = editorState.quitRequested;
        lineBetween = questionLine();
    });
    // Asked again by the next right click, answered by a left click.
    at(20000, [] { devices.mouse.right = true; });
    at(30000, [] { press(300, 300); });
    mainLoop();
    EXPECT_FALSE(quitBetween);
    EXPECT_EQ(lineBetween, std::string(45, ' '));
    EXPECT_TRUE(editorState.quitRequested);
}

TEST_F(MainLoop, EscapeSequencesAndDroppedSecondKeys) {
    enterRecordMode();
    recordKey(0, 1);
    recordKey(0, 2);
    gridCursorBack();
    // ESC V becomes code 123, the character '{', which deletes a cell. With the cursor on cell 2
    // of two notes, endIndex falls from 3 to 2.
    keys({27, 'V'});
    handleKey();
    EXPECT_EQ(editorState.endIndex, 2);
    EXPECT_EQ(editorState.keyCode, 123);
    EXPECT_FALSE(editorState.quitRequested);
    // ESC P inserts a cell, but has no effect on the free cell. After the step back to cell 1 the
    // same keys raise endIndex from 2 to 3.
    keys({27, 'P'});
    handleKey();
    EXPECT_EQ(editorState.endIndex, 2);  // the cursor is on the free cell
    gridCursorBack();
    keys({27, 'P'});
    handleKey();
    EXPECT_EQ(editorState.endIndex, 3);
    // ESC "v" asks the quit question; the "v" is dropped with the rest of the keyboard.
    keys({27, 'v', 'x'});
    host->onPoll = [](uint64_t) {
        if (devices.keyboard.empty())
            devices.keyboard.push_back('n');
    };
    handleKey();
    EXPECT_EQ(editorState.keyCode, 27);
    EXPECT_FALSE(editorState.quitRequested);
    EXPECT_EQ(editorState.endIndex, 3);
    // A two-byte key: the code is its second byte.
    keys({0, '{'});
    handleKey();
    EXPECT_EQ(editorState.endIndex, 2);
}

TEST_F(MainLoop, EditingKeysInRecordModeOnly) {
    // Each row gives the state of cell 1 after its keys, starting from length 4 with no dot or
    // tie. Letters work in either case: A to G give 10 to 16 and H gives 32. The comma takes the
    // dot away and the space takes the tie away.
    const struct {
        std::vector<uint8_t> keys;
        int16_t length, dot, tie;
    } cases[] = {{{'5'}, 5, 0, 0},      {{'a'}, 10, 0, 0},    {{'G'}, 16, 0, 0}, {{'h'}, 32, 0, 0},
                 {{'.'}, 4, 1, 0},      {{'^'}, 4, 0, 1},     {{'-'}, 4, 0, 2},  {{'x'}, 4, 0, 0},
                 {{'.', ','}, 4, 0, 0}, {{'^', ' '}, 4, 0, 0}};
    // Keys without effect in the playing mode.
    for (uint8_t k : std::vector<uint8_t>{'5', '.', '^', '{', 29}) {
        keys({k});
        handleKey();
    }
    EXPECT_EQ(noteBuffer.length[1], 4);
    EXPECT_EQ(noteBuffer.dot[1], 0);
    EXPECT_EQ(noteBuffer.tie[1], 0);
    EXPECT_EQ(screenText(3, 19, 2), "  ");

    enterRecordMode();
    for (const auto& c : cases) {
        // Cell 1 is the free cell here, so typing a length does not move the cursor and every case
        // edits the same cell.
        noteBuffer.length[1] = 4;
        noteBuffer.dot[1] = 0;
        noteBuffer.tie[1] = 0;
        for (uint8_t k : c.keys) {
            keys({k});
            handleKey();
        }
        EXPECT_EQ(noteBuffer.length[1], c.length) << int{c.keys[0]};
        EXPECT_EQ(noteBuffer.dot[1], c.dot) << int{c.keys[0]};
        EXPECT_EQ(noteBuffer.tie[1], c.tie) << int{c.keys[0]};
    }
    // The H is left from the 'h' case: the resets between cases change only the buffer, and the
    // later keys type no new length.
    EXPECT_EQ(screenText(3, 19, 1), "H");
}

TEST_F(MainLoop, CursorKeysStayInsideTheRecordedCells) {
    enterRecordMode();
    recordKey(0, 1);
    recordKey(0, 2);
    // Two notes leave the cursor on cell 3, the free cell. Left stops at cell 1, and right stops
    // at 3 again.
    const struct {
        uint8_t key;
        int16_t cursor;
    } steps[] = {{29, 2}, {29, 1}, {29, 1}, {28, 2}, {28, 3}, {28, 3}};
    for (const auto& step : steps) {
        keys({step.key});
        handleKey();
        EXPECT_EQ(editorState.cursorIndex, step.cursor);
    }
}

TEST_F(MainLoop, SharedBoundaryRowRunsBothGroupOneButtons) {
    // Buttons 1 and 2 of a group share the pixel row y 64.
    editorState.mouseX = 50;
    editorState.mouseY = 64;
    editorState.leftButton = true;
    // One answer for each button: 440 for the base frequency, then 7 for the sound time.
    host->pendingKeys = {'4', '4', '0', 13, '7', 13};
    dispatchButtons();
    EXPECT_EQ(editorState.baseFrequency, 440);
    EXPECT_EQ(editorState.soundTime, 7);
    // The press is still set after the first button has run, so the second one can act on it too.
    EXPECT_TRUE(editorState.leftButton);
}

TEST_F(MainLoop, SharedBoundaryRowRunsOnlyTheUpperButtonOfGroupsTwoAndThree) {
    enterRecordMode();
    drawCommandGroup(2);
    drawCommandGroup(3);
    editorState.mouseX = 250;
    editorState.mouseY = 64;
    editorState.leftButton = true;
    // The second answer is there to be taken if the lower button ran as well; the tempo staying at
    // 120 shows that it did not.
    host->pendingKeys = {'S', 'O', 'N', 'G', 13, '9', '0', 13};
    dispatchButtons();
    EXPECT_EQ(editorState.fileName, "SONG");
    EXPECT_EQ(editorState.tempo, 120);
    EXPECT_FALSE(editorState.leftButton);
}

TEST_F(MainLoop, GroupsTwoAndThreeDoNothingInPlayingMode) {
    // The groups are drawn although record mode is off, so it is the mode that stops the click and
    // not a missing button.
    drawCommandGroup(2);
    drawCommandGroup(3);
    editorState.mouseX = 250;
    editorState.mouseY = 56;
    editorState.leftButton = true;
    host->pendingKeys = {'S', 13};
    dispatchButtons();
    EXPECT_EQ(editorState.fileName, "");
    EXPECT_EQ(host->awaitCount, 0);
}

}  // namespace
