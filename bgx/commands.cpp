// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/commands.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bgx/midi_file.h"
#include "bgx/midi_render.h"
#include "bgx/tone_render.h"
#include "bgx/wav_file.h"
#include "music/playback.h"
#include "platform/console/console.h"
#include "platform/console/output_file.h"
#include "platform/visible_text/visible_text.h"
#include "version.h"

namespace {

// Carries out bgx commands, from the words of the command line to the exit code. runBgx parses the
// words, turns standard input into a path and picks the command from the table. The commands read
// their input by path, often more than once, and build their output through an OutputFile.
// Problems end in failed or outputMessage, so they reach standard error in one form. The copy of
// standard input is shared by the whole process: the first inputPath call that needs it makes it,
// and later calls reuse it.
constexpr int fileProblem = 1;
constexpr int usageProblem = 2;
constexpr int interruptedExit = 130;

// A name given by the user is taken as it stands, without adding the extension; only an empty one
// is derived from the input.
std::string outputName(const BgxArguments& arguments, std::string_view extension) {
    return arguments.output.empty() ? replaceExtension(arguments.input, extension)
                                    : arguments.output;
}

// Returns the exit code as well, so a caller can report and leave in one statement.
int failed(const std::string& message) {
    reportError(message);
    return fileProblem;
}

}  // namespace

bool openOutputOf(OutputFile& out, const BgxArguments& arguments, std::string_view extension) {
    // Identifies the input for createOutput, so that an output naming the same file can be
    // refused. When stat fails, a null pointer is passed instead of an unfilled struct.
    struct stat input {};
    const bool known = ::stat(arguments.input.c_str(), &input) == 0;
    // Set up before the output exists, so an interrupt right after its creation is already
    // handled.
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
    // The message goes in as an argument, not as the format, so a percent sign in a file name is
    // printed as it is.
    std::fprintf(stderr, "bgx: %s\n", visibleText(message).c_str());
}

void removeOutputOnInterrupt() {
    setUpOutputSignals(interruptedExit);
}

int runWav(const BgxArguments& arguments) {
    std::string reason;
    MelodySummary summary;
    // A first pass over the whole melody: the renderer needs its tempo, and the header needs its
    // duration, before any sample is made.
    if (!summarizeMelody(arguments.input, arguments.settings, summary, reason))
        return failed(arguments.name + ": " + reason);
    ToneRender render;
    if (!startRender(render, arguments.input, arguments.settings, summary.tempo, arguments.rate,
                     reason))
        return failed(arguments.name + ": " + reason);
    // The length is known before the first sample, so the header goes first, also to a pipe.
    const std::string header =
        wavFileHeader(sampleAtMs(summary.milliseconds, arguments.rate), arguments.rate);
    const bool streamed = arguments.output == "-";
    OutputFile out;
    if (streamed) {
        // Streamed as it is rendered, not made whole first: the header knows the length already.
        removeOutputOnInterrupt();
        // createOutput is not called on this path, so the fields writeOutput and outputMessage
        // work with are filled in here.
        out.name = "-";
        out.fd = STDOUT_FILENO;
        out.toStandardOutput = true;
    } else if (!openOutputOf(out, arguments, ".wav")) {
        // The render has started by now, so it must be finished on this way out too.
        finishRender(render);
        return failed(outputMessage(out));
    }
    writeOutput(out, header);
    static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
    // Room for 65,536 samples, or 128 KiB, so memory use does not grow with the length of the
    // melody.
    std::vector<int16_t> block(64 * 1024);
    // Also covers a header that could not be written: then nothing is rendered. A later write
    // problem, such as a full disk, stops the rendering at that block.
    while (out.problem == OutputProblem::none) {
        const std::size_t n = renderMelody(render, block);
        if (n == 0)
            break;
        // The count is in samples and the write in bytes: 100 samples make 200 bytes.
        writeOutput(out, std::string_view(reinterpret_cast<const char*>(block.data()),
                                          n * sizeof(int16_t)));
    }
    finishRender(render);
    // Standard output was not opened here, so it is neither closed nor discarded.
    if (streamed)
        return out.problem == OutputProblem::none ? 0 : failed(outputMessage(out));
    // closeOutput runs only when every write went well, and its own failure counts as well: the
    // output is done only once it has closed.
    if (out.problem != OutputProblem::none || !closeOutput(out)) {
        discardOutput(out);
        return failed(outputMessage(out));
    }
    return 0;
}

int runMidi(const BgxArguments& arguments) {
    std::string reason;
    // The input is looked at before the output is made.
    MelodyStream input;
    // Opened only to see whether it can be read. With --force an unreadable input would otherwise
    // be found only after work on replacing an existing file had begun.
    if (!openMelody(input, arguments.input, arguments.settings, reason))
        return failed(arguments.name + ": " + reason);
    closeMelody(input);
    OutputFile out;
    if (!openOutputOf(out, arguments, ".mid"))
        return failed(outputMessage(out));
    // A failed conversion skips closeOutput, so an incomplete file is discarded and not completed.
    if (!writeMelodyMidi(arguments.input, arguments.settings, out, reason) || !closeOutput(out)) {
        discardOutput(out);
        // Two things can fail here: writing, which leaves its problem in out, and reading the
        // melody, which leaves only the reason.
        return failed(out.problem != OutputProblem::none ? outputMessage(out) : reason);
    }
    return 0;
}

// Cuts off what is below a tenth instead of rounding: 65,390 ms gives 1 minute, 65 % 60 = 5
// seconds and 653 % 10 = 3 tenths, so "1:05.3". There are no hours; 3,600,000 ms gives "60:00.0".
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

// Prints nothing to standard output until the summary has succeeded, so a failing file leaves no
// half-written block there.
int infoOf(const std::string& path, const std::string& name, const BgxSettings& settings) {
    std::string reason;
    MelodySummary summary;
    if (!summarizeMelody(path, settings, summary, reason))
        return failed(name + ": " + reason);
    const int64_t milliseconds = summary.milliseconds;
    std::printf("file:     %s\n", visibleText(name).c_str());
    std::printf("phrases:  %llu\n", static_cast<unsigned long long>(summary.phrases));
    // The line is left open for the count of silent notes; the newline that starts the rests line
    // ends it.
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
        // With O_TMPFILE the path names a folder, and the file made in it has no name. An empty
        // TMPDIR counts as unset.
        int fd = ::open(folder != nullptr && *folder != '\0' ? folder : "/tmp",
                        O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // Not every file system supports O_TMPFILE; the copy is then held in memory.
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
                // The reason is taken before close, which may change errno.
                reason = std::strerror(errno);
                ::close(fd);
                return false;
            }
            if (n == 0)
                break;
            std::size_t written = 0;
            // A write may take less than it was given: if 40,960 of 65,536 bytes go out, the next
            // starts at byte 40,960 with the remaining 24,576.
            while (written < static_cast<std::size_t>(n)) {
                const ssize_t w =
                    ::write(fd, buffer.data() + written, static_cast<std::size_t>(n) - written);
                if (w < 0 && errno == EINTR)
                    continue;
                // Zero counts as a failure too, since repeating a write that makes no progress
                // might never end.
                if (w <= 0) {
                    reason = std::strerror(errno);
                    ::close(fd);
                    return false;
                }
                written += static_cast<std::size_t>(w);
            }
        }
        // Set only once the copy is complete, so a failed call hands out no path. The descriptor
        // must stay open from here on, because the path handed out refers to it.
        standardInputCopy = fd;
    }
    // Each opening of this name reads the copy from its start.
    path = "/proc/self/fd/" + std::to_string(standardInputCopy);
    return true;
}

// Works through every input even after one fails. A later success does not reset the result, so
// one bad file among several still gives a failing exit code.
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
    // printf output is buffered, so a full disk or a closed pipe may show only at this flush.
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
    // Help and version are answered before standard input is touched, so neither waits for it.
    if (arguments.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    // Taken before the input is replaced by the path of the copy, so messages say <stdin> and not
    // a /proc path.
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
        // Only input is replaced; inputs keeps its "-", which runInfo resolves through inputPath
        // to the same copy.
        arguments.input = path;
    }
    for (const BgxCommandSpec& c : bgxCommands())
        if (c.command == arguments.command)
            return c.run(arguments);
    // Reached when no row of the table has the command.
    return usageProblem;
}
