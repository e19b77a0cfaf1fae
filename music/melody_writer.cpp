// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/melody_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <span>

#include "editor/editor_state.h"
#include "music/melody_format.h"
#include "platform/console/console.h"
#include "platform/console/file_lock.h"
#include "platform/console/file_replace.h"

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

void appendNote(std::string& out, const MelodyCell& cell, int16_t leftOctave,
                int16_t& previousOctave) {
    if (cell.octave != previousOctave && cell.step < restStep) {
        out += 'O';
        out += std::to_string(cell.octave + leftOctave - 1);
    }
    out += letterOfStep(cell.step);
    if (cell.accidental == 1)
        out += '+';
    if (cell.accidental == -1)
        out += '-';
    out += std::to_string(cell.length);
    if (cell.dot == 1)
        out += '.';
    if (cell.tie == 1)
        out += '^';
    if (cell.tie == 2)
        out += '&';
    // Rests count as well, so the note after a rest always carries its octave.
    previousOctave = cell.octave;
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

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool readAt(int fd, std::span<char> into, off_t position) {
    while (!into.empty()) {
        const ssize_t n = ::pread(fd, into.data(), into.size(), position);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The file was shorter than its size said: it changed under the save.
            if (n == 0)
                errno = EIO;
            return false;
        }
        into = into.subspan(static_cast<std::size_t>(n));
        position += n;
    }
    return true;
}

void reach(SaveStep step) {
    if (step == saveStopStep)
        ::raise(SIGKILL);
}

bool holdsControlByte(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The name as shown in a message: a control byte as ^ and its letter, so the help line shows it.
std::string visibleName(std::string_view name) {
    std::string out;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += '^';
            out += static_cast<char>(byte ^ 0x40);
        } else {
            out += c;
        }
    }
    return out;
}

// The file the name stands for: a symbolic link is followed to the file it names, which is the
// one replaced. Empty with errno set when the link leads nowhere.
std::string targetOf(const std::string& name) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return name;
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string target(resolved);
    std::free(resolved);
    return target;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The melody file as the save found it, locked: file is -1 when there is none, and then the
// folder it is to be made in is locked instead, so that two first saves take turns as well.
struct LockedFile {
    int file = -1;
    int folder = -1;
    struct stat info {};
};

void releaseLock(LockedFile& locked) {
    const int error = errno;
    if (locked.file >= 0)
        ::close(locked.file);
    if (locked.folder >= 0)
        ::close(locked.folder);
    locked = LockedFile{};
    errno = error;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// False with errno set; EWOULDBLOCK when another save kept the lock too long.
bool lockMelodyFile(const std::string& target, LockedFile& locked) {
    const auto deadline = std::chrono::steady_clock::now() + lockPatience;
    for (;;) {
        // The file exists when it opens for reading and writing, as the file-exists test has it;
        // one that cannot be written is never replaced, though its folder would allow it.
        locked.file = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (locked.file >= 0) {
            if (::fstat(locked.file, &locked.info) != 0) {
                releaseLock(locked);
                return false;
            }
            if (!S_ISREG(locked.info.st_mode))
                return true;
            if (!lockUntil(locked.file, deadline)) {
                releaseLock(locked);
                return false;
            }
            // The save that held the lock may have put a new file in this one's place: that one
            // holds its phrase, and is the one to append to. The size is taken again once the
            // file is the save's own.
            struct stat now {};
            if (::fstat(locked.file, &locked.info) != 0) {
                releaseLock(locked);
                return false;
            }
            if (::stat(target.c_str(), &now) == 0 && sameFile(now, locked.info))
                return true;
        } else if (errno == ENOENT) {
            const std::string folder = folderOf(target);
            locked.folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // A folder that may be entered but not read cannot be locked; the exclusive rename
            // still keeps a file made meanwhile.
            if (locked.folder < 0)
                return true;
            if (!lockUntil(locked.folder, deadline)) {
                releaseLock(locked);
                return false;
            }
            struct stat now {};
            if (::lstat(target.c_str(), &now) != 0 && errno == ENOENT)
                return true;
        } else {
            return false;
        }
        releaseLock(locked);
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
    }
}

// Copies the old text up to the end-of-file mark (the whole text when there is none).
bool copyOldText(int from, off_t size, int to) {
    const off_t tailStart = size > markSearchBytes ? size - markSearchBytes : 0;
    std::string tail(static_cast<std::size_t>(size - tailStart), '\0');
    if (!readAt(from, tail, tailStart))
        return false;
    const std::size_t mark = tail.find(endOfFileMark);
    const off_t keep = mark == std::string::npos ? size : tailStart + static_cast<off_t>(mark);
    std::string block(std::size_t{1} << 16, '\0');
    for (off_t at = 0; at < keep;) {
        const auto n = static_cast<std::size_t>(std::min<off_t>(keep - at, off_t{1} << 16));
        const std::span<char> part(block.data(), n);
        if (!readAt(from, part, at) || !writeAll(to, std::string_view(block.data(), n)))
            return false;
        at += static_cast<off_t>(n);
    }
    return true;
}

}  // namespace

SaveStep saveStopStep = SaveStep::none;

void appendHeaderText(std::string& out, uint16_t tempo) {
    out += phraseHeader;
    out += lineEnd;
    out += 'T';
    out += std::to_string(tempo);
    out += lineEnd;
    out += phraseEnd;
    out += lineEnd;
}

void startPhraseText(std::string& out, PhraseWriting& writing) {
    writing = PhraseWriting{};
    out += phraseHeader;
    out += lineEnd;
}

void appendCellText(std::string& out, PhraseWriting& writing, const MelodyCell& cell,
                    int16_t leftOctave) {
    appendNote(out, cell, leftOctave, writing.previousOctave);
    if (++writing.count % 25 == 0) {
        // A phrase holds at most 25 notes; the rest continue in a new one.
        out += lineEnd;
        out += phraseEnd;
        out += lineEnd;
        out += phraseHeader;
        out += lineEnd;
    }
}

void endPhraseText(std::string& out) {
    out += lineEnd;
    out += phraseEnd;
    out += lineEnd;
}

std::string melodyPhraseText(bool newFile) {
    std::string out;
    if (newFile)
        appendHeaderText(out, editorState.tempo);
    PhraseWriting writing;
    startPhraseText(out, writing);
    const int last = std::min<int>(editorState.cursorIndex - 1, noteBufferCells);
    for (int i = 1; i <= last; ++i)
        appendCellText(out, writing,
                       {noteBuffer.octave[i], noteBuffer.step[i], noteBuffer.accidental[i],
                        noteBuffer.length[i], noteBuffer.dot[i], noteBuffer.tie[i]},
                       editorState.leftOctave);
    endPhraseText(out);
    return out;
}

SaveResult appendMelodyPhrase(std::string_view path) {
    if (holdsControlByte(path))
        return failure(visibleName(path), "a control character in the name");
    const std::string name = fromSjis(path);
    if (name.empty())
        return failure(path, ENOENT);
    const std::string target = targetOf(name);
    if (target.empty())
        return failure(path, errno);

    // Another editor may be saving to the same file: the lock is held from reading the old text
    // to the rename, so the second save appends to the text the first one left.
    LockedFile locked;
    if (!lockMelodyFile(target, locked)) {
        const int error = errno;
        return error == EWOULDBLOCK ? failure(path, "locked by a save") : failure(path, error);
    }
    const int old = locked.file;
    struct stat info = locked.info;
    if (old >= 0 && !S_ISREG(info.st_mode)) {
        releaseLock(locked);
        return failure(path, "not a regular file");
    }

    // The new text goes into a file of its own beside the old one, which takes the old one's
    // place in one step: a failure or a kill at any moment leaves the old file or the new one.
    TemporaryFile temporary;
    bool ok = createTemporaryBeside(target, temporary);
    if (ok)
        reach(SaveStep::temporaryCreated);
    if (ok && old >= 0) {
        ok = copyOldText(old, info.st_size, temporary.fd);
        if (ok)
            reach(SaveStep::oldTextCopied);
    }
    if (ok)
        ok = writeAll(temporary.fd, melodyPhraseText(old < 0));
    if (ok) {
        reach(SaveStep::phraseWritten);
        // The new file keeps the old one's owner and mode as far as the user may give them.
        if (old >= 0 && (info.st_uid != ::geteuid() || info.st_gid != ::getegid()))
            static_cast<void>(::fchown(temporary.fd, info.st_uid, info.st_gid));
        ok = finishTemporary(temporary, old >= 0 ? info.st_mode & 07777 : newFileMode());
    }
    if (ok) {
        reach(SaveStep::synced);
        ok = old >= 0 ? publishReplacing(temporary, target) : publishNew(temporary, target);
    }
    const int error = errno;
    releaseLock(locked);
    if (!ok) {
        discardTemporary(temporary);
        return failure(path, error);
    }
    reach(SaveStep::renamed);
    return {true, {}};
}
