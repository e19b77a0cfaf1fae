// SPDX-License-Identifier: GPL-2.0-or-later
// The PNG and WAV dumps without libpng and libsndfile (the web build). audio.wav is the file
// libsndfile writes natively, byte for byte; the PNG holds the same pixels, in stored
// (uncompressed) blocks, since the build has no zlib either.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/common/dump_files.h"
#include "platform/host/common/wav_stream.h"
#include "platform/tone/tone_synthesis.h"

namespace {

// Builds PNG and WAV files out of bytes gathered in strings, with helpers that fix the byte order:
// PNG's numbers go out high byte first, WAV's low byte first. A picture is put together whole in
// memory and handed over in one call. Sound is a stream whose file and sample count are shared by
// the functions below: opening writes a header for zero samples, each write appends and raises the
// count, and an update or the close rewrites the header from it. One stream is open at a time.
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

// The table is filled on the first call, one entry per byte value, so that the data is then taken
// a byte at a time.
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

// The length counts the data alone, while the checksum covers the type as well.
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
    // A stored block's length has 16 bits, so 70000 bytes go out as 65535 with flag 0, then 4465
    // with flag 1. Testing at the end gives an empty picture its one last block too.
    do {
        const std::size_t n = std::min(blockLimit, raw.size() - at);
        zlib += static_cast<char>(at + n == raw.size() ? 1 : 0);  // the last block says so
        put16le(zlib, static_cast<uint16_t>(n));
        // The length again with its bits inverted, which a stored block requires.
        put16le(zlib, static_cast<uint16_t>(~n & 0xFFFF));
        zlib.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    // Adler-32 over the unpacked bytes, which ends the zlib stream. The cast below keeps a byte of
    // 255 from counting as -1 where char is signed.
    uint32_t a = 1, b = 0;
    for (char c : raw) {
        a = (a + static_cast<uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    put32be(zlib, b << 16 | a);

    std::string header;
    put32be(header, static_cast<uint32_t>(image.width));
    put32be(header, static_cast<uint32_t>(image.height));
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", "");
    return writeTextFile(path, png, error);
}

namespace {

struct WavStream {
    std::FILE* file = nullptr;
    uint64_t samples = 0;
};
WavStream wav;

// libsndfile's header for 16-bit mono PCM in an RF64 file that stays a WAV file: the JUNK chunk
// keeps room for RF64's sizes, the format is WAVE_FORMAT_EXTENSIBLE with the centre speaker, and
// a fact chunk counts the samples.
std::string wavHeader(uint64_t samples) {
    const auto dataBytes = static_cast<uint32_t>(samples * 2);
    std::string h = "RIFF";
    // The header is 112 bytes long and the RIFF size leaves out its own first 8: 100 samples give
    // 200 data bytes and a size of 304.
    put32le(h, 104 + dataBytes);
    h += "WAVEJUNK";
    put32le(h, 24);
    h.append(24, '\0');
    h += "fmt ";
    put32le(h, 40);
    put16le(h, 0xFFFE);
    put16le(h, 1);
    put32le(h, toneSampleRate);
    put32le(h, toneSampleRate * 2);
    put16le(h, 2);
    put16le(h, 16);
    put16le(h, 22);
    put16le(h, 16);
    put32le(h, 4);
    h += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
    h += "fact";
    put32le(h, 4);
    put32le(h, static_cast<uint32_t>(samples));
    h += "data";
    put32le(h, dataBytes);
    return h;
}

// The header's length never changes, so it can be rewritten over itself without touching the
// samples.
bool writeHeader() {
    const long at = std::ftell(wav.file);
    const std::string h = wavHeader(wav.samples);
    const bool written = std::fseek(wav.file, 0, SEEK_SET) == 0 &&
                         std::fwrite(h.data(), 1, h.size(), wav.file) == h.size();
    // Back to the end of the samples for the next write. In a new file the position was 0, and it
    // stays just behind the header.
    if (at > 0)
        std::fseek(wav.file, at, SEEK_SET);
    return written && std::fflush(wav.file) == 0;
}

}  // namespace

// Takes over the descriptor: it is closed on failure as well. A stream still open is finished
// first.
bool openWavStream(int fd, std::string& error) {
    closeWavStream();
    wav = WavStream{};
    wav.file = ::fdopen(fd, "wb");
    if (wav.file == nullptr) {
        // Read before the close, which may change errno.
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!writeHeader()) {
        error = std::strerror(errno);
        std::fclose(wav.file);
        wav.file = nullptr;
        return false;
    }
    return true;
}

bool wavStreamOpen() {
    return wav.file != nullptr;
}

// Needs an open stream. The header on disk keeps its old sizes until the next update or close.
bool writeWavStream(std::span<const int16_t> samples, std::string& error) {
    std::string bytes;
    bytes.reserve(samples.size() * 2);
    for (int16_t v : samples) put16le(bytes, static_cast<uint16_t>(v));
    if (std::fwrite(bytes.data(), 1, bytes.size(), wav.file) != bytes.size()) {
        error = std::strerror(errno);
        return false;
    }
    wav.samples += samples.size();
    return true;
}

void updateWavStreamHeader() {
    writeHeader();
}

// Closing again does no harm and gives true. The file is closed even when its header could not be
// written.
bool closeWavStream() {
    if (wav.file == nullptr)
        return true;
    const bool written = writeHeader();
    const bool closed = std::fclose(wav.file) == 0;
    wav.file = nullptr;
    return written && closed;
}
