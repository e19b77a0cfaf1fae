// SPDX-License-Identifier: GPL-2.0-or-later
// The glyph file is read whole and only indexed at load: glyphs are decoded the first time they
// are drawn, so start-up costs one pass over the file's line heads and no decoding.
#include "platform/machine/font.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/machine/regular_file.h"
#include "platform/machine/sjis.h"

namespace {

constexpr std::size_t planeSize = 0x10000;
constexpr char32_t notLookedUp = 0xFFFFFFFF;

struct Font {
    std::string data;
    // Where each line of the first plane starts in data, plus one; 0 where the font has none.
    std::vector<uint32_t> planeLines = std::vector<uint32_t>(planeSize, 0);
    std::unordered_map<char32_t, uint32_t> otherLines;
    // Decoded glyphs; the map's nodes stay put, so pointers handed out remain valid.
    std::unordered_map<char32_t, Glyph> decoded;
    // Code point of each Shift JIS character, keyed lead * 256 + trail (a single byte: the byte).
    std::vector<char32_t> sjisCodes = std::vector<char32_t>(planeSize, notLookedUp);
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
bool lineCodePoint(const std::string& data, std::size_t pos, char32_t& code) {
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

// Decodes the bitmap after the colon: 32 hex digits for 8 x 16, 64 for 16 x 16.
bool decodeLine(const std::string& data, std::size_t pos, Glyph& glyph) {
    pos = data.find(':', pos);
    if (pos == std::string::npos)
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

}  // namespace

bool loadFont(const std::string& path, std::string& error) {
    auto loaded = std::make_unique<Font>();
    // Only a regular file: a device or a FIFO would be read without end.
    if (!readRegularFile(path, loaded->data)) {
        error = "cannot open the glyph file " + path;
        return false;
    }
    const std::string& data = loaded->data;
    std::size_t glyphs = 0;
    for (std::size_t pos = 0; pos < data.size();) {
        char32_t code;
        if (lineCodePoint(data, pos, code)) {
            const auto line = static_cast<uint32_t>(pos + 1);
            if (code < planeSize) {
                if (loaded->planeLines[code] == 0)
                    loaded->planeLines[code] = line;
            } else {
                loaded->otherLines.emplace(code, line);
            }
            ++glyphs;
        }
        const std::size_t next = data.find('\n', pos);
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    if (glyphs == 0) {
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
    const auto cached = font->decoded.find(codePoint);
    if (cached != font->decoded.end())
        return &cached->second;
    uint32_t line = 0;
    if (codePoint < planeSize) {
        line = font->planeLines[codePoint];
    } else if (const auto it = font->otherLines.find(codePoint); it != font->otherLines.end()) {
        line = it->second;
    }
    if (line == 0)
        return nullptr;
    Glyph glyph;
    if (!decodeLine(font->data, line - 1, glyph))
        return nullptr;
    return &font->decoded.emplace(codePoint, glyph).first->second;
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
