// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/console/file_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// The folder part of a path ("" for the current folder) and its file name.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder's entries on the disk, so that the new name survives a power loss; a folder that
// cannot be synced (some file systems refuse) leaves the file itself whole all the same.
void syncFolder(const std::string& target) {
    const std::string folder = folderOf(target);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool createTemporaryBeside(const std::string& target, TemporaryFile& temporary) {
    temporary = TemporaryFile{};
    // Kept short of the longest file name the system allows.
    std::string path = folderOf(target) + "." + fileNameOf(target).substr(0, 200) + ".XXXXXX";
    std::vector<char> pattern(path.begin(), path.end());
    pattern.push_back('\0');
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    temporary.fd = fd;
    temporary.path = pattern.data();
    return true;
}

unsigned newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

bool finishTemporary(TemporaryFile& temporary, unsigned mode) {
    const bool done =
        ::fchmod(temporary.fd, static_cast<mode_t>(mode)) == 0 && ::fsync(temporary.fd) == 0;
    const int error = errno;
    const bool closed = ::close(temporary.fd) == 0;
    temporary.fd = -1;
    if (!done) {
        errno = error;
        return false;
    }
    return closed;
}

bool publishNew(TemporaryFile& temporary, const std::string& target) {
#ifdef __EMSCRIPTEN__
    // The browser's file system has neither the exclusive rename nor hard links, and no other
    // program writes into the folder: a rename onto a name found free is the same.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
        errno = EEXIST;
        return false;
    }
    if (::rename(temporary.path.c_str(), target.c_str()) != 0)
        return false;
    temporary.path.clear();
    syncFolder(target);
    return true;
#else
    if (::renameat2(AT_FDCWD, temporary.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
        0) {
        temporary.path.clear();
        syncFolder(target);
        return true;
    }
    // A file system without the exclusive rename: a hard link is made only when the name is free.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(temporary.path.c_str(), target.c_str()) != 0)
        return false;
    ::unlink(temporary.path.c_str());
    temporary.path.clear();
    syncFolder(target);
    return true;
#endif
}

bool publishReplacing(TemporaryFile& temporary, const std::string& target) {
    if (::rename(temporary.path.c_str(), target.c_str()) != 0)
        return false;
    temporary.path.clear();
    syncFolder(target);
    return true;
}

void discardTemporary(TemporaryFile& temporary) {
    const int error = errno;
    if (temporary.fd >= 0)
        ::close(temporary.fd);
    if (!temporary.path.empty())
        ::unlink(temporary.path.c_str());
    temporary = TemporaryFile{};
    errno = error;
}
