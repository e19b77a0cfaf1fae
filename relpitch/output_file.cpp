#include "relpitch/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void writeAll(OutputFile& output, const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (output.error == 0 && done < size) {
        const ssize_t n = ::write(output.fd, bytes + done, size - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            output.error = errno;
        }
    }
}

}  // namespace

void writePending(OutputFile& output) {
    writeAll(output, output.pending.data(), output.pendingSize);
    output.pendingSize = 0;
}

bool createOutput(OutputFile& output, const std::string& path) {
    output.pendingSize = 0;
    output.error = 0;
    output.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (output.fd < 0) {
        output.error = errno;
        return false;
    }
    return true;
}

void writeOutputLine(OutputFile& output, std::string_view line) {
    if (output.pendingSize + line.size() + 2 > output.pending.size()) {
        writePending(output);
        // Only a line longer than the whole block goes out on its own.
        if (line.size() + 2 > output.pending.size()) {
            writeAll(output, line.data(), line.size());
            writeAll(output, "\r\n", 2);
            return;
        }
    }
    char* at = output.pending.data() + output.pendingSize;
    if (!line.empty())
        std::memcpy(at, line.data(), line.size());
    at[line.size()] = '\r';
    at[line.size() + 1] = '\n';
    output.pendingSize += line.size() + 2;
}

bool closeOutput(OutputFile& output) {
    if (output.fd < 0)
        return false;
    writePending(output);
    if (::close(output.fd) != 0 && output.error == 0)
        output.error = errno;
    output.fd = -1;
    return output.error == 0;
}
