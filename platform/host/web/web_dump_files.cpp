// The PNG and WAV dumps without libpng and libsndfile (the web build). The WAV file is the one
// libsndfile writes, byte for byte; the PNG holds the same pixels, in stored (uncompressed)
// blocks, since the build has no zlib either.
#include <algorithm>
#include <array>

#include "platform/host/common/dump_files.h"
#include "platform/host/common/tone_synthesis.h"

namespace {

void put32be(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}
void put32le(std::string& out, uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8) out += static_cast<char>(v >> shift & 0xFF);
}
void put16le(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

uint32_t crc32(std::string_view bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (char b : bytes) c = table[(c ^ static_cast<uint8_t>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putChunk(std::string& out, std::string_view type, std::string_view data) {
    put32be(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    out += body;
    put32be(out, crc32(body));
}

}  // namespace

bool writePng(const std::string& path, const ScreenImage& image, std::string& error) {
    std::string raw;  // filter byte 0, then the row's RGB
    for (int y = 0; y < image.height; ++y) {
        raw += '\0';
        const Rgb* row = &image.pixels[static_cast<std::size_t>(y) * image.width];
        for (int x = 0; x < image.width; ++x) {
            raw += static_cast<char>(row[x].r);
            raw += static_cast<char>(row[x].g);
            raw += static_cast<char>(row[x].b);
        }
    }
    std::string zlib = "\x78\x01";
    constexpr std::size_t blockLimit = 65535;
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(blockLimit, raw.size() - at);
        zlib += static_cast<char>(at + n == raw.size() ? 1 : 0);  // the last block says so
        put16le(zlib, static_cast<uint16_t>(n));
        put16le(zlib, static_cast<uint16_t>(~n & 0xFFFF));
        zlib.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (char c : raw) {
        a = (a + static_cast<uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    put32be(zlib, b << 16 | a);

    std::string header;
    put32be(header, static_cast<uint32_t>(image.width));
    put32be(header, static_cast<uint32_t>(image.height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", "");
    return writeTextFile(path, png, error);
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples, std::string& error) {
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string wav = "RIFF";
    put32le(wav, 36 + dataBytes);
    wav += "WAVEfmt ";
    put32le(wav, 16);
    put16le(wav, 1);  // PCM
    put16le(wav, 1);  // mono
    put32le(wav, toneSampleRate);
    put32le(wav, toneSampleRate * 2);
    put16le(wav, 2);
    put16le(wav, 16);
    wav += "data";
    put32le(wav, dataBytes);
    for (int16_t s : samples) put16le(wav, static_cast<uint16_t>(s));
    return writeTextFile(path, wav, error);
}
