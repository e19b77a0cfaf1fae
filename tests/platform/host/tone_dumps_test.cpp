// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host/common/tone_dumps.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

// Streams one list of tone changes through the dump functions and checks that the two files hold
// what toneLogText and renderTones give for the same list in one go. The test opens both files,
// hands over the changes one at a time, flushes once on the way and closes with the end time. The
// helpers read the files back from disk, the WAV as 16-bit samples with its rate and the log byte
// for byte.
std::vector<int16_t> wavSamples(const std::filesystem::path& path, int& rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return {};
    rate = info.samplerate;
    std::vector<int16_t> samples(static_cast<std::size_t>(info.frames));
    // The buffer has one item per frame, which is the whole of a mono file. Cutting it to the
    // count read keeps unread zeros out of the comparison.
    samples.resize(static_cast<std::size_t>(
        sf_read_short(f, samples.data(), static_cast<sf_count_t>(samples.size()))));
    sf_close(f);
    return samples;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ToneDumps, StreamedAsTheRunGoesTheyHoldWhatTheWholeRunGives) {
    const TempFolder folder("tone-dumps");
    const std::filesystem::path& dir = folder.path();
    const std::string log = (dir / "tones.log").string();
    const std::string wav = (dir / "audio.wav").string();
    // Tones one after the other, a change within the ringing of the one before, changes at the
    // same moment, and hundreds of changes within the ringing of one edge.
    std::vector<ToneChange> tones = {{500, true, 440},      {100500, false, 440},
                                     {100600, true, 1000},  {100600, true, 2000},
                                     {300000, false, 2000}, {300000, true, 0}};
    // One change per step from 400000 to 400299, on for even i and off for odd, so the last, i =
    // 299, is off.
    for (uint64_t i = 0; i < 300; ++i) tones.push_back({400000 + i, i % 2 == 0, 3000});
    tones.push_back({500000, false, 3000});
    const uint64_t end = 700000;

    std::string error;
    ASSERT_TRUE(openToneDumps(log, wav, error)) << error;
    for (std::size_t i = 0; i < tones.size(); ++i) {
        dumpToneChange(tones[i]);
        if (i == 2) {
            // A snapshot in the middle: both files whole up to now.
            ASSERT_TRUE(flushToneDumps(error)) << error;
            // Three changes are in by now. The fourth has the same time as the third, 100600, so
            // the flush falls between two changes of one moment.
            EXPECT_EQ(fileText(log), toneLogText({tones.begin(), tones.begin() + 3}));
            int rate = 0;
            EXPECT_FALSE(wavSamples(wav, rate).empty());
        }
    }
    ASSERT_TRUE(closeToneDumps(end, error)) << error;
    EXPECT_EQ(fileText(log), toneLogText(tones));
    int rate = 0;
    const std::vector<int16_t> samples = wavSamples(wav, rate);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(samples, renderTones(tones, end));
}

}  // namespace
