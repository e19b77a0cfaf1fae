// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Writing a file so that it appears whole or not at all: the bytes go into a temporary file
// beside the final name, which takes the name in one step once they are all on the disk.
#include <string>

struct TemporaryFile {
    int fd = -1;
    std::string path;  // empty when none was made
};

// An empty file open for writing in the folder of target, named "." + target's file name + a
// random suffix, readable and writable by its owner only. False with errno set.
bool createTemporaryBeside(const std::string& target, TemporaryFile& temporary);
// Flushes the bytes to the disk, gives the file the mode and closes it. False with errno set.
bool finishTemporary(TemporaryFile& temporary, unsigned mode);
// The mode a new file gets from the process's file creation mask: rw for all the mask allows.
unsigned newFileMode();
// Gives the closed temporary file the name target, only when no entry of that name exists (the
// test and the naming are one step). False with errno set (EEXIST when something has the name).
bool publishNew(TemporaryFile& temporary, const std::string& target);
// Gives the closed temporary file the name target, replacing the file there in one step.
bool publishReplacing(TemporaryFile& temporary, const std::string& target);
// Closes and removes what is left of the temporary file; errno is kept.
void discardTemporary(TemporaryFile& temporary);
