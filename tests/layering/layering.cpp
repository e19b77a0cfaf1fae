// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/layering/layering.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads the table of parts and of what they may use, then walks a source tree and reports the
// includes that break it. readLayering fills the Layering, and layeringFaults needs one it has
// accepted, since it looks up the uses of a part without a fallback. partOf places both the files
// and the names they include, so an include is matched as a path from the root of the tree.
std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The match is exact and includes the case of the letters; a file with another ending is not
// checked.
bool isCppFile(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".cc" || ext == ".hpp";
}

// The name inside #include "..." on this line; empty for any other line.
std::string quotedInclude(const std::string& line) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#')
        return {};
    // Blanks may stand before and after the '#', so "  #  include" is read like "#include".
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0)
        return {};
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"')
        return {};
    const std::size_t end = line.find('"', i + 1);
    // Without a closing quote the line counts as no include. Otherwise end - i - 1 is the length
    // between the quotes: quotes at 9 and 13 give 3 characters, as in a.h.
    return end == std::string::npos ? std::string() : line.substr(i + 1, end - i - 1);
}

}  // namespace

bool readLayering(std::string_view text, Layering& layering, std::string& error) {
    // A Layering used before must not keep entries of its old table. After a refusal it may be
    // partly filled.
    layering = Layering{};
    std::istringstream in{std::string(text)};
    int number = 0;
    std::set<std::string> parts;
    // Uses lines wait until the whole table is read, so they may name parts that come further
    // down; the line number is kept for the error text.
    std::vector<std::pair<int, std::vector<std::string>>> usesLines;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::vector<std::string> w = wordsOf(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0] == "part" && w.size() >= 3) {
            if (!parts.insert(w[1]).second) {
                error = std::to_string(number) + ": part " + w[1] + " named twice";
                return false;
            }
            // A path given to two parts goes to the later one.
            for (std::size_t i = 2; i < w.size(); ++i) layering.partOfPath[w[i]] = w[1];
        } else if (w[0] == "uses" && w.size() >= 2) {
            usesLines.emplace_back(number, w);
        } else {
            error = std::to_string(number) +
                    ": neither \"part NAME PATH...\" nor \"uses NAME PART...\"";
            return false;
        }
    }
    for (const auto& [at, w] : usesLines) {
        for (std::size_t i = 1; i < w.size(); ++i) {
            // The star has its meaning from the third word on. As the second word it is looked up
            // like a part's name.
            if (w[i] == "*" && i > 1)
                continue;
            if (!parts.contains(w[i])) {
                error = std::to_string(at) + ": no part named " + w[i];
                return false;
            }
        }
        // Creates the entry even for a line such as "uses low" that names no other part, which the
        // last check needs. Further lines for the same part add to it.
        auto& used = layering.uses[w[1]];
        for (std::size_t i = 2; i < w.size(); ++i) {
            if (w[i] == "*")
                layering.usesEverything.insert(w[1]);
            else
                used.insert(w[i]);
        }
    }
    // Every part must have an entry, or uses.at in layeringFaults would throw.
    for (const std::string& part : parts) {
        if (!layering.uses.contains(part)) {
            error = "part " + part + " has no uses line";
            return false;
        }
    }
    return true;
}

std::string partOf(const Layering& layering, const std::string& path) {
    std::string best;
    std::size_t bestLength = 0;
    for (const auto& [prefix, part] : layering.partOfPath) {
        // The character after the prefix must be a slash: "high" holds "high/a.cpp" but not
        // "higher/c.h".
        const bool holds = path == prefix || (path.size() > prefix.size() &&
                                              path.compare(0, prefix.size(), prefix) == 0 &&
                                              path[prefix.size()] == '/');
        // The longest prefix wins whatever the map's order: for high/shared.h, a 13-character
        // entry beats "high" with 4.
        if (holds && prefix.size() > bestLength) {
            best = part;
            bestLength = prefix.size();
        }
    }
    return best;
}

std::vector<std::string> layeringFaults(const fs::path& root, const Layering& layering) {
    std::vector<std::string> faults;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& path = it->path();
        if (it->is_directory()) {
            const std::string name = path.filename().string();
            // Keeps the walk out of this folder while it goes on with the next. The root is not
            // tested here, as the iterator does not return it.
            if (name.starts_with(".") || fs::exists(path / "CMakeCache.txt"))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && isCppFile(path))
            files.push_back(path);
    }
    // The order of a directory walk is unspecified; sorting gives the faults a fixed one.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        // The generic form has forward slashes, which partOf compares with.
        const std::string relative = fs::relative(file, root).generic_string();
        const std::string part = partOf(layering, relative);
        if (part.empty()) {
            faults.push_back(relative + " belongs to no part of the layering");
            continue;
        }
        if (layering.usesEverything.contains(part))
            continue;
        const std::set<std::string>& used = layering.uses.at(part);
        std::ifstream in(file);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            const std::string included = quotedInclude(line);
            if (included.empty())
                continue;
            const std::string target = partOf(layering, included);
            // A name that belongs to no part gives an empty target, which matches neither test and
            // so is a fault.
            if (target == part || used.contains(target))
                continue;
            faults.push_back(relative + ":" + std::to_string(number) + ": includes " + included +
                             ", but " + part + " may not use " +
                             (target.empty() ? "a file of no part" : target));
        }
    }
    return faults;
}
