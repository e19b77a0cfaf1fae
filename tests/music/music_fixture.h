// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Tests that write melody files run in a fresh directory of their own, with a test host behind
// the console and the editor's state as start-up leaves it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "editor/editor_state.h"
#include "music/mml_reader.h"
#include "platform/console/console.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_host.h"

class MusicFileTest : public testing::Test {
  protected:
    void SetUp() override {
        installTestHost();
        folder_ = TempFolder("music");
        dir_ = folder_.path();
        inFolder_.emplace(dir_);
        resetEditorRecords();
        resetMusicReading();
        resetConsole();
        putSettings(startSettings);
        editorState.unitsPerSecond = 1000;
        editorState.cursorIndex = 1;
        editorState.endIndex = 1;
        for (int i = 1; i <= noteBufferCells; ++i) noteBuffer.length[i] = 4;
    }
    void TearDown() override { inFolder_.reset(); }

    static std::string readFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }

    // Puts a note into the next cell before the cursor.
    static void record(int16_t octave, int16_t step, int16_t accidental, int16_t length,
                       int16_t dot = 0, int16_t tie = 0) {
        const int i = editorState.cursorIndex++;
        noteBuffer.octave[i] = octave;
        noteBuffer.step[i] = step;
        noteBuffer.accidental[i] = accidental;
        noteBuffer.length[i] = length;
        noteBuffer.dot[i] = dot;
        noteBuffer.tie[i] = tie;
        editorState.endIndex = editorState.cursorIndex;
    }

    TempFolder folder_;
    std::filesystem::path dir_;
    std::optional<CurrentFolder> inFolder_;
};
