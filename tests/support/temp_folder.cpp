// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Creates uniquely named folders and deletes them with their owner, and switches the current
// directory for a scope. An empty path means nothing is owned, which is how moved-from folders
// skip removal. Cleanup ignores errors because it runs in destructors and noexcept moves.
void removeFolder(const fs::path& folder) {
    if (folder.empty())
        return;
    const char* keep = std::getenv("TONVERA_KEEP_TEMP");
    if (keep != nullptr && std::string(keep) == "1")
        return;
    // A test may have taken away the rights to write or to enter; give them back first.
    std::error_code ignored;
    // The top folder comes first, since the iterator could not open it otherwise.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(folder, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // A directory is visited before it is entered, so its rights return in time. Links are
        // skipped because changing permissions follows them to targets that may lie outside.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(folder, ignored);
}

}  // namespace

TempFolder::TempFolder(std::string_view purpose) {
    std::string pattern =
        (fs::temp_directory_path() / ("tonvera-" + std::string(purpose) + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's in pattern itself.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = fs::canonical(pattern);
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
    if (this != &other) {
        // The folder held so far would lose its only owner here.
        removeFolder(path_);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempFolder::~TempFolder() {
    removeFolder(path_);
}

CurrentFolder::CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}
