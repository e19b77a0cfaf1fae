// SPDX-License-Identifier: GPL-2.0-or-later
// bgx check on any bytes: the melody reader with its trace of origins and its observer, which
// the editor never turns on.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bgx/check.h"

namespace {

volatile std::size_t shownColumns = 0;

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
    std::vector<CheckProblem> problems;
    checkMelody("/proc/self/fd/" + std::to_string(fd), BgxSettings{}, problems, reason);
    // The problems come in the order of their places, each at a place of the file.
    const auto before = [](const CheckProblem& a, const CheckProblem& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    };
    if (!std::is_sorted(problems.begin(), problems.end(), before))
        __builtin_trap();
    // Each problem's line is shown as the text output shows it: any bytes, any place.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t columns = 0;
    for (const CheckProblem& p : problems) {
        if (p.line == 0 || p.column == 0 || p.span == 0)
            __builtin_trap();
        columns += showLine(bytes, p.column, p.span).caretColumn;
    }
    shownColumns = columns;
    ::close(fd);
    return 0;
}
