// SPDX-License-Identifier: GPL-2.0-or-later
// The commands of button group 3: load a melody file into the buffer, append the buffer to it,
// start the external editor on the melody files, clear the buffer; and the screen rebuild after
// the graphics screen was handed away.
#include "commands/file_commands.h"

#include <glob.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/command_panel.h"
#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/note_grid.h"
#include "editor/piano_panel.h"
#include "music/melody_writer.h"
#include "music/mml_loader.h"
#include "platform/console/console.h"
#include "platform/graphics/graphics_screen.h"

extern char** environ;

namespace {

constexpr std::size_t melodyNameBytes = 14;
constexpr std::string_view extension = ".BGX";
// A save's failure message runs from column 3 to at most the mouse status's last column, 74.
constexpr std::size_t failureBytes = 72;

// A shown failure message and the mouse as the first pass after it read it: the message holds the
// row until the mouse reads otherwise (a press) or a key comes.
struct HeldMessage {
    bool shown = false;
    bool taken = false;
    int16_t x = 0, y = 0;
    bool left = false, right = false;
};
HeldMessage held;

void waitForLeftRelease() {
    int16_t x = 0;
    int16_t y = 0;
    bool right = false;
    bool left = true;
    while (left) readMouse(x, y, right, left);
}

void loadFile() {
    const std::string name = melodyFileName(editorState.fileName);
    if (!fileReadable(fromSjis(name)))
        return;
    handScreenAway();
    const int32_t noteCount = loadMelody(name);
    rebuildScreen(true);
    showLoadedNotes(noteCount);
    if (editorState.endIndex < editorState.cursorIndex)
        editorState.endIndex = editorState.cursorIndex;
    // The file may have set the tempo.
    if (buttonEnabled[2][2]) {
        locateCursor(40, 5);
        writeText(rightAligned(static_cast<long>(editorState.tempo), 5));
    }
}

// Returns the message to show when the file could not be written, or nothing.
std::string saveFile() {
    if (editorState.endIndex <= 1)
        return {};
    const std::string name = melodyFileName(editorState.fileName);
    const SaveResult result = appendMelodyPhrase(name);
    // The reason begins with the name, its control bytes shown as ^ and a letter.
    if (!result.saved)
        return toSjis("保存できません ") + result.reason;
    editorState.saveCounter = static_cast<int16_t>(editorState.saveCounter + 1);
    locateCursor(72, 5);
    writeText(rightAligned(static_cast<long>(editorState.saveCounter), 5));
    return {};
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The argument text as a program started from DOS sees it: blank-separated words, wildcard words
// expanded in the current directory, a pattern matching nothing kept as written.
std::vector<std::string> argumentWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string_view::npos) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word(text.substr(at, end - at));
        at = end;
        if (word.find_first_of("*?[") == std::string::npos) {
            words.push_back(word);
            continue;
        }
        glob_t matches{};
        if (::glob(word.c_str(), GLOB_NOCHECK, nullptr, &matches) == 0) {
            for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
                // A file named like an option ("-rf.BGX") must reach the program as a file.
                const std::string match(matches.gl_pathv[i]);
                words.push_back(match.starts_with('-') ? "./" + match : match);
            }
        } else {
            words.push_back(word);
        }
        ::globfree(&matches);
    }
    return words;
}

// Runs the program on this terminal and waits for it; one that cannot be started does nothing.
void runProgram(const std::string& program, std::string_view argumentText) {
    std::vector<std::string> words = argumentWords(argumentText);
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

#ifdef __EMSCRIPTEN__
    // A browser starts no programs: the editor goes on as when the program cannot be started.
#else
    // The child gets Ctrl-C; the editor waiting for it does not end on it.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &previous);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child gets the signals as a shell gives them: the editor ignores SIGXFSZ for itself.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv.data(), environ) == 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawnattr_destroy(&attributes);
    sigaction(SIGINT, &previous, nullptr);
#endif
}

void startShell() {
    waitUnits(static_cast<int16_t>(editorState.unitsPerSecond / 3));
    handScreenAway();
    std::string editor = environmentValue("MELODY");
    if (editor.empty())
        editor = "VZFM.COM";
    const std::string interpreter = environmentValue("COMSPEC");
    if (!interpreter.empty()) {
        runProgram(interpreter, "/c " + editor + " *.BGX");
    } else {
        runProgram(editor, "*.BGX");
    }
    rebuildScreen(false);
}

void clearBuffer() {
    if (editorState.recordMode != 2)
        return;
    blankGridRows();
    drawGridCursor(0);
    editorState.gridCol = gridFirstColumn;
    editorState.gridRow = gridUpperRow;
    resetCells(1, editorState.cursorIndex);
    setTextColour(7);
    editorState.cursorIndex = 1;
    editorState.endIndex = 1;
    drawGridCursor(1);
}

}  // namespace

bool saveFailureHoldsStatus() {
    if (!held.shown)
        return false;
    const EditorState& s = editorState;
    if (!held.taken) {
        held = {true, true, s.mouseX, s.mouseY, s.leftButton, s.rightButton};
        return true;
    }
    if (keyAvailable() || s.mouseX != held.x || s.mouseY != held.y || s.leftButton != held.left ||
        s.rightButton != held.right)
        held.shown = false;
    return held.shown;
}

std::string melodyFileName(std::string_view baseName) {
    // The typed part is cut, never the extension: a cut ".BGX" would name some other file.
    return sjisPrefix(baseName, melodyNameBytes - extension.size()) + std::string(extension);
}

void handScreenAway() {
    hideMouseCursor();
    saveTextScreen();
    clearScreen();
    graphStop();
}

void rebuildScreen(bool loadMark) {
    graphStart();
    loadPalette();
    drawPianoPanel();
    drawTitle();
    restoreTextScreen();
    if (loadMark) {
        locateCursor(72, 4);
        writeText(toSjis("ﾛｰﾄﾞ!"));
    }
    drawCommandGroup(1);
    drawCommandGroup(2);
    drawCommandGroup(3);
    showMouseCursor();
    drawGridCursor(1);
}

void runGroup3Command(int16_t button) {
    if (button < 1 || button > 4 || !buttonEnabled[3][button])
        return;
    showCommandHelp(3, button);
    std::string failure;
    switch (button) {
        case 1:
            loadFile();
            break;
        case 2:
            failure = saveFile();
            break;
        case 3:
            startShell();
            break;
        default:
            clearBuffer();
            break;
    }
    showCommandHelp(3, 0);
    if (!failure.empty()) {
        // Shown in the help line's place until the next command clears it; whole, over the
        // mouse status, until the next press or key.
        locateCursor(3, 3);
        setTextColour(2);
        writeText(sjisPrefix(failure, failureBytes));
        setTextColour(7);
        held = {.shown = true};
    }
    // The main loop runs a command again on every pass its button is held, and a save has no
    // wait to space those runs: one press saves once, so the save returns when the button is up.
    if (button == 2)
        waitForLeftRelease();
}
