// SPDX-License-Identifier: GPL-2.0-or-later
// bgx check on any bytes: the melody reader with its trace of origins and its observer, which
// the editor never turns on.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bgx/check.h"

namespace {

uint64_t problems = 0;

void count(const CheckProblem& problem) {
    problems += problem.line + problem.column;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("melody", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    std::string reason;
    checkMelody("/proc/self/fd/" + std::to_string(fd), BgxSettings{}, count, reason);
    ::close(fd);
    return 0;
}
