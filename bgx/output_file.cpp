// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// The temporary file's name for the signal handler: a fixed buffer, written before the file
// exists and cleared after it is gone.
std::array<char, 4096> pendingTemporary{};
// Tells the handler whether the buffer names a file to remove; its type is one that a signal
// handler may read. There is one buffer, so one named output can be pending at a time.
volatile std::sig_atomic_t pendingSet = 0;

std::string failure(const std::string& name, int error) {
    return name + ": " + std::strerror(error);
}

// lstat looks at the name itself, so a link that points nowhere also counts as existing.
bool exists(const std::string& name) {
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0;
}

// The temporary file is made in the target's own folder, because a rename cannot cross file
// systems.
std::string folderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string baseOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::string replaceExtension(const std::string& input, std::string_view extension) {
    const std::size_t slash = input.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // The dot must lie behind the first character of the base name: "a.b/tune" and ".tune" both
    // keep their whole name and get the extension added.
    const std::size_t dot = input.rfind('.');
    // A leading dot names a hidden file; it is no extension.
    std::string stem = dot != std::string::npos && dot > start ? input.substr(0, dot) : input;
    return stem + std::string(extension);
}

// Prepares one of two routes. For "-" temporary stays empty, which is how commitOutput knows to
// copy to standard output; any other name gets a temporary file that commitOutput renames.
bool openOutput(OutputFile& out, const std::string& name, bool force, std::string& reason) {
    out = OutputFile{};
    out.name = name;
    out.force = force;
    if (name == "-") {
        // Standard output may be a pipe, and the formats want to go back to their headers: the
        // output is made in an unnamed file first.
        const char* folder = std::getenv("TMPDIR");
        if (folder == nullptr || *folder == '\0')
            folder = "/tmp";
        // An O_TMPFILE file has no name and vanishes when closed, so the signal handler has
        // nothing to remove on this route.
        out.fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (out.fd < 0) {
            reason = failure(std::string(folder) + " (for standard output)", errno);
            return false;
        }
        return true;
    }
    if (!force && exists(name)) {
        reason = name + ": already exists (--force replaces it)";
        return false;
    }
    // Renaming over a device, a directory or a link would replace it, not write to it.
    struct stat target {};
    if (::lstat(name.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        reason = name + (S_ISDIR(target.st_mode) ? ": is a directory" : ": not a regular file");
        return false;
    }
    // "songs/tune.mid" gives "songs/.tune.mid.XXXXXX"; mkostemp replaces the X's within
    // pendingTemporary itself, so the handler's buffer ends up with the real name.
    std::string pattern = folderOf(name) + "/." + baseOf(name) + ".XXXXXX";
    // Equal sizes are refused too, as the terminating zero needs a byte.
    if (pattern.size() >= pendingTemporary.size()) {
        reason = failure(name, ENAMETOOLONG);
        return false;
    }
    // The handler may remove the file from the moment it exists.
    std::copy(pattern.begin(), pattern.end(), pendingTemporary.begin());
    pendingTemporary[pattern.size()] = '\0';
    pendingSet = 1;
    const int fd = ::mkostemp(pendingTemporary.data(), O_CLOEXEC);
    if (fd < 0) {
        pendingSet = 0;
        reason = failure(name, errno);
        return false;
    }
    out.temporary = pendingTemporary.data();
    // mkostemp makes the file private; the output gets the permissions a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    out.fd = fd;
    return true;
}

// A write may take only part of the bytes, so the rest is offered again. A result of 0 counts as
// an I/O error, which keeps the loop from running forever.
bool writeOutput(OutputFile& out, std::string_view bytes, std::string& reason) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(out.fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = failure(out.name == "-" ? "standard output" : out.name, n < 0 ? errno : EIO);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

bool copyToStandardOutput(OutputFile& out, std::string& reason) {
    std::array<char, 64 * 1024> buffer{};
    off_t position = 0;
    for (;;) {
        // pread takes its own position, so the copy begins at byte 0 wherever the writing left the
        // file offset.
        const ssize_t got = ::pread(out.fd, buffer.data(), buffer.size(), position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = failure("standard output", errno);
            return false;
        }
        if (got == 0)
            return true;
        position += got;
        std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
        while (!bytes.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                reason = failure("standard output", n < 0 ? errno : EIO);
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
}

}  // namespace

bool commitOutput(OutputFile& out, std::string& reason) {
    if (out.temporary.empty()) {
        const bool copied = copyToStandardOutput(out, reason);
        ::close(out.fd);
        out.fd = -1;
        return copied;
    }
    const int fd = out.fd;
    // Cleared before the calls below, so that abandonOutput does not close the descriptor a second
    // time.
    out.fd = -1;
    // The data is flushed before the rename, so the final name does not come to stand for bytes
    // that never reached the disk. EINVAL means the file cannot be synced, and is let pass.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        reason = failure(out.name, errno);
        ::close(fd);
        abandonOutput(out);
        return false;
    }
    if (::close(fd) != 0) {
        reason = failure(out.name, errno);
        abandonOutput(out);
        return false;
    }
    int result = 0;
    if (out.force) {
        result = ::rename(out.temporary.c_str(), out.name.c_str());
    } else {
        // Never over a file that appeared while the output was written.
        result = ::renameat2(AT_FDCWD, out.temporary.c_str(), AT_FDCWD, out.name.c_str(),
                             RENAME_NOREPLACE);
        // EINVAL comes from file systems without RENAME_NOREPLACE. link also fails when the name
        // exists, so the rule against replacing still holds.
        if (result != 0 && errno == EINVAL) {
            result = ::link(out.temporary.c_str(), out.name.c_str());
            if (result == 0)
                ::unlink(out.temporary.c_str());
        }
    }
    if (result != 0) {
        // Saved at once, since later calls may change errno.
        const int error = errno;
        reason = error == EEXIST ? out.name + ": already exists (--force replaces it)"
                                 : failure(out.name, error);
        abandonOutput(out);
        return false;
    }
    // Cleared after the rename: a signal before it still removes the temporary, and one just after
    // it finds no file of that name.
    pendingSet = 0;
    out.temporary.clear();
    return true;
}

// Can be called again or after the descriptor is closed, as each step tests its field. The flag
// falls after the unlink, so a signal in between still finds the name.
void abandonOutput(OutputFile& out) {
    if (out.fd >= 0)
        ::close(out.fd);
    out.fd = -1;
    if (!out.temporary.empty())
        ::unlink(out.temporary.c_str());
    pendingSet = 0;
    out.temporary.clear();
}

// Uses just the flag, the fixed buffer and unlink, which POSIX allows in a signal handler; a
// std::string could be caught halfway through a change.
void removeOutputInHandler() {
    if (pendingSet != 0)
        ::unlink(pendingTemporary.data());
}
