// SPDX-License-Identifier: GPL-2.0-or-later
// The PNG and WAV dumps through libpng and libsndfile (the native build).
#include <png.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/common/dump_files.h"
#include "platform/host/common/wav_stream.h"
#include "platform/tone/tone_synthesis.h"

// Moves pictures to and from RGB PNG files through libpng's simplified API, and writes 16-bit mono
// sound to WAV files through libsndfile. Sound goes out either whole, in one call that opens and
// closes its own file, or piece by piece through a single stream held at file scope. That stream
// has to be open before samples are added or its header is refreshed, and opening a new one closes
// the one before.
bool writePng(const std::string& path, const ScreenImage& image, std::string& error) {
    error.clear();
    std::FILE* f = openDumpStream(path, error);
    if (f == nullptr)
        return false;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // libpng gets the pixels as raw bytes with a row stride of width * 3 (1920 for 640 pixels), so
    // padding in Rgb would shift the colours.
    static_assert(sizeof(Rgb) == 3);
    const bool written =
        png_image_write_to_stdio(&png, f, 0, image.pixels.data(), image.width * 3, nullptr) != 0;
    // The write's own reason: a full disk says so.
    const int writeError = std::ferror(f) != 0 ? errno : 0;
    // Closing flushes what stdio still buffers, so a write error may first show here.
    const bool closed = std::fclose(f) == 0;
    if (!written && writeError == 0) {
        error = path + ": " + png.message;
        return false;
    }
    if (!written || !closed) {
        // The errno saved before fclose wins, since closing may overwrite it; the current one
        // serves when only the close failed.
        error = path + ": cannot write: " + std::strerror(writeError != 0 ? writeError : errno);
        return false;
    }
    return true;
}

bool readPng(const std::string& path, ScreenImage& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = path + ": " + png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // With no background colour given below, libpng blends transparent pixels onto what the buffer
    // already holds, so this fill shows through them.
    image.pixels.assign(static_cast<std::size_t>(png.width) * png.height, Rgb{});
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), image.width * 3, nullptr)) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples, std::string& error) {
    SF_INFO info{};
    info.samplerate = toneSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        // A failed open leaves no handle to ask, so null fetches the library's last open error.
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    const auto count = static_cast<sf_count_t>(samples.size());
    const bool written = sf_write_short(f, samples.data(), count) == count;
    sf_close(f);
    if (!written) {
        error = path + ": cannot write the sound";
        return false;
    }
    return true;
}

namespace {
SNDFILE* wavStream = nullptr;
}  // namespace

bool openWavStream(int fd, std::string& error) {
    closeWavStream();
    SF_INFO info{};
    info.samplerate = toneSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    // SF_TRUE hands the descriptor over: sf_close closes it too.
    wavStream = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (wavStream == nullptr) {
        ::close(fd);
        error = sf_strerror(nullptr);
        return false;
    }
    // Written as a plain WAV file when it stays within a WAV file's 4 GB.
    sf_command(wavStream, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return true;
}

bool wavStreamOpen() {
    return wavStream != nullptr;
}

bool writeWavStream(std::span<const int16_t> samples, std::string& error) {
    const auto count = static_cast<sf_count_t>(samples.size());
    if (sf_write_short(wavStream, samples.data(), count) == count)
        return true;
    error = sf_strerror(wavStream);
    return false;
}

// Brings the header's sizes up to the samples written so far, so the file can be read before the
// stream is closed.
void updateWavStreamHeader() {
    sf_command(wavStream, SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

// Having no open stream counts as success, so openWavStream can call this unconditionally.
bool closeWavStream() {
    if (wavStream == nullptr)
        return true;
    const bool closed = sf_close(wavStream) == 0;
    // Cleared even when closing failed, because the handle is no longer valid after sf_close.
    wavStream = nullptr;
    return closed;
}
