#include "music/melody_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "editor/editor_state.h"
#include "music/melody_format.h"
#include "platform/console/console.h"

namespace {

constexpr std::string_view lineEnd = "\r\n";
// Only the last 128 bytes are searched for the end-of-file mark, as DOS appends.
constexpr off_t markSearchBytes = 128;

char letterOfStep(int16_t step) {
    static constexpr std::string_view letters = "CDEFGABCR";
    // A cell never written to holds no step; it is kept silent rather than becoming a note.
    if (step < 1 || step > restStep)
        return 'R';
    return letters[static_cast<std::size_t>(step - 1)];
}

void appendNote(std::string& out, int index, int16_t& previousOctave) {
    const int16_t octave = noteBuffer.octave[index];
    const int16_t step = noteBuffer.step[index];
    if (octave != previousOctave && step < restStep) {
        out += 'O';
        out += std::to_string(octave + editorState.leftOctave - 1);
    }
    out += letterOfStep(step);
    if (noteBuffer.accidental[index] == 1)
        out += '+';
    if (noteBuffer.accidental[index] == -1)
        out += '-';
    out += std::to_string(noteBuffer.length[index]);
    if (noteBuffer.dot[index] == 1)
        out += '.';
    if (noteBuffer.tie[index] == 1)
        out += '^';
    if (noteBuffer.tie[index] == 2)
        out += '&';
    // Rests count as well, so the note after a rest always carries its octave.
    previousOctave = octave;
}

SaveResult failure(std::string_view path, int error) {
    std::string reason(path);
    reason += ": ";
    reason += toSjis(std::strerror(error));
    return {false, reason};
}

SaveResult failure(std::string_view path, std::string_view cause) {
    std::string reason(path);
    reason += ": ";
    reason += cause;
    return {false, reason};
}

bool writeAllAt(int fd, std::string_view bytes, off_t position) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), position);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        position += n;
    }
    return true;
}

SaveResult createAndWrite(std::string_view path, const std::string& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        int error = errno;
        if (error == EEXIST) {
            // Present but not open for reading and writing: name the real cause, touch nothing.
            const int probe = ::open(name.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
            if (probe >= 0) {
                ::close(probe);
            } else {
                error = errno;
            }
        }
        return failure(path, error);
    }
    const bool written = writeAllAt(fd, melodyPhraseText(true), 0);
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    if (written && closed)
        return {true, {}};
    // The file did not exist before: leaving nothing is leaving it as it was.
    ::unlink(name.c_str());
    return failure(path, written ? closeError : writeError);
}

SaveResult appendAndWrite(std::string_view path, const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failure(path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return failure(path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return failure(path, "not a regular file");
    }

    const off_t size = info.st_size;
    const off_t tailStart = size > markSearchBytes ? size - markSearchBytes : 0;
    std::string tail(static_cast<std::size_t>(size - tailStart), '\0');
    ssize_t got = 0;
    do {
        got = ::pread(fd, tail.data(), tail.size(), tailStart);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(tail.size())) {
        const int error = got < 0 ? errno : EIO;
        ::close(fd);
        return failure(path, error);
    }
    const std::size_t mark = tail.find(endOfFileMark);
    const off_t position = mark == std::string::npos ? size : tailStart + static_cast<off_t>(mark);

    const std::string text = melodyPhraseText(false);
    const off_t newSize = position + static_cast<off_t>(text.size());
    bool ok = writeAllAt(fd, text, position);
    if (ok && newSize < size)
        ok = ::ftruncate(fd, newSize) == 0;
    int error = errno;
    if (!ok) {
        // Put back what stood from the mark on, so the old text is kept whole.
        if (mark != std::string::npos)
            writeAllAt(fd, std::string_view(tail).substr(mark), position);
        if (::ftruncate(fd, size) != 0)
            error = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok)
        return {true, {}};
    return failure(path, error);
}

}  // namespace

std::string melodyPhraseText(bool newFile) {
    std::string out;
    if (newFile) {
        out += phraseHeader;
        out += lineEnd;
        out += 'T';
        out += std::to_string(editorState.tempo);
        out += lineEnd;
        out += phraseEnd;
        out += lineEnd;
    }
    out += phraseHeader;
    out += lineEnd;
    int16_t previousOctave = -1;
    const int last = std::min<int>(editorState.cursorIndex - 1, noteBufferCells);
    for (int i = 1; i <= last; ++i) {
        appendNote(out, i, previousOctave);
        if (i % 25 == 0) {
            // A phrase holds at most 25 notes; the rest continue in a new one.
            out += lineEnd;
            out += phraseEnd;
            out += lineEnd;
            out += phraseHeader;
            out += lineEnd;
        }
    }
    out += lineEnd;
    out += phraseEnd;
    out += lineEnd;
    return out;
}

SaveResult appendMelodyPhrase(std::string_view path) {
    const std::string name = fromSjis(path);
    if (name.empty())
        return failure(path, ENOENT);
    if (fileExists(name))
        return appendAndWrite(path, name);
    return createAndWrite(path, name);
}
