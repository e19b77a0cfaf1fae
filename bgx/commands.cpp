// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/commands.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bgx/midi_file.h"
#include "bgx/tone_render.h"
#include "music/playback.h"
#include "platform/console/console.h"
#include "platform/console/output_file.h"
#include "platform/visible_text/visible_text.h"
#include "version.h"

namespace {

constexpr int fileProblem = 1;
constexpr int usageProblem = 2;
constexpr int interruptedExit = 130;

int failed(const std::string& message) {
    reportError(message);
    return fileProblem;
}

// The tempo the file ends with: the playback times every note by it.
bool finalTempo(const BgxArguments& arguments, uint16_t& tempo, std::string& reason) {
    MelodySummary summary;
    if (!summarizeMelody(arguments.input, arguments.settings, summary, reason))
        return false;
    tempo = summary.tempo;
    return true;
}

}  // namespace

std::string outputName(const BgxArguments& arguments, std::string_view extension) {
    return arguments.output.empty() ? replaceExtension(arguments.input, extension)
                                    : arguments.output;
}

bool openOutputOf(OutputFile& out, const BgxArguments& arguments, std::string_view extension) {
    struct stat input {};
    const bool known = ::stat(arguments.input.c_str(), &input) == 0;
    removeOutputOnInterrupt();
    return createOutput(
        out, outputName(arguments, extension),
        {.replace = arguments.force, .standardOutput = true, .input = known ? &input : nullptr});
}

std::string outputMessage(const OutputFile& out) {
    std::string message = outputProblemPlace(out) + ": " + outputProblemText(out);
    if (out.problem == OutputProblem::present)
        message += " (--force replaces it)";
    if (out.problem == OutputProblem::theInput)
        message += " (the output must be another file)";
    return message;
}

void reportError(const std::string& message) {
    std::fprintf(stderr, "bgx: %s\n", visibleText(message).c_str());
}

void removeOutputOnInterrupt() {
    setUpOutputSignals(interruptedExit);
}

int runWav(const BgxArguments& arguments) {
    std::string reason;
    uint16_t tempo = 0;
    int64_t milliseconds = 0;
    if (!finalTempo(arguments, tempo, reason) ||
        !melodyDuration(arguments.input, arguments.settings, tempo, milliseconds, reason))
        return failed(arguments.name + ": " + reason);
    ToneRender render;
    if (!startRender(render, arguments.input, arguments.settings, tempo, arguments.rate, reason))
        return failed(arguments.name + ": " + reason);
    OutputFile out;
    if (!openOutputOf(out, arguments, ".wav")) {
        finishRender(render);
        return failed(outputMessage(out));
    }
    SF_INFO info{};
    info.samplerate = arguments.rate;
    info.channels = 1;
    // A plain WAV holds 4 GB; a longer melody (about 13.5 hours at 44100 Hz) is written as RF64.
    const uint64_t bytes = sampleAtMs(milliseconds, arguments.rate) * sizeof(int16_t);
    info.format = (bytes < 0xFFFF0000u ? SF_FORMAT_WAV : SF_FORMAT_RF64) | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open_fd(out.fd, SFM_WRITE, &info, SF_FALSE);
    if (sound == nullptr) {
        reason = out.name + ": " + sf_strerror(nullptr);
        discardOutput(out);
        finishRender(render);
        return failed(reason);
    }
    std::vector<int16_t> block(8192);
    bool ok = true;
    for (;;) {
        const std::size_t n = renderMelody(render, block);
        if (n == 0)
            break;
        if (sf_write_short(sound, block.data(), static_cast<sf_count_t>(n)) !=
            static_cast<sf_count_t>(n)) {
            // The write's own reason (a full disk, the file-size limit), not the library's.
            failOutput(out, errno != 0 ? errno : EIO);
            ok = false;
            break;
        }
    }
    finishRender(render);
    errno = 0;
    if (sf_close(sound) != 0 && ok) {
        failOutput(out, errno != 0 ? errno : EIO);
        ok = false;
    }
    if (!ok || !closeOutput(out)) {
        discardOutput(out);
        return failed(outputMessage(out));
    }
    return 0;
}

int runMidi(const BgxArguments& arguments) {
    std::string reason;
    uint16_t tempo = 0;
    if (!finalTempo(arguments, tempo, reason))
        return failed(arguments.name + ": " + reason);
    MelodyStream stream;
    if (!openMelody(stream, arguments.input, arguments.settings, reason))
        return failed(arguments.name + ": " + reason);
    OutputFile out;
    if (!openOutputOf(out, arguments, ".mid")) {
        closeMelody(stream);
        return failed(outputMessage(out));
    }
    // The header goes first with a track length of 0; the real one is put in at the end.
    writeOutput(out, midiHeader(0));
    bool ok = out.problem == OutputProblem::none;
    uint64_t trackBytes = 0;
    const uint32_t microsecondsPerQuarter = midiTempoOf(tempo);
    const double bend = baseBend(arguments.settings.baseFrequency);
    MidiTrackWriter track;
    writeTempo(track, 0, microsecondsPerQuarter);
    writeEvent(track, 0, {0xC0, squareLeadProgram});
    if (pitchBendValue(bend) != 8192) {
        const uint16_t value = pitchBendValue(bend);
        writeEvent(track, 0,
                   {0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)});
    }
    int64_t now = 0;
    BufferNote note;
    while (ok && nextNote(stream, note)) {
        const NoteTiming timing = timeNote(note, tempo);
        const int key = timing.sounds ? midiNoteOf(timing.frequency, bend) : -1;
        if (key >= 0) {
            const auto k = static_cast<uint8_t>(key);
            writeEvent(track, midiTickAt(now, microsecondsPerQuarter), {0x90, k, 100});
            writeEvent(track, midiTickAt(now + timing.duration, microsecondsPerQuarter),
                       {0x80, k, 64});
        }
        now += noteSpan(timing, arguments.settings.soundTime);
        if (track.bytes.size() >= 64 * 1024) {
            trackBytes += track.bytes.size();
            writeOutput(out, track.bytes);
            ok = out.problem == OutputProblem::none;
            track.bytes.clear();
        }
    }
    closeMelody(stream);
    writeEndOfTrack(track, midiTickAt(now, microsecondsPerQuarter));
    trackBytes += track.bytes.size();
    if (ok)
        writeOutput(out, track.bytes);
    if (ok && trackBytes > 0xFFFFFFFF) {
        discardOutput(out);
        return failed(out.name + ": the melody is too long for one MIDI track");
    }
    if (ok)
        writeOutputAt(out, midiHeader(static_cast<uint32_t>(trackBytes)), 0);
    if (!closeOutput(out)) {
        discardOutput(out);
        return failed(outputMessage(out));
    }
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

namespace {

int infoOf(const std::string& path, const std::string& name, const BgxSettings& settings) {
    std::string reason;
    MelodySummary summary;
    if (!summarizeMelody(path, settings, summary, reason))
        return failed(name + ": " + reason);
    int64_t milliseconds = 0;
    if (!melodyDuration(path, settings, summary.tempo, milliseconds, reason))
        return failed(name + ": " + reason);
    std::printf("file:     %s\n", visibleText(name).c_str());
    std::printf("phrases:  %llu\n", static_cast<unsigned long long>(summary.phrases));
    std::printf("notes:    %llu", static_cast<unsigned long long>(summary.notes));
    if (summary.silent > 0)
        std::printf(" (%llu outside the keyboard at left octave %d, silent)",
                    static_cast<unsigned long long>(summary.silent), settings.leftOctave);
    std::printf("\nrests:    %llu\n", static_cast<unsigned long long>(summary.rests));
    std::printf("tempo:    %u%s\n", summary.tempo, summary.tempo == 0 ? " (timed as 60)" : "");
    std::printf("duration: %s (%lld ms)\n", clockText(milliseconds).c_str(),
                static_cast<long long>(milliseconds));
    if (summary.notes > 0)
        std::printf("range:    %s to %s\n", pitchName(summary.lowest).c_str(),
                    pitchName(summary.highest).c_str());
    else
        std::printf("range:    no notes\n");
    return 0;
}

// The one copy of standard input, made when it is first asked for.
int standardInputCopy = -1;

}  // namespace

std::string inputName(const std::string& input) {
    return input == standardStream ? std::string(standardInputName) : input;
}

bool inputPath(const std::string& input, std::string& path, std::string& reason) {
    if (input != standardStream) {
        path = input;
        return true;
    }
    if (standardInputCopy < 0) {
        // The readers go through a melody more than once, and a pipe is read once: the bytes go
        // into a file that has no name in any folder and is gone when bgx ends.
        const char* folder = std::getenv("TMPDIR");
        int fd = ::open(folder != nullptr && *folder != '\0' ? folder : "/tmp",
                        O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            fd = ::memfd_create("bgx-standard-input", MFD_CLOEXEC);
        if (fd < 0) {
            reason = std::strerror(errno);
            return false;
        }
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                reason = std::strerror(errno);
                ::close(fd);
                return false;
            }
            if (n == 0)
                break;
            std::size_t written = 0;
            while (written < static_cast<std::size_t>(n)) {
                const ssize_t w =
                    ::write(fd, buffer.data() + written, static_cast<std::size_t>(n) - written);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    reason = std::strerror(errno);
                    ::close(fd);
                    return false;
                }
                written += static_cast<std::size_t>(w);
            }
        }
        standardInputCopy = fd;
    }
    // Each opening of this name reads the copy from its start.
    path = "/proc/self/fd/" + std::to_string(standardInputCopy);
    return true;
}

int runInfo(const BgxArguments& arguments) {
    int result = 0;
    for (std::size_t k = 0; k < arguments.inputs.size(); ++k) {
        const std::string& input = arguments.inputs[k];
        if (k > 0)
            std::printf("\n");
        std::string path;
        std::string reason;
        const int done = inputPath(input, path, reason)
                             ? infoOf(path, inputName(input), arguments.settings)
                             : failed(inputName(input) + ": " + reason);
        if (done != 0)
            result = done;
    }
    return std::fflush(stdout) == 0
               ? result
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
    arguments.name = inputName(arguments.input);
    if (arguments.version) {
        std::printf("bgx (Tonvera) %.*s\n", static_cast<int>(tonveraVersion.size()),
                    tonveraVersion.data());
        return 0;
    }
    // Commands of one input read it through its path; standard input is copied first.
    if (arguments.input == standardStream) {
        std::string path;
        std::string reason;
        if (!inputPath(std::string(standardStream), path, reason))
            return failed(arguments.name + ": " + reason);
        arguments.input = path;
    }
    for (const BgxCommandSpec& c : bgxCommands())
        if (c.command == arguments.command)
            return c.run(arguments);
    return usageProblem;
}
