// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/console/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/console/file_replace.h"

namespace {

// The temporary file's name where a signal handler can reach it; empty when there is none.
constexpr std::size_t cleanupRoom = 4096;
// A fixed array, because a signal handler must not touch a std::string or the heap. Its first byte
// doubles as the flag the handler tests.
std::array<char, cleanupRoom> cleanupPath{};
// Zero lets the signal itself end the process; any other value becomes the exit code.
volatile std::sig_atomic_t exitOnSignal = 0;

constexpr std::array<int, 3> endingSignals{SIGTERM, SIGINT, SIGHUP};

// Makes only calls that are allowed in a signal handler. Without an exit code it restores the
// default action and raises the signal again. The signal is blocked while its handler runs, so it
// takes effect on return, and the parent process sees a death by that signal.
extern "C" void removeAndEnd(int signal) {
    if (cleanupPath[0] != '\0')
        ::unlink(cleanupPath.data());
    // _exit skips the exit handlers and the flushing of stdio buffers, which must not run inside a
    // signal handler.
    if (exitOnSignal != 0)
        ::_exit(exitOnSignal);
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Keeps the ending signals out while the temporary file's name changes hands.
struct SignalsHeld {
    // The mask found on entry is put back rather than cleared, so a signal that was already
    // blocked stays blocked afterwards.
    sigset_t previous{};
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : endingSignals) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// Callers hold the ending signals, so the handler cannot see a half-copied name. The longest path
// that fits is 4095 bytes plus the terminator; a longer one is noted as none rather than cut,
// since a shortened path would name another file.
void noteCleanup(const std::string& path) {
    const std::size_t n = path.size() < cleanupRoom ? path.size() : 0;
    std::memcpy(cleanupPath.data(), path.data(), n);
    cleanupPath[n] = '\0';
}

// Keeps the first failure only, so a later one that follows from it cannot hide the cause. The
// result is false in every case, which lets callers write "return fail(...)".
bool fail(OutputFile& output, OutputProblem problem, int error) {
    if (output.problem == OutputProblem::none) {
        output.problem = problem;
        output.error = error;
    }
    return false;
}

// write may take fewer bytes than asked, so the rest is offered again. The test of problem in the
// loop ends it after a failure and also skips all writing once an earlier call has failed.
void writeAll(OutputFile& output, const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (output.problem == OutputProblem::none && done < size) {
        const ssize_t n = ::write(output.fd, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            // A write that returns 0 sets no errno, so EIO stands in for it; an interrupted write
            // (EINTR) is simply repeated.
            failOutput(output, n == 0 ? EIO : errno);
        }
    }
}

// Inode numbers are unique only within one device, so both must match.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// O_TMPFILE makes a file without a name that vanishes with its last descriptor, so there is no
// path to note for the signal handler. It is opened for reading too, because copyToStandardOutput
// reads it back.
bool openUnnamed(OutputFile& output) {
    const char* folder = std::getenv("TMPDIR");
    output.temporaryFolder = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    output.fd = ::open(output.temporaryFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (output.fd < 0)
        return fail(output, OutputProblem::temporaryFolder, errno);
    return true;
}

// pread takes its own position, so the copy starts at byte 0 although the file offset stands
// wherever the writing left it.
bool copyToStandardOutput(OutputFile& output) {
    std::array<char, 64 * 1024> buffer{};
    off_t position = 0;
    for (;;) {
        const ssize_t got = ::pread(output.fd, buffer.data(), buffer.size(), position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(output, OutputProblem::temporaryFolder, errno);
        if (got == 0)
            return true;
        position += got;
        std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
        while (!bytes.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            // A failed read is put down to the temporary folder, a failed write to standard
            // output; outputProblemPlace names the place from this difference.
            if (n <= 0)
                return fail(output, OutputProblem::system, n < 0 ? errno : EIO);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
}

}  // namespace

void setUpOutputSignals(int interruptedExit) {
    // Set before any handler is installed, so that a signal cannot find the old value.
    exitOnSignal = interruptedExit;
    // With these two ignored, write returns EPIPE or EFBIG instead of the process being killed,
    // and the failure is recorded like any other.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    sigemptyset(&action.sa_mask);
    for (int s : endingSignals) {
        struct sigaction previous {};
        // A signal the caller chose to ignore (nohup) stays ignored.
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(s, &action, nullptr);
    }
}

bool createOutput(OutputFile& output, const std::string& name, const OutputRules& rules,
                  std::size_t pendingBytes) {
    // The whole record starts afresh, so it must not still hold an open output: its descriptor and
    // temporary name would be lost.
    output = OutputFile{};
    output.name = name;
    output.replace = rules.replace;
    output.pending.resize(pendingBytes);
    if (rules.standardOutput && name == "-") {
        output.toStandardOutput = true;
        return openUnnamed(output);
    }
    // What has the name decides first, so that the message names the real reason: renaming over
    // a device, a folder or a link would replace it, not write to it.
    struct stat existing {};
    // lstat does not follow a symbolic link, so a link is seen as one and refused even when it
    // points to a regular file. If lstat fails for any reason, creating the temporary file decides
    // what happens next.
    if (::lstat(name.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            output.kind = existing.st_mode;
            return fail(output, OutputProblem::notRegular, 0);
        }
        // Tested before the replace rule, so the input is refused even when replacing is allowed.
        if (rules.input != nullptr && sameFile(existing, *rules.input))
            return fail(output, OutputProblem::theInput, 0);
        // An early answer that saves the work of writing; publishNew makes the binding test when
        // the output is closed.
        if (!rules.replace)
            return fail(output, OutputProblem::present, EEXIST);
    }
    // Held from before the file exists until its name is noted; a signal in between would leave a
    // file the handler knows nothing of.
    const SignalsHeld held;
    TemporaryFile temporary;
    if (!createTemporaryBeside(name, temporary))
        return fail(output, OutputProblem::system, errno);
    output.fd = temporary.fd;
    output.temporary = temporary.path;
    noteCleanup(output.temporary);
    return true;
}

void failOutput(OutputFile& output, int error) {
    fail(output, output.toStandardOutput ? OutputProblem::temporaryFolder : OutputProblem::system,
         error);
}

// The block counts as empty even after a failure, so callers may go on writing without checking
// and still find room; the bytes are then dropped.
void writePending(OutputFile& output) {
    writeAll(output, output.pending.data(), output.pendingSize);
    output.pendingSize = 0;
}

void writeOutput(OutputFile& output, std::string_view bytes) {
    // Pending bytes go out first to keep the order. With a block of 10 and 8 pending, 5 new bytes
    // cause the 8 to be written and the 5 to be stored, while 12 new bytes follow the 8 straight
    // to the file.
    if (output.pendingSize + bytes.size() > output.pending.size()) {
        writePending(output);
        if (bytes.size() > output.pending.size()) {
            writeAll(output, bytes.data(), bytes.size());
            return;
        }
    }
    // An empty view may hold a null pointer, which memcpy must not be given even for a size of 0.
    if (!bytes.empty())
        std::memcpy(output.pending.data() + output.pendingSize, bytes.data(), bytes.size());
    output.pendingSize += bytes.size();
}

void writeOutputLine(OutputFile& output, std::string_view line) {
    // The 2 is for CR and LF. With a block of 80 and 70 pending, a line of 8 just fits; a line of
    // 9 goes through writeOutput in two parts.
    if (output.pendingSize + line.size() + 2 > output.pending.size()) {
        writeOutput(output, line);
        writeOutput(output, "\r\n");
        return;
    }
    char* at = output.pending.data() + output.pendingSize;
    if (!line.empty())
        std::memcpy(at, line.data(), line.size());
    at[line.size()] = '\r';
    at[line.size() + 1] = '\n';
    output.pendingSize += line.size() + 2;
}

void writeOutputAt(OutputFile& output, std::string_view bytes, off_t at) {
    // Bytes still pending may belong at or before this position, so they must reach the file
    // first. pwrite leaves the file offset alone, and later appends continue at the end.
    writePending(output);
    while (output.problem == OutputProblem::none && !bytes.empty()) {
        const ssize_t n = ::pwrite(output.fd, bytes.data(), bytes.size(), at);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            at += n;
        } else if (n == 0 || errno != EINTR) {
            failOutput(output, n == 0 ? EIO : errno);
        }
    }
}

bool closeOutput(OutputFile& output) {
    if (output.fd < 0)
        return fail(output, OutputProblem::system, EBADF);
    writePending(output);
    if (output.toStandardOutput) {
        // Nothing is copied after an earlier failure, so standard output gets no part of an output
        // that could not be made.
        const bool copied = output.problem == OutputProblem::none && copyToStandardOutput(output);
        ::close(output.fd);
        output.fd = -1;
        return copied;
    }
    TemporaryFile temporary{output.fd, output.temporary};
    output.fd = -1;
    if (output.problem == OutputProblem::none && !finishTemporary(temporary, newFileMode()))
        failOutput(output, errno);
    if (output.problem == OutputProblem::none) {
        // Taking the name and forgetting the temporary path are one step as far as the handler can
        // tell, so it does not act on a path that has already been given up.
        const SignalsHeld held;
        const bool named = output.replace ? publishReplacing(temporary, output.name)
                                          : publishNew(temporary, output.name);
        if (named) {
            noteCleanup({});
        } else if (errno == EEXIST) {
            // Something took the name while the output was written.
            fail(output, OutputProblem::present, EEXIST);
        } else {
            failOutput(output, errno);
        }
    }
    output.temporary = temporary.path;
    if (output.problem != OutputProblem::none) {
        discardOutput(output);
        return false;
    }
    return true;
}

void discardOutput(OutputFile& output) {
    // The removal and the clearing of the noted path are likewise kept together.
    const SignalsHeld held;
    TemporaryFile temporary{output.fd, output.temporary};
    discardTemporary(temporary);
    output.fd = -1;
    output.temporary.clear();
    noteCleanup({});
}

// The symbolic link case can arise only for a mode from lstat, as createOutput uses;
// readProblemText uses stat, which reports what the link points to.
std::string notRegularText(mode_t mode) {
    const auto kind = [](std::string_view what) {
        return "is " + std::string(what) + ", not a regular file";
    };
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISFIFO(mode))
        return kind("a FIFO (named pipe)");
    if (S_ISCHR(mode))
        return kind("a character device");
    if (S_ISBLK(mode))
        return kind("a block device");
    if (S_ISSOCK(mode))
        return kind("a socket");
    if (S_ISLNK(mode))
        return kind("a symbolic link");
    return "not a regular file";
}

std::string outputProblemText(const OutputFile& output) {
    switch (output.problem) {
        case OutputProblem::none:
            return {};
        case OutputProblem::present:
            return "already exists";
        case OutputProblem::notRegular:
            return notRegularText(output.kind);
        case OutputProblem::theInput:
            return "is the input file";
        case OutputProblem::system:
        case OutputProblem::temporaryFolder:
            break;
    }
    return std::strerror(output.error);
}

std::string outputProblemPlace(const OutputFile& output) {
    if (output.problem == OutputProblem::temporaryFolder)
        return output.temporaryFolder +
               " (TMPDIR, where the output is made before it goes to standard output)";
    return output.toStandardOutput ? std::string("standard output") : output.name;
}

std::string readProblemText(const std::string& path, int error) {
    struct stat info {};
    // The file is examined again by name; if it is a regular file or cannot be examined, the plain
    // text of the error is used.
    if (error == EINVAL && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return notRegularText(info.st_mode);
    return std::strerror(error);
}

std::string replaceExtension(const std::string& input, std::string_view extension) {
    const std::size_t slash = input.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // The last dot counts only when it lies beyond the first character of the file name. "a.b/c"
    // has its dot in the folder and ".rc" at the start, so both just gain the extension; "a/x.txt"
    // loses ".txt".
    const std::size_t dot = input.rfind('.');
    // A leading dot names a hidden file; it is no extension.
    std::string stem = dot != std::string::npos && dot > start ? input.substr(0, dot) : input;
    return stem + std::string(extension);
}
