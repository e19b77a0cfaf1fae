// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/console/file_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <thread>

bool lockUntil(int fd, std::chrono::steady_clock::time_point deadline) {
    // Short naps: the other program's save or load takes some milliseconds.
    constexpr std::chrono::milliseconds nap{2};
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(nap);
    }
}
