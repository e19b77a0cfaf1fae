// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The layering of the tree (layering.txt) and the check of every file's includes against it.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct Layering {
    std::map<std::string, std::string> partOfPath;      // folder or file path -> part
    std::map<std::string, std::set<std::string>> uses;  // part -> parts it may include
    std::set<std::string> usesEverything;
};

// Reads the table; false with "LINE: reason" in error for a line that does not read.
bool readLayering(std::string_view text, Layering& layering, std::string& error);

// The part of a path relative to the tree's root, by the longest path that holds it; empty
// when none does.
std::string partOf(const Layering& layering, const std::string& path);

// Every C++ file under root (build trees and hidden folders left out), checked: one line for
// each file that belongs to no part and for each include of a part it may not use.
std::vector<std::string> layeringFaults(const std::filesystem::path& root,
                                        const Layering& layering);
