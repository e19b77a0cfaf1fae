// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Advisory locks (flock) between programs that write the same file: the editor's saves of one
// melody file, its loads through the one phrase file of a folder. A lock is waited for a bounded
// time, so a program that holds it for ever stops the other's command, not the other program.
#include <chrono>

// How long a save or a load waits for another program's lock.
inline constexpr std::chrono::milliseconds lockPatience{5000};

// Locks the open file (or folder) exclusively, waiting until the deadline. True when it is
// locked, and also where the file system has no such locks (there is nothing to wait for);
// false with errno EWOULDBLOCK when another holder kept it past the deadline. Closing the file
// releases it.
bool lockUntil(int fd, std::chrono::steady_clock::time_point deadline);
