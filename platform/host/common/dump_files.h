// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The dump files of a run: screen picture, text, colours and attributes of the text screen, the
// tone log and the tone output as sound.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/common/screen_image.h"

struct ToneChange {
    uint64_t atMicroseconds = 0;
    bool on = false;
    uint16_t frequency = 0;
};

// A dump file made empty and open for writing, or -1 with the reason added to reasons (after a
// "; " when there is one already). A symbolic link, a second name of another file (a hard link)
// or anything but a regular file under the name is never written through.
int openDumpFile(const std::string& path, std::string& reasons);
// The same as a stream, or nullptr with the reason in error.
std::FILE* openDumpStream(const std::string& path, std::string& error);

// The dumps of the run that could not be written whole, each to be named once: true for the
// first failure of the file (the caller reports it then), false for any later one.
bool firstFailureOf(const std::string& path);
// The files that failed so far, in the order they failed, separated by ", "; empty when none.
std::string incompleteDumpNames();
// A new run: no dump has failed.
void forgetDumpFailures();

// Each gives false with the reason in error when the file cannot be written.
bool writePng(const std::string& path, const ScreenImage& image, std::string& error);
bool readPng(const std::string& path, ScreenImage& image, std::string& error);
bool writeTextFile(const std::string& path, std::string_view content, std::string& error);
bool writeWav(const std::string& path, const std::vector<int16_t>& samples, std::string& error);

// The text screen's 25 rows: as UTF-8 with trailing blanks removed, as colour digits, as
// attribute bytes in base-32 digits (0-9, a-p); each row ends with a newline.
std::string textScreenDump();
std::string colourDump();
std::string attributeDump();
// One row of the text screen as UTF-8, trailing blanks removed.
std::string textRowUtf8(int row);

// "T on F" and "T off" lines, T in milliseconds with up to three decimals.
std::string toneLogText(const std::vector<ToneChange>& tones);
std::string formatMilliseconds(uint64_t microseconds);

// The sample where a moment falls on the 44.1 kHz timeline.
uint64_t sampleAt(uint64_t microseconds);
// The sound of the tone changes from time 0 up to endMicroseconds, as the tone generator makes it.
std::vector<int16_t> renderTones(const std::vector<ToneChange>& tones, uint64_t endMicroseconds);
