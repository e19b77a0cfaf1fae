// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/commands.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bgx/import_midi.h"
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

std::string outputName(const BgxArguments& arguments, std::string_view extension) {
    return arguments.output.empty() ? replaceExtension(arguments.input, extension)
                                    : arguments.output;
}

// The output of the command: never the input itself, "-" for standard output.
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
        return failed(arguments.input + ": " + reason);
    ToneRender render;
    if (!startRender(render, arguments.input, arguments.settings, tempo, arguments.rate, reason))
        return failed(arguments.input + ": " + reason);
    OutputFile out;
    if (!openOutputOf(out, arguments, ".wav")) {
        finishRender(render);
        return failed(outputMessage(out));
    }
    SF_INFO info{};
    info.samplerate = arguments.rate;
    info.channels = 1;
    // A plain WAV holds 4 GB; a longer melody (some 6 hours at 44100 Hz) is written as RF64.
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
        return failed(arguments.input + ": " + reason);
    MelodyStream stream;
    if (!openMelody(stream, arguments.input, arguments.settings, reason))
        return failed(arguments.input + ": " + reason);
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

namespace {

constexpr std::size_t largestMidiFile = 256u << 20;
constexpr uint64_t largestImport = uint64_t{32} * 1'000'000;  // in 32nd notes

bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
    // Never waiting on a FIFO for a writer: only a regular file is read.
    const int fd = openFileToRead(path);
    if (fd < 0) {
        reason = readProblemText(path, errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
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
    if (!openOutputOf(out, arguments, ".BGX"))
        return failed(outputMessage(out));
    writeOutput(out, text);
    if (!closeOutput(out))
        return failed(outputMessage(out));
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
    int64_t milliseconds = 0;
    if (!melodyDuration(arguments.input, arguments.settings, summary.tempo, milliseconds, reason))
        return failed(arguments.input + ": " + reason);
    std::printf("file:     %s\n", visibleText(arguments.input).c_str());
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
