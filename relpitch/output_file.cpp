// SPDX-License-Identifier: GPL-2.0-or-later
#include "relpitch/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/console/file_replace.h"

namespace {

// The temporary file's name where a signal handler can reach it; empty when there is none.
constexpr std::size_t cleanupRoom = 4096;
char cleanupPath[cleanupRoom];

constexpr std::array<int, 3> endingSignals{SIGTERM, SIGINT, SIGHUP};

extern "C" void removeAndEnd(int signal) {
    if (cleanupPath[0] != '\0')
        ::unlink(cleanupPath);
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Keeps the ending signals out while the temporary file's name changes hands.
struct SignalsHeld {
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

void noteCleanup(const std::string& path) {
    const std::size_t n = path.size() < cleanupRoom ? path.size() : 0;
    std::memcpy(cleanupPath, path.data(), n);
    cleanupPath[n] = '\0';
}

void writeAll(OutputFile& output, const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (output.error == 0 && done < size) {
        const ssize_t n = ::write(output.fd, bytes + done, size - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            output.error = errno;
        }
    }
}

}  // namespace

void writePending(OutputFile& output) {
    writeAll(output, output.pending.data(), output.pendingSize);
    output.pendingSize = 0;
}

void setUpOutputSignals() {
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

bool createOutput(OutputFile& output, const std::string& path) {
    output.pendingSize = 0;
    output.error = 0;
    output.path = path;
    const SignalsHeld held;
    TemporaryFile temporary;
    if (!createTemporaryBeside(path, temporary)) {
        output.error = errno;
        return false;
    }
    output.fd = temporary.fd;
    output.temporary = temporary.path;
    noteCleanup(output.temporary);
    return true;
}

void writeOutputLine(OutputFile& output, std::string_view line) {
    if (output.pendingSize + line.size() + 2 > output.pending.size()) {
        writePending(output);
        // Only a line longer than the whole block goes out on its own.
        if (line.size() + 2 > output.pending.size()) {
            writeAll(output, line.data(), line.size());
            writeAll(output, "\r\n", 2);
            return;
        }
    }
    char* at = output.pending.data() + output.pendingSize;
    if (!line.empty())
        std::memcpy(at, line.data(), line.size());
    at[line.size()] = '\r';
    at[line.size() + 1] = '\n';
    output.pendingSize += line.size() + 2;
}

bool closeOutput(OutputFile& output) {
    if (output.fd < 0)
        return false;
    writePending(output);
    TemporaryFile temporary{output.fd, output.temporary};
    output.fd = -1;
    if (output.error == 0 && !finishTemporary(temporary, newFileMode()))
        output.error = errno;
    if (output.error == 0) {
        const SignalsHeld held;
        if (publishNew(temporary, output.path)) {
            noteCleanup({});
        } else {
            output.error = errno;
        }
    }
    output.temporary = temporary.path;
    if (output.error != 0)
        discardOutput(output);
    return output.error == 0;
}

void discardOutput(OutputFile& output) {
    const SignalsHeld held;
    TemporaryFile temporary{output.fd, output.temporary};
    discardTemporary(temporary);
    output.fd = -1;
    output.temporary.clear();
    noteCleanup({});
}
