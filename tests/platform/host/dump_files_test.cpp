// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>

#include "platform/console/console.h"
#include "platform/host/common/dump_files.h"
#include "platform/tone/tone_synthesis.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_host.h"

namespace {

// Checks the text-screen dumps, the tone log and rendered sound, and the PNG and WAV writers
// against hand-worked values. The screen test writes cells through the console, takes all three
// dumps and picks lines out with this helper. It counts rows from 1 and drops the newline; the
// dump must hold at least n lines, since a failed find wraps round to position 0. The tone tests
// work on values in memory, the last one on real files in a temporary folder.
std::string row(const std::string& dump, int n) {
    std::size_t pos = 0;
    for (int i = 1; i < n; ++i) pos = dump.find('\n', pos) + 1;
    return dump.substr(pos, dump.find('\n', pos) - pos);
}

TEST(TextDumps, ShowTheTextScreenRowByRow) {
    installTestHost();
    // The string fills nine cells: two kanji of two cells each, a space, two half-width kana and
    // two spaces. Hence nine 4s in the colour row, while the text row loses its trailing blanks.
    writeAt(3, 2, 4, toSjis("音符 ｶﾅ  "));
    writeAt(79, 25, 16, "Z");
    fillAttributes(1, 1, 7, 7, 2);  // 25 = underline + reverse + bright
    fillAttributes(3, 1, 7, 2, 1);
    const std::string text = textScreenDump();
    const std::string colours = colourDump();
    const std::string attrs = attributeDump();
    for (const std::string* dump : {&text, &colours, &attrs})
        EXPECT_EQ(std::count(dump->begin(), dump->end(), '\n'), 25);
    EXPECT_EQ(row(text, 1), "");
    EXPECT_EQ(row(text, 2), "  音符 ｶﾅ");
    EXPECT_EQ(row(text, 25), std::string(78, ' ') + "Z");
    EXPECT_EQ(row(colours, 2), "77" + std::string(9, '4') + std::string(69, '7'));
    EXPECT_EQ(row(colours, 25), std::string(78, '7') + "67");
    // Values above 9 continue with letters, a being 10, so 25 shows as p.
    EXPECT_EQ(row(attrs, 1), "pp8" + std::string(77, '0'));
    EXPECT_EQ(row(attrs, 2), std::string(80, '0'));
    EXPECT_EQ(row(attrs, 25), std::string(78, '0') + "80");
}

TEST(ToneLog, TimesInMillisecondsWithUpToThreeDecimals) {
    const std::pair<uint64_t, std::string_view> times[] = {
        {0, "0"},       {1000, "1"},     {1500, "1.5"},
        {1230, "1.23"}, {1001, "1.001"}, {123456789, "123456.789"}};
    for (const auto& [us, text] : times) EXPECT_EQ(formatMilliseconds(us), text);
    // An "off" line carries no frequency, whereas a tone of 0 Hz is still logged as "on 0".
    EXPECT_EQ(toneLogText({{500, true, 440}, {100500, false, 440}, {200000, true, 0}}),
              "0.5 on 440\n100.5 off\n200 on 0\n");
}

TEST(ToneDump, IsTheToneGeneratorsSoundOfTheLoggedChanges) {
    // 1000 Hz from 10 ms to 110 ms, then 500 Hz until 210 ms, then silence; and a tone of 0 Hz.
    const auto samples = renderTones(
        {{10000, true, 1000}, {110000, true, 500}, {210000, false, 500}, {250000, true, 0}},
        300000);
    // 300 ms at 44100 samples a second is 13230; likewise the change at 10 ms falls on sample 441
    // and the one at 110 ms on 4851.
    ASSERT_EQ(samples.size(), 13230u);
    ToneSynth synth;
    startToneSynth(synth);
    for (const ToneChangeAt change :
         {ToneChangeAt{441, true, 1000}, {4851, true, 500}, {9261, false, 500}, {11025, true, 0}})
        scheduleToneChange(synth, change);
    std::vector<int16_t> direct(samples.size());
    renderTone(synth, direct);
    EXPECT_EQ(samples, direct);
    EXPECT_TRUE(
        std::all_of(samples.begin(), samples.begin() + 442, [](int16_t s) { return s == 0; }));
    EXPECT_GT(*std::max_element(samples.begin() + 442, samples.begin() + 446), toneAmplitude / 2);
    // The tail after the "off" at 9261 may ring for toneRingSamples; the later 0 Hz tone must add
    // nothing.
    EXPECT_TRUE(std::all_of(samples.begin() + 9261 + toneRingSamples, samples.end(),
                            [](int16_t s) { return s == 0; }));
}

TEST(DumpFiles, PngAndWavReadBackAsWritten) {
    const TempFolder folder("dump-files");
    const std::filesystem::path& dir = folder.path();
    ScreenImage image;
    image.width = 3;
    image.height = 2;
    image.pixels = {{1, 2, 3}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}, {200, 100, 50}};
    std::string error;
    ASSERT_TRUE(writePng((dir / "a.png").string(), image, error)) << error;
    ScreenImage back;
    ASSERT_TRUE(readPng((dir / "a.png").string(), back, error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, image.pixels);

    const std::vector<int16_t> samples = renderTones({{0, true, 441}}, 20000);
    ASSERT_TRUE(writeWav((dir / "a.wav").string(), samples, error)) << error;
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / "a.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 1);
    // Ten spare samples let the read count show that the file holds no more than was written.
    std::vector<int16_t> read(samples.size() + 10);
    EXPECT_EQ(sf_read_short(f, read.data(), static_cast<sf_count_t>(read.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    read.resize(samples.size());
    EXPECT_EQ(read, samples);

    EXPECT_FALSE(writePng((dir / "missing" / "b.png").string(), image, error));
    EXPECT_NE(error.find("missing/b.png"), std::string::npos);
}

}  // namespace
