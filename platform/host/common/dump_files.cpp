// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/common/dump_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine/sjis.h"
#include "platform/tone/tone_synthesis.h"

// Opens and writes dump files, and builds their contents from the text screen and a list of tone
// changes. A text file passes through openDumpStream to openDumpFile, which accepts only a regular
// file with a single name before emptying it. The screen dumps read the global devices and return
// strings, leaving the writing to the caller. The one thing remembered between calls is the list
// of failed paths, which lasts until it is cleared for a new run.
int openDumpFile(const std::string& path, std::string& reasons) {
    const auto refuse = [&](const std::string& why) {
        reasons += (reasons.empty() ? "" : "; ") + path + ": " + why;
        return -1;
    };
    // Not blocking on a FIFO, and emptied only once it is known to be a file of its own.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    // A symbolic link ends here because of O_NOFOLLOW, and so does a FIFO that nobody reads.
    if (fd < 0)
        return refuse(std::strerror(errno));
    struct stat info {};
    std::string why;
    // The checks look at the open descriptor, not the path, so they concern the very file that
    // will be written.
    if (::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else if (info.st_nlink > 1) {
        why = "another name of a file (a hard link)";
    } else if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        // Reached when the emptying fails or when the descriptor cannot be put back to blocking
        // writes.
        why = std::strerror(errno);
    }
    // The reason is already a string, so closing the descriptor cannot change it through errno.
    if (!why.empty()) {
        ::close(fd);
        return refuse(why);
    }
    return fd;
}

std::FILE* openDumpStream(const std::string& path, std::string& error) {
    const int fd = openDumpFile(path, error);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        // fdopen takes over the descriptor only on success; on failure it is closed here, after
        // errno has been used.
        error = path + ": " + std::strerror(errno);
        ::close(fd);
    }
    return f;
}

bool writeTextFile(const std::string& path, std::string_view content, std::string& error) {
    // Needed because openDumpFile appends to the text it is given.
    error.clear();
    std::FILE* f = openDumpStream(path, error);
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // Saved before fclose, which may change errno. The stream is closed even after a failed write,
    // and buffered bytes may fail only at that point.
    const int writeError = written ? 0 : errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        error = path + ": cannot write: " + std::strerror(written ? errno : writeError);
        return false;
    }
    return true;
}

namespace {
// Holds each path once, in the order of first failure.
std::vector<std::string> failedDumps;
}  // namespace

bool firstFailureOf(const std::string& path) {
    if (std::find(failedDumps.begin(), failedDumps.end(), path) != failedDumps.end())
        return false;
    failedDumps.push_back(path);
    return true;
}

std::string incompleteDumpNames() {
    std::string names;
    for (const std::string& path : failedDumps) names += (names.empty() ? "" : ", ") + path;
    return names;
}

void forgetDumpFailures() {
    failedDumps.clear();
}

// Columns and rows count from 1. The row is converted as a whole, so the two bytes of a character
// in neighbouring cells stay together. Trimming before that cannot cut a character, since no Shift
// JIS trail byte is a blank.
std::string textRowUtf8(int row) {
    std::string bytes;
    for (int col = 1; col <= textColumns; ++col)
        bytes.push_back(static_cast<char>(devices.text.at(col, row).byte));
    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    return sjisToUtf8(bytes);
}

std::string textScreenDump() {
    std::string out;
    for (int row = 1; row <= textRows; ++row) out += textRowUtf8(row) + "\n";
    return out;
}

std::string colourDump() {
    std::string out;
    for (int row = 1; row <= textRows; ++row) {
        for (int col = 1; col <= textColumns; ++col)
            out.push_back(static_cast<char>('0' + (devices.text.at(col, row).colour & 7)));
        out.push_back('\n');
    }
    return out;
}

std::string attributeDump() {
    // 32 digits for the low five bits: attribute 31 is written as v.
    static constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuv";
    std::string out;
    for (int row = 1; row <= textRows; ++row) {
        for (int col = 1; col <= textColumns; ++col)
            out.push_back(digits[devices.text.at(col, row).attribute & 31]);
        out.push_back('\n');
    }
    return out;
}

std::string formatMilliseconds(uint64_t microseconds) {
    std::string out = std::to_string(microseconds / 1000);
    uint64_t fraction = microseconds % 1000;
    if (fraction != 0) {
        std::string decimals = std::to_string(fraction);
        // Restores leading zeros before the trailing ones go: 2005 gives "2.005" and 1500 gives
        // "1.5". The trimming stops in time because the fraction is not 0.
        decimals.insert(0, 3 - decimals.size(), '0');
        while (decimals.back() == '0') decimals.pop_back();
        out += "." + decimals;
    }
    return out;
}

std::string toneLogText(const std::vector<ToneChange>& tones) {
    std::string out;
    for (const ToneChange& t : tones) {
        out += formatMilliseconds(t.atMicroseconds);
        out += t.on ? " on " + std::to_string(t.frequency) + "\n" : std::string(" off\n");
    }
    return out;
}

// Adding half the divisor rounds to the nearest sample: at 44100 per second, 20 microseconds is
// 0.882 of a sample and gives 1.
uint64_t sampleAt(uint64_t microseconds) {
    return (microseconds * toneSampleRate + 500'000) / 1'000'000;
}

std::vector<int16_t> renderTones(const std::vector<ToneChange>& tones, uint64_t endMicroseconds) {
    ToneSynth synth;
    startToneSynth(synth);
    std::vector<int16_t> samples(static_cast<std::size_t>(sampleAt(endMicroseconds)), 0);
    std::size_t rendered = 0;
    for (const ToneChange& tone : tones) {
        // Rendered only up to the change's sample, so each change is given before it sounds.
        const uint64_t at = sampleAt(tone.atMicroseconds);
        // A change after the end is cut to the buffer's length, so it can never render beyond it.
        const auto upTo = static_cast<std::size_t>(std::min<uint64_t>(samples.size(), at));
        // Two changes on the same sample render nothing between them.
        if (upTo > rendered) {
            renderTone(synth, std::span(samples).subspan(rendered, upTo - rendered));
            rendered = upTo;
        }
        scheduleToneChange(synth, {at, tone.on, tone.frequency});
    }
    // The last state sounds on to the end; without changes this renders the whole buffer.
    renderTone(synth, std::span(samples).subspan(rendered));
    return samples;
}
