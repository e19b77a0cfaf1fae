// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/common/host_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/host/common/tone_dumps.h"
#include "platform/machine/devices.h"
#include "platform/machine/font.h"
#include "platform/visible_text/visible_text.h"

// Connects a run to its surroundings: it loads the font, applies scripted input and writes dumps
// of the screen and the tones. The dump folder kept here decides whether anything is dumped; when
// it is empty, snapshots and tone logging do nothing. prepareDumps therefore comes before them,
// and finishRun ends the run by closing the tone dumps and printing the text screen.
HostRun hostRun;

namespace {

void report(const std::string& error) {
    std::fprintf(stderr, "tonvera: %s\n", visibleText(error).c_str());
}

std::string dumpPath(std::string_view file) {
    return (std::filesystem::path(hostRun.dumpFolder) / std::string(file)).string();
}

// The error is a reference, so text stored by the call in the first argument is seen here
// whichever argument is evaluated first.
void writeOrReport(bool written, const std::string& error) {
    if (!written)
        report(error);
}

// A dump file of a snapshot, named once when it first fails.
void writeDump(const std::string& path, bool written, const std::string& error) {
    if (!written && firstFailureOf(path))
        report(error);
}

}  // namespace

void loadHostFont() {
    const char* chosen = std::getenv("TONVERA_FONT");
    // An empty variable counts as unset. A font that fails to load is only reported, and the run
    // goes on.
    const std::string path = chosen && *chosen ? chosen : TONVERA_FONT_DEFAULT;
    std::string error;
    if (!loadFont(path, error))
        report(error +
               "; text is not drawn (install Debian's unifont package or set TONVERA_FONT)");
}

bool prepareDumps(std::string& error) {
    const char* folder = std::getenv("TONVERA_DUMP");
    hostRun.dumpFolder = folder ? folder : "";
    if (hostRun.dumpFolder.empty())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(hostRun.dumpFolder, ec);
    if (ec || !std::filesystem::is_directory(hostRun.dumpFolder)) {
        error = "cannot make the dump folder " + hostRun.dumpFolder + ": " + ec.message();
        return false;
    }
    // Cleared before the first dump is opened, so failures of an earlier run do not silence new
    // ones.
    forgetDumpFailures();
    std::string streams;
    // A tone dump that cannot be opened is reported but does not stop the run; only a missing
    // folder gives false.
    writeOrReport(openToneDumps(dumpPath("tones.log"), dumpPath("audio.wav"), streams), streams);
    return true;
}

void logToneChange(uint64_t atMicroseconds) {
    // Takes the tone as it is now, so the device must already hold the new state when this is
    // called.
    if (!hostRun.dumpFolder.empty())
        dumpToneChange({atMicroseconds, devices.tone.sounding, devices.tone.frequency});
}

void writeSnapshot(std::string_view name) {
    if (hostRun.dumpFolder.empty())
        return;
    const std::string base(name);
    std::string error;
    ScreenImage image;
    composeScreen(image);
    const std::string png = dumpPath(base + ".png");
    // Reported at once, because the later dumps reuse the same error string. A failure does not
    // keep the other dumps from being tried.
    writeDump(png, writePng(png, image, error), error);
    const std::string text = dumpPath(base + ".txt");
    writeDump(text, writeTextFile(text, textScreenDump(), error), error);
    const std::string colours = dumpPath(base + ".colour");
    writeDump(colours, writeTextFile(colours, colourDump(), error), error);
    const std::string attributes = dumpPath(base + ".attr");
    writeDump(attributes, writeTextFile(attributes, attributeDump(), error), error);
    writeOrReport(flushToneDumps(error), error);
}

void applyScriptEvent(const ScriptEvent& e) {
    MouseDevice& mouse = devices.mouse;
    switch (e.action) {
        case ScriptAction::mouse:
            // The inner max keeps the upper bound at 0 for a frame without width, since clamp
            // needs its bounds in order.
            mouse.x = std::clamp(e.x, 0, std::max(devices.frame.width - 1, 0));
            mouse.y = std::clamp(e.y, 0, std::max(devices.frame.height - 1, 0));
            break;
        case ScriptAction::press:
        case ScriptAction::release:
            setMouseButton(e.right, e.action == ScriptAction::press);
            break;
        case ScriptAction::keys:
            // Through uint8_t, so bytes from 0x80 up do not turn negative.
            for (char c : e.bytes) devices.keyboard.push_back(static_cast<uint8_t>(c));
            break;
        case ScriptAction::snapshot:
            writeSnapshot(e.bytes);
            break;
    }
}

void finishRun(uint64_t endMicroseconds) {
    if (!hostRun.dumpFolder.empty()) {
        // The last snapshot also flushes the tone dumps, so it must come before they are closed.
        writeSnapshot("final");
        std::string error;
        writeOrReport(closeToneDumps(endMicroseconds, error), error);
        const std::string incomplete = incompleteDumpNames();
        if (!incomplete.empty())
            report("these dumps are missing or incomplete: " + incomplete);
    }
    // Printed with or without a dump folder; blank rows are left out.
    for (int row = 1; row <= textRows; ++row) {
        const std::string line = textRowUtf8(row);
        if (!line.empty())
            std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
}
