// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A fresh folder of its own under the system's temporary folder, removed with all it holds
// (read-only files and folders included) when the value goes; TONVERA_KEEP_TEMP=1 keeps it for a
// look. A folder that cannot be made throws std::system_error, which fails the test.
#include <filesystem>
#include <string_view>

class TempFolder {
  public:
    // No folder; one that owns nothing until a made folder is moved into it.
    TempFolder() = default;
    explicit TempFolder(std::string_view purpose);
    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    // The folder, with symbolic links resolved, so it compares with what a program reports.
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Makes a folder the current directory until the value goes, then goes back.
class CurrentFolder {
  public:
    explicit CurrentFolder(const std::filesystem::path& folder);
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder();

  private:
    std::filesystem::path previous_;
};
