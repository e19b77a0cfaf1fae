// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/common/tone_dumps.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/host/common/wav_stream.h"
#include "platform/tone/tone_synthesis.h"

namespace {

// Records each tone change twice: as a line of the log, and as sound from a synthesizer run
// forward just to the moment of the change. All functions share one state, so openToneDumps comes
// first and closeToneDumps, which renders the stretch after the last change, comes last. Failures
// gather in that state until a flush or a close hands them over.
struct ToneDumps {
    std::FILE* log = nullptr;
    ToneSynth synth;
    uint64_t rendered = 0;  // samples written to audio.wav
    std::string logPath, wavPath;
    std::string failures;  // the first failure of each file, not yet reported
};
ToneDumps dumps;

// Samples are made and written a block at a time.
std::array<int16_t, 4096> block;

// Each file's first failure is reported; what fails after it adds nothing new.
void fail(const std::string& path, const std::string& reason) {
    if (firstFailureOf(path))
        dumps.failures += (dumps.failures.empty() ? "" : "; ") + path + ": " + reason;
}

// Writes the sound up to the sample (exclusive).
void renderUpTo(uint64_t sample) {
    while (dumps.rendered < sample) {
        // 10000 missing samples are made as 4096, 4096 and 1808.
        const auto n =
            static_cast<std::size_t>(std::min<uint64_t>(sample - dumps.rendered, block.size()));
        const std::span<int16_t> part(block.data(), n);
        renderTone(dumps.synth, part);
        // Counted even when no stream is open or the write fails, so the loop ends and later
        // changes still meet the synthesizer at the right sample.
        dumps.rendered += n;
        std::string why;
        if (wavStreamOpen() && !writeWavStream(part, why))
            fail(dumps.wavPath,
                 "the sound is cut short at " +
                     formatMilliseconds(dumps.rendered * 1'000'000 / toneSampleRate) +
                     " ms: " + why);
    }
}

// Clears what it hands over, so a failure is told once; error is left alone when there is none.
bool takeFailures(std::string& error) {
    if (dumps.failures.empty())
        return true;
    error = dumps.failures;
    dumps.failures.clear();
    return false;
}

}  // namespace

bool openToneDumps(const std::string& logPath, const std::string& wavPath, std::string& error) {
    dumps = ToneDumps{};
    dumps.logPath = logPath;
    dumps.wavPath = wavPath;
    startToneSynth(dumps.synth);
    std::string reasons;
    const int logFd = openDumpFile(logPath, reasons);
    if (logFd >= 0) {
        dumps.log = ::fdopen(logFd, "w");
        // A failed fdopen does not take the descriptor over, so it is closed here.
        if (dumps.log == nullptr)
            ::close(logFd);
    }
    if (dumps.log == nullptr)
        firstFailureOf(logPath);
    const int wavFd = openDumpFile(wavPath, reasons);
    if (wavFd >= 0) {
        std::string why;
        // openWavStream closes the descriptor itself on failure, so there is no close here.
        if (!openWavStream(wavFd, why))
            reasons += (reasons.empty() ? "" : "; ") + wavPath + ": " + why;
    }
    if (!wavStreamOpen())
        firstFailureOf(wavPath);
    if (reasons.empty())
        return true;
    error = reasons;
    return false;
}

void dumpToneChange(const ToneChange& change) {
    if (dumps.log != nullptr) {
        const std::string line =
            formatMilliseconds(change.atMicroseconds) +
            (change.on ? " on " + std::to_string(change.frequency) + "\n" : std::string(" off\n"));
        if (std::fputs(line.c_str(), dumps.log) == EOF)
            fail(dumps.logPath, std::strerror(errno));
    }
    // Each change is given before its sample is made.
    const uint64_t at = sampleAt(change.atMicroseconds);
    // Stops just short of sample at, so the change can still take effect on it.
    renderUpTo(at);
    const ToneChangeAt scheduled{at, change.on, change.frequency};
    if (!scheduleToneChange(dumps.synth, scheduled)) {
        // Too many changes on one sample: the waiting ones are played out first.
        renderUpTo(std::max(at, dumps.rendered) + 1);
        scheduleToneChange(dumps.synth, scheduled);
    }
}

bool flushToneDumps(std::string& error) {
    if (dumps.log != nullptr && std::fflush(dumps.log) != 0)
        fail(dumps.logPath, std::strerror(errno));
    if (wavStreamOpen())
        updateWavStreamHeader();
    return takeFailures(error);
}

bool closeToneDumps(uint64_t endMicroseconds, std::string& error) {
    // Must come before the stream is closed, or the sound after the last change would be lost.
    renderUpTo(sampleAt(endMicroseconds));
    if (dumps.log != nullptr && std::fclose(dumps.log) != 0)
        fail(dumps.logPath, std::strerror(errno));
    // fclose ends the stream even when it fails, so the pointer must not be used again.
    dumps.log = nullptr;
    if (wavStreamOpen() && !closeWavStream())
        fail(dumps.wavPath, "the sound's end or its header is not written");
    return takeFailures(error);
}
