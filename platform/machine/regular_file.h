// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Opening a file to read it whole: only a regular file is ever read, so a device, a FIFO or a
// directory under the name can neither block the program nor feed it without end.
#include <string>

// The file open for reading (close-on-exec, blocking reads), or -1 with errno set: ENOENT and the
// like from the system, EINVAL for something that is no regular file. extraFlags are added to the
// open, such as O_NOFOLLOW.
int openRegularFile(const std::string& path, int extraFlags = 0);
// The whole content of a regular file; false when it cannot be opened as one or read.
bool readRegularFile(const std::string& path, std::string& content);
