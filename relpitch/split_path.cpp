// SPDX-License-Identifier: GPL-2.0-or-later
#include "relpitch/relpitch.h"

namespace {

// "\" is the separator of the melody files' home system, "/" the one of this system; both count.
bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

PathParts splitPath(std::string_view path) {
    PathParts parts;
    std::size_t fileStart = 0;
    for (std::size_t i = path.size(); i > 0; --i) {
        if (isSeparator(path[i - 1])) {
            fileStart = i;
            break;
        }
    }
    parts.directory = std::string(path.substr(0, fileStart));
    const std::string_view file = path.substr(fileStart);
    const std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) {
        parts.baseName = std::string(file);
    } else {
        parts.baseName = std::string(file.substr(0, dot));
        parts.extension = std::string(file.substr(dot + 1, 3));
    }
    return parts;
}

std::string joinPath(const PathParts& parts) {
    return parts.directory + parts.baseName + "." + parts.extension;
}
