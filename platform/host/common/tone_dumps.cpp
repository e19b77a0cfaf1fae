#include "platform/host/common/tone_dumps.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/host/common/tone_synthesis.h"

namespace {

struct ToneDumps {
    std::FILE* log = nullptr;
    SNDFILE* wav = nullptr;
    ToneSynth synth;
    uint64_t rendered = 0;  // samples written to audio.wav
    std::string logPath, wavPath;
    std::string failure;  // the first failed write, not yet reported
    bool reported = false;
};
ToneDumps dumps;

// Samples are made and written a block at a time.
std::array<int16_t, 4096> block;

void fail(const std::string& reason) {
    if (dumps.failure.empty() && !dumps.reported)
        dumps.failure = reason;
}

// Writes the sound up to the sample (exclusive).
void renderUpTo(uint64_t sample) {
    while (dumps.rendered < sample) {
        const auto n =
            static_cast<std::size_t>(std::min<uint64_t>(sample - dumps.rendered, block.size()));
        const std::span<int16_t> part(block.data(), n);
        renderTone(dumps.synth, part);
        dumps.rendered += n;
        if (dumps.wav != nullptr &&
            sf_write_short(dumps.wav, part.data(), static_cast<sf_count_t>(n)) !=
                static_cast<sf_count_t>(n))
            fail(dumps.wavPath + ": cannot write the sound: " + sf_strerror(dumps.wav));
    }
}

bool takeFailure(std::string& error) {
    if (dumps.failure.empty())
        return true;
    error = dumps.failure;
    dumps.failure.clear();
    dumps.reported = true;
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
        if (dumps.log == nullptr)
            ::close(logFd);
    }
    const int wavFd = openDumpFile(wavPath, reasons);
    if (wavFd >= 0) {
        SF_INFO info{};
        info.samplerate = toneSampleRate;
        info.channels = 1;
        info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
        dumps.wav = sf_open_fd(wavFd, SFM_WRITE, &info, SF_TRUE);
        if (dumps.wav == nullptr) {
            ::close(wavFd);
            reasons += (reasons.empty() ? "" : "; ") + wavPath + ": " + sf_strerror(nullptr);
        } else {
            // Written as a plain WAV file when it stays within a WAV file's 4 GB.
            sf_command(dumps.wav, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        }
    }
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
            fail(dumps.logPath + ": " + std::strerror(errno));
    }
    // Each change is given before any sample its edge rings into is made.
    const uint64_t at = sampleAt(change.atMicroseconds);
    if (at > dumps.rendered + toneLookahead)
        renderUpTo(at - toneLookahead);
    const ToneChangeAt scheduled{at, change.on, change.frequency};
    if (!scheduleToneChange(dumps.synth, scheduled)) {
        // Too many changes within one edge's ringing: the waiting ones are played out first.
        renderUpTo(std::max(at, dumps.rendered) + 1);
        scheduleToneChange(dumps.synth, scheduled);
    }
}

bool flushToneDumps(std::string& error) {
    if (dumps.log != nullptr && std::fflush(dumps.log) != 0)
        fail(dumps.logPath + ": " + std::strerror(errno));
    if (dumps.wav != nullptr)
        sf_command(dumps.wav, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    return takeFailure(error);
}

bool closeToneDumps(uint64_t endMicroseconds, std::string& error) {
    renderUpTo(sampleAt(endMicroseconds));
    if (dumps.log != nullptr && std::fclose(dumps.log) != 0)
        fail(dumps.logPath + ": " + std::strerror(errno));
    dumps.log = nullptr;
    if (dumps.wav != nullptr && sf_close(dumps.wav) != 0)
        fail(dumps.wavPath + ": cannot write the sound");
    dumps.wav = nullptr;
    return takeFailure(error);
}
