// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/mml_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "editor/editor_state.h"
#include "music/line_reader.h"
#include "music/mml_reader.h"
#include "platform/console/console.h"
#include "platform/console/file_lock.h"

namespace {

// The phrase file is written in blocks of this size, the bodies copied into one block that is
// used by every load (loads take turns).
constexpr std::size_t flushBytes = 64 * 1024;
std::array<char, flushBytes> waitingBodies;

// Where the phrase file is written (fd < 0: none is).
struct BodySink {
    int fd = -1;
    std::size_t waiting = 0;  // bytes of waitingBodies not yet written
    bool failed = false;
};

void writeBodyBytes(BodySink& sink, std::string_view bytes) {
    while (!bytes.empty() && !sink.failed) {
        const ssize_t n = ::write(sink.fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sink.failed = true;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void flushBodies(BodySink& sink) {
    writeBodyBytes(sink, std::string_view(waitingBodies.data(), sink.waiting));
    sink.waiting = 0;
}

void writeBody(BodySink& sink, std::string_view body) {
    if (sink.fd < 0 || sink.failed)
        return;
    constexpr std::string_view lineEnd = "\r\n";
    if (sink.waiting + body.size() + lineEnd.size() > waitingBodies.size()) {
        flushBodies(sink);
        // A body as long as the block goes out on its own.
        if (body.size() + lineEnd.size() > waitingBodies.size()) {
            writeBodyBytes(sink, body);
            writeBodyBytes(sink, lineEnd);
            return;
        }
    }
    char* to = waitingBodies.data() + sink.waiting;
    if (!body.empty())
        std::memcpy(to, body.data(), body.size());
    std::memcpy(to + body.size(), lineEnd.data(), lineEnd.size());
    sink.waiting += body.size() + lineEnd.size();
}

// Reads each phrase body of the melody file as it writes it to the phrase file. Once the note
// list is full, no note read is kept: a body is then only counted.
void readMelodyFile(const std::string& melodyName, BodySink& sink) {
    MelodyLineReader reader;
    // A file that cannot be read gives no phrases, as an empty one does.
    if (!openLineReader(reader, melodyName))
        return;
    PhraseScan scan;
    std::string_view line;
    std::string_view body;
    while (nextLine(reader, line)) {
        if (!nextPhraseBody(scan, line, body))
            continue;
        writeBody(sink, body);
        countPhraseLine(body);
    }
    // A phrase still pending at the end of the file never ended: it is dropped.
    closeLineReader(reader);
}

void showCompletion(std::string_view path) {
    clearScreen();
    writeAt(10, 10, 6, toSjis("【"));
    setTextColour(7);
    writeText(upperCase(path));
    setTextColour(6);
    writeText(toSjis("】の読み込みを完了！"));
    writeText("\r\n");
    waitUnits(200);
}

// lockPhraseFile: the phrase file is another load's for longer than a load waits.
constexpr int turnRefused = -2;

// The phrase file open and locked (closing it ends the turn); -1 when it cannot be locked
// (it is no plain file, or cannot be made: extractPhrases finds out), or turnRefused.
int lockPhraseFile(const std::string& phraseName) {
    const int fd =
        ::open(phraseName.c_str(),
               O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    if (!lockUntil(fd, std::chrono::steady_clock::now() + lockPatience)) {
        ::close(fd);
        return turnRefused;
    }
    return fd;
}

}  // namespace

bool extractPhrases(const std::string& melodyName, const std::string& phraseName) {
    // Never through a symbolic link, and never blocking on something that is no plain file. It is
    // emptied only once it is known to be a file of its own: a second name for it (a hard link)
    // may be another file of the user's.
    BodySink sink;
    sink.fd = ::open(phraseName.c_str(),
                     O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    struct stat info {};
    if (sink.fd >= 0 && (::fstat(sink.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
                         info.st_nlink > 1 || ::ftruncate(sink.fd, 0) != 0)) {
        ::close(sink.fd);
        sink.fd = -1;
    }
    readMelodyFile(melodyName, sink);
    if (sink.fd < 0)
        return false;
    flushBodies(sink);
    const bool closed = ::close(sink.fd) == 0;
    return closed && !sink.failed;
}

void copyToBuffer() {
    const int16_t first = editorState.cursorIndex;
    if (first < 1)
        return;
    const int32_t kept = std::min(noteCount, noteListSize);
    for (int32_t k = 1; k <= kept; ++k) {
        const int32_t d = first + k - 1;
        if (d > shownCells)
            break;
        const auto cell = static_cast<std::size_t>(d);
        const BufferNote note = bufferNoteOf(k);
        noteBuffer.octave[cell] = note.octave;
        noteBuffer.step[cell] = note.step;
        noteBuffer.accidental[cell] = note.accidental;
        noteBuffer.length[cell] = note.length;
        noteBuffer.dot[cell] = note.dot;
        noteBuffer.tie[cell] = 0;
    }
}

int32_t loadMelody(std::string_view path) {
    startReading();
    const std::string melodyName = fromSjis(path);
    const std::string phraseName(phraseFileName);
    // Another editor loading in this folder goes through the same phrase file: the two take
    // turns, each writing it whole. A load that cannot have its turn, or a phrase file that
    // cannot be written, still reads every body.
    const int turn = lockPhraseFile(phraseName);
    if (turn == turnRefused) {
        BodySink none;
        readMelodyFile(melodyName, none);
    } else {
        extractPhrases(melodyName, phraseName);
    }
    if (turn >= 0)
        ::close(turn);
    copyToBuffer();
    showCompletion(path);
    return noteCount;
}
