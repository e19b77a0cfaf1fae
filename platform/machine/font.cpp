// SPDX-License-Identifier: GPL-2.0-or-later
// The glyph file is mapped, not read: a glyph is found the first time it is drawn by a binary
// search over the file's lines, which a .hex file keeps in code point order, so a start touches
// the few pages of the glyphs on the screen and no more. A file out of that order (found as the
// search runs), or a code point the search does not find, has the file's line heads indexed once
// and looked up from then on. Of lines in a row for one code point the first wins; a file out of
// order that names a code point on lines apart gives one of them.
#include "platform/machine/font.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/machine/regular_file.h"
#include "platform/machine/sjis.h"

namespace {

constexpr std::size_t planeSize = 0x10000;
constexpr char32_t notLookedUp = 0xFFFFFFFF;

struct Font {
    void* mapping = nullptr;
    std::string copy;  // the file's bytes where it could not be mapped
    std::string_view data;
    // The index of every line head, made when the search cannot be trusted: where each line of
    // the first plane starts in data, plus one; 0 where the font has none.
    bool indexed = false;
    std::vector<uint32_t> planeLines;
    std::unordered_map<char32_t, uint32_t> otherLines;
    // Decoded glyphs, and code points known to have none; the map's nodes stay put, so pointers
    // handed out remain valid.
    std::unordered_map<char32_t, const Glyph*> lookedUp;
    std::unordered_map<char32_t, Glyph> decoded;
    // Code point of each Shift JIS character, keyed lead * 256 + trail (a single byte: the byte).
    std::vector<char32_t> sjisCodes = std::vector<char32_t>(planeSize, notLookedUp);

    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font() {
        if (mapping)
            ::munmap(mapping, data.size());
    }
};

std::unique_ptr<Font> font;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The code point of the line at pos ("XXXX:"), or nothing when the line is no glyph line.
bool lineCodePoint(std::string_view data, std::size_t pos, char32_t& code) {
    code = 0;
    std::size_t digits = 0;
    while (pos < data.size() && data[pos] != ':') {
        const int v = hexValue(data[pos]);
        if (v < 0 || ++digits > 6)
            return false;
        code = code * 16 + static_cast<char32_t>(v);
        ++pos;
    }
    return digits > 0 && pos < data.size();
}

// Where the line after the one holding pos starts (data.size() after the last).
std::size_t nextLine(std::string_view data, std::size_t pos) {
    const void* end = std::memchr(data.data() + pos, '\n', data.size() - pos);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - data.data()) + 1
               : data.size();
}

// Decodes the bitmap after the colon: 32 hex digits for 8 x 16, 64 for 16 x 16.
bool decodeLine(std::string_view data, std::size_t pos, Glyph& glyph) {
    pos = data.find(':', pos);
    if (pos == std::string_view::npos)
        return false;
    ++pos;
    std::size_t end = pos;
    while (end < data.size() && hexValue(data[end]) >= 0) ++end;
    const std::size_t digits = end - pos;
    if (digits != 32 && digits != 64)
        return false;
    glyph.width = digits == 32 ? 8 : 16;
    const std::size_t perRow = digits / 16;
    for (std::size_t row = 0; row < 16; ++row) {
        uint32_t bits = 0;
        for (std::size_t i = 0; i < perRow; ++i)
            bits = bits * 16 + static_cast<uint32_t>(hexValue(data[pos + row * perRow + i]));
        if (glyph.width == 8)
            bits <<= 8;
        glyph.rows[row] = static_cast<uint16_t>(bits);
    }
    return true;
}

void indexLines(Font& f) {
    f.indexed = true;
    f.planeLines.assign(planeSize, 0);
    const std::string_view data = f.data;
    for (std::size_t pos = 0; pos < data.size(); pos = nextLine(data, pos)) {
        char32_t code;
        if (!lineCodePoint(data, pos, code))
            continue;
        const auto line = static_cast<uint32_t>(pos + 1);
        if (code < planeSize) {
            if (f.planeLines[code] == 0)
                f.planeLines[code] = line;
        } else {
            f.otherLines.emplace(code, line);
        }
    }
}

// Where the line of a code point starts, by binary search over the lines between lo and hi (each
// the start of a line or the file's end). False when the search cannot say: a line that is no
// glyph line or out of order, or a code point it does not find.
bool searchLine(std::string_view data, char32_t code, std::size_t& found) {
    std::size_t lo = 0, hi = data.size();
    char32_t below = 0, above = 0x7FFFFFFF;  // the codes the lines between lo and hi lie within
    while (lo < hi) {
        std::size_t start = nextLine(data, lo + (hi - lo) / 2);
        if (start >= hi)
            start = lo;
        char32_t at;
        if (!lineCodePoint(data, start, at) || at < below || at > above)
            return false;
        if (at < code) {
            lo = nextLine(data, start);
            below = at;
        } else if (at > code) {
            hi = start;
            above = at;
        } else {
            // Lines of one code point lie together: the first of them wins.
            found = start;
            while (found > 0) {
                const void* end = ::memrchr(data.data(), '\n', found - 1);
                const std::size_t before =
                    end ? static_cast<std::size_t>(static_cast<const char*>(end) - data.data()) + 1
                        : 0;
                char32_t previous;
                if (!lineCodePoint(data, before, previous) || previous != code)
                    break;
                found = before;
            }
            return true;
        }
    }
    return false;
}

// The line of a code point, plus one, or 0 when the font has none.
uint32_t glyphLine(Font& f, char32_t code) {
    if (!f.indexed) {
        std::size_t start = 0;
        if (searchLine(f.data, code, start))
            return static_cast<uint32_t>(start + 1);
        indexLines(f);
    }
    if (code < planeSize)
        return f.planeLines[code];
    const auto it = f.otherLines.find(code);
    return it == f.otherLines.end() ? 0 : it->second;
}

}  // namespace

bool loadFont(const std::string& path, std::string& error) {
    // Only a regular file: a device or a FIFO would be read without end.
    const int fd = openRegularFile(path);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        error = "cannot open the glyph file " + path;
        return false;
    }
    auto loaded = std::make_unique<Font>();
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > 0) {
        void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping != MAP_FAILED) {
            loaded->mapping = mapping;
            loaded->data = std::string_view(static_cast<const char*>(mapping), size);
        }
    }
    ::close(fd);
    // A file system that maps no files: the file is read whole instead.
    if (size > 0 && !loaded->mapping) {
        if (!readRegularFile(path, loaded->copy)) {
            error = "cannot read the glyph file " + path;
            return false;
        }
        loaded->data = loaded->copy;
    }
    bool glyphs = false;
    for (std::size_t pos = 0; pos < loaded->data.size() && !glyphs;
         pos = nextLine(loaded->data, pos)) {
        char32_t code;
        glyphs = lineCodePoint(loaded->data, pos, code);
    }
    if (!glyphs) {
        error = "the glyph file " + path + " holds no glyphs";
        return false;
    }
    font = std::move(loaded);
    return true;
}

bool fontLoaded() {
    return font != nullptr;
}

const Glyph* glyphFor(char32_t codePoint) {
    if (!font)
        return nullptr;
    const auto cached = font->lookedUp.find(codePoint);
    if (cached != font->lookedUp.end())
        return cached->second;
    const uint32_t line = glyphLine(*font, codePoint);
    const Glyph* glyph = nullptr;
    if (Glyph decoded; line != 0 && decodeLine(font->data, line - 1, decoded))
        glyph = &font->decoded.emplace(codePoint, decoded).first->second;
    font->lookedUp.emplace(codePoint, glyph);
    return glyph;
}

const Glyph* glyphForSjis(uint8_t lead, uint8_t trail) {
    if (!font)
        return nullptr;
    const bool pair = isSjisLeadByte(lead);
    const std::size_t key = pair ? static_cast<std::size_t>(lead) << 8 | trail : lead;
    char32_t& code = font->sjisCodes[key];
    if (code == notLookedUp)
        code = pair ? sjisCodePoint(lead, trail) : sjisCodePoint(lead);
    if (code == 0)
        return nullptr;
    return glyphFor(code);
}
