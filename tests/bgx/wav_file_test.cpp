// SPDX-License-Identifier: GPL-2.0-or-later
// bgx's WAV and RF64 headers against those libsndfile writes for the same samples.
#include "bgx/wav_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Writes the given count of silent mono 16-bit samples through libsndfile into an in-memory file
// and returns all its bytes, header and data.
std::string libsndfileFile(uint64_t samples, int rate, int format) {
    const int fd = ::memfd_create("wav", 0);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format | SF_FORMAT_PCM_16;
    // SF_FALSE leaves the descriptor open after sf_close, so the finished file can still be read
    // through it.
    SNDFILE* sound = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    EXPECT_NE(sound, nullptr);
    const std::vector<int16_t> silence(samples, 0);
    sf_write_short(sound, silence.data(), static_cast<sf_count_t>(samples));
    // Closing completes the header's sizes, so it comes before the read.
    sf_close(sound);
    std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return bytes;
}

TEST(BgxWavFile, HeadersAreLibsndfiles) {
    for (const int rate : {44100, 22050, 8000, 96000}) {
        for (const uint64_t samples : {0, 1, 999, 44100}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(samples) + " samples");
            const std::string wav = libsndfileFile(samples, rate, SF_FORMAT_WAV);
            const std::string plain = plainWavHeader(samples, rate);
            // Two bytes a sample and nothing after them: 999 samples add 1998 bytes to the header.
            EXPECT_EQ(wav.size(), plain.size() + 2 * samples);
            EXPECT_EQ(wav.substr(0, plain.size()), plain);
            EXPECT_EQ(wavFileHeader(samples, rate), plain);
            // The short RF64 file is compared with rf64Header directly, since wavFileHeader gives
            // the plain header at these lengths.
            const std::string rf64 = libsndfileFile(samples, rate, SF_FORMAT_RF64);
            const std::string header = rf64Header(samples, rate);
            EXPECT_EQ(rf64.size(), header.size() + 2 * samples);
            EXPECT_EQ(rf64.substr(0, header.size()), header);
        }
    }
}

TEST(BgxWavFile, RF64FromFourGigabytesOn) {
    // libsndfile's limit for a plain WAV file.
    const uint64_t lastPlain = 0xFFFF0000u / 2 - 1;
    // lastPlain is 2147450879 samples, 4294901758 data bytes; one more sample makes 0xFFFF0000
    // bytes and needs RF64.
    EXPECT_FALSE(wavNeedsRf64(lastPlain));
    EXPECT_TRUE(wavNeedsRf64(lastPlain + 1));
    EXPECT_EQ(wavFileHeader(lastPlain + 1, 44100), rf64Header(lastPlain + 1, 44100));
    EXPECT_EQ(wavFileHeader(lastPlain, 44100), plainWavHeader(lastPlain, 44100));
}

}  // namespace
