// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bgx/import_midi.h"
#include "bgx/midi_file.h"
#include "bgx/midi_render.h"
#include "bgx/output_file.h"
#include "bgx/tone_render.h"
#include "bgx/wav_file.h"
#include "music/playback.h"
#include "version.h"

namespace {

constexpr int fileProblem = 1;
constexpr int usageProblem = 2;
constexpr int interruptedExit = 130;

extern "C" void removeAndEnd(int) {
    removeOutputInHandler();
    ::_exit(interruptedExit);
}

std::string outputName(const BgxArguments& arguments, std::string_view extension) {
    return arguments.output.empty() ? replaceExtension(arguments.input, extension)
                                    : arguments.output;
}

int failed(const std::string& message) {
    reportError(message);
    return fileProblem;
}

}  // namespace

void reportError(const std::string& message) {
    std::fprintf(stderr, "bgx: %s\n", message.c_str());
}

void removeOutputOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int runWav(const BgxArguments& arguments) {
    std::string reason;
    MelodySummary summary;
    if (!summarizeMelody(arguments.input, arguments.settings, summary, reason))
        return failed(arguments.input + ": " + reason);
    ToneRender render;
    if (!startRender(render, arguments.input, arguments.settings, summary.tempo, arguments.rate,
                     reason))
        return failed(arguments.input + ": " + reason);
    // The length is known before the first sample, so the header goes first, also to a pipe.
    const std::string header =
        wavFileHeader(sampleAtMs(summary.milliseconds, arguments.rate), arguments.rate);
    const bool streamed = arguments.output == "-";
    OutputFile out;
    if (streamed) {
        out.name = "-";
        out.fd = STDOUT_FILENO;
    } else {
        removeOutputOnInterrupt();
        if (!openOutput(out, outputName(arguments, ".wav"), arguments.force, reason)) {
            finishRender(render);
            return failed(reason);
        }
    }
    bool ok = writeOutput(out, header, reason);
    static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
    std::vector<int16_t> block(64 * 1024);
    while (ok) {
        const std::size_t n = renderMelody(render, block);
        if (n == 0)
            break;
        ok = writeOutput(
            out, std::string_view(reinterpret_cast<const char*>(block.data()), n * sizeof(int16_t)),
            reason);
    }
    finishRender(render);
    if (streamed)
        return ok ? 0 : failed(reason);
    if (!ok) {
        abandonOutput(out);
        return failed(reason);
    }
    return commitOutput(out, reason) ? 0 : failed(reason);
}

int runMidi(const BgxArguments& arguments) {
    std::string reason;
    // The input is looked at before the output is made.
    MelodyStream input;
    if (!openMelody(input, arguments.input, arguments.settings, reason))
        return failed(arguments.input + ": " + reason);
    closeMelody(input);
    OutputFile out;
    removeOutputOnInterrupt();
    if (!openOutput(out, outputName(arguments, ".mid"), arguments.force, reason))
        return failed(reason);
    if (!writeMelodyMidi(arguments.input, arguments.settings, out, reason)) {
        abandonOutput(out);
        return failed(reason);
    }
    return commitOutput(out, reason) ? 0 : failed(reason);
}

namespace {

constexpr std::size_t largestMidiFile = 256u << 20;
constexpr uint64_t largestImport = uint64_t{32} * 1'000'000;  // in 32nd notes

bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
        ::close(fd);
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) > largestMidiFile) {
        reason = "larger than 256 MB";
        ::close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = n < 0 ? std::strerror(errno) : "shorter than its size";
            ::close(fd);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

}  // namespace

int runImport(const BgxArguments& arguments) {
    std::string reason;
    std::string bytes;
    if (!readWholeFile(arguments.input, bytes, reason))
        return failed(arguments.input + ": " + reason);
    MidiSong song;
    if (!readMidi(bytes, song, reason))
        return failed(arguments.input + ": " + reason);
    bytes = std::string();
    if (arguments.track > song.tracks)
        return failed(arguments.input + ": has " + std::to_string(song.tracks) +
                      " tracks, no track " + std::to_string(arguments.track));
    const std::vector<VoicePart> voice = voiceOf(song, arguments.track, arguments.channel);
    const BgxSettings& settings = arguments.settings;
    applySettings(settings);
    const int shift = keyShiftOf(settings.baseFrequency);

    std::string text;
    appendHeaderText(text, melodyTempoOf(song, settings.tempo));
    PhraseWriting writing;
    startPhraseText(text, writing);
    std::vector<MelodyCell> cells;
    uint64_t notes = 0;
    uint64_t silent = 0;
    uint64_t thirtySeconds = 0;
    for (const VoicePart& part : voice) {
        // A melody of a few days at most: a file whose ticks run further is refused, not written
        // as millions of rests.
        thirtySeconds += part.length;
        if (thirtySeconds > largestImport)
            return failed(arguments.input + ": lasts too long to import (over " +
                          std::to_string(largestImport / 32) + " whole notes)");
        cells.clear();
        cellsOfPart(part, shift, cells);
        for (const MelodyCell& cell : cells) {
            appendCellText(text, writing, cell, writtenLeftOctave);
            if (cell.step == 9)
                continue;
            ++notes;
            uint16_t frequency = 0;
            const auto keyboardOctave = static_cast<int16_t>(cell.octave - settings.leftOctave + 1);
            if (!cellFrequency(keyboardOctave, cell.step, cell.accidental, frequency))
                ++silent;
        }
    }
    endPhraseText(text);

    OutputFile out;
    removeOutputOnInterrupt();
    if (!openOutput(out, outputName(arguments, ".BGX"), arguments.force, reason))
        return failed(reason);
    if (!writeOutput(out, text, reason)) {
        abandonOutput(out);
        return failed(reason);
    }
    if (!commitOutput(out, reason))
        return failed(reason);
    if (notes == 0)
        reportError(arguments.input + ": no notes on the chosen track and channel");
    if (silent > 0)
        reportError(arguments.input + ": " + std::to_string(silent) + " of " +
                    std::to_string(notes) + " notes lie outside the keyboard at left octave " +
                    std::to_string(settings.leftOctave) + " and sound nothing in the editor");
    if (song.laterTempos)
        reportError(arguments.input + ": tempo changes after the first are not kept");
    return 0;
}

std::string clockText(int64_t milliseconds) {
    const int64_t minutes = milliseconds / 60000;
    const int64_t seconds = milliseconds / 1000 % 60;
    const int64_t tenths = milliseconds / 100 % 10;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds), static_cast<long long>(tenths));
    return text;
}

int runInfo(const BgxArguments& arguments) {
    std::string reason;
    MelodySummary summary;
    if (!summarizeMelody(arguments.input, arguments.settings, summary, reason))
        return failed(arguments.input + ": " + reason);
    const int64_t milliseconds = summary.milliseconds;
    std::printf("file:     %s\n", arguments.input.c_str());
    std::printf("phrases:  %llu\n", static_cast<unsigned long long>(summary.phrases));
    std::printf("notes:    %llu", static_cast<unsigned long long>(summary.notes));
    if (summary.silent > 0)
        std::printf(" (%llu outside the keyboard at left octave %d, silent)",
                    static_cast<unsigned long long>(summary.silent), arguments.settings.leftOctave);
    std::printf("\nrests:    %llu\n", static_cast<unsigned long long>(summary.rests));
    std::printf("tempo:    %u%s\n", summary.tempo, summary.tempo == 0 ? " (timed as 60)" : "");
    std::printf("duration: %s (%lld ms)\n", clockText(milliseconds).c_str(),
                static_cast<long long>(milliseconds));
    if (summary.notes > 0)
        std::printf("range:    %s to %s\n", pitchName(summary.lowest).c_str(),
                    pitchName(summary.highest).c_str());
    else
        std::printf("range:    no notes\n");
    return std::fflush(stdout) == 0
               ? 0
               : failed("standard output: " + std::string(std::strerror(errno)));
}

int runBgx(const std::vector<std::string>& words) {
    BgxArguments arguments;
    std::string message;
    if (!parseArguments(words, arguments, message)) {
        reportError(message);
        std::fprintf(stderr, "Try 'bgx --help' for more information.\n");
        return usageProblem;
    }
    if (arguments.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (arguments.version) {
        std::printf("bgx (Tonvera) %.*s\n", static_cast<int>(tonveraVersion.size()),
                    tonveraVersion.data());
        return 0;
    }
    switch (arguments.command) {
        case BgxCommand::play:
            return runPlay(arguments);
        case BgxCommand::wav:
            return runWav(arguments);
        case BgxCommand::midi:
            return runMidi(arguments);
        case BgxCommand::import:
            return runImport(arguments);
        case BgxCommand::check:
            return runCheck(arguments);
        case BgxCommand::info:
            return runInfo(arguments);
        case BgxCommand::none:
            break;
    }
    return usageProblem;
}
