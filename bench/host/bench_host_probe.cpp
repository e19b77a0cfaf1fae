// SPDX-License-Identifier: GPL-2.0-or-later
// Measurements of the sdl host, one mode per run:
//   tones            50 tones of known lengths through toneOn, waitUnits and toneOff
//   analyse FILE     onsets and lengths of those tones in the device's raw 16-bit mono file
//   idle             an idle main loop until a key; prints the processor time it used
//   start            prints the time from entering main to the first presented frame
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/host/host.h"
#include "platform/host/sdl/sdl_audio.h"
#include "platform/machine/devices.h"
#include "platform/machine/machine.h"
#include "platform/tone/tone_synthesis.h"

namespace {

constexpr int toneCount = 50;
int16_t lengthOf(int i) {
    return static_cast<int16_t>(20 + 7 * i);
}  // ms
constexpr int16_t gap = 15;  // ms of silence after each

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

int analyse(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    // A tone is where the square is above half its height; the band-limited edges ring quietly
    // around each change and cross zero between the halves, so quiet stretches shorter than a
    // millisecond lie inside a tone.
    const long perMs = deviceSampleRate / 1000;
    std::vector<std::pair<long, long>> runs;  // first sample, count
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) <= toneAmplitude / 2)
            continue;
        const long at = static_cast<long>(i);
        if (runs.empty() || at - (runs.back().first + runs.back().second) >= perMs)
            runs.emplace_back(at, 0);
        runs.back().second = at - runs.back().first + 1;
    }
    if (runs.size() != toneCount) {
        std::printf("tone timeline: %zu tones found in %s, %d expected\n", runs.size(), path,
                    toneCount);
        return 1;
    }
    long worstOnset = 0, worstLength = 0, expectedOnset = 0;
    for (int i = 0; i < toneCount; ++i) {
        const long onset = runs[i].first - runs[0].first;
        const long length = runs[i].second;
        const long expectedLength = lengthOf(i) * perMs;
        worstOnset = std::max(worstOnset, std::labs(onset - expectedOnset * perMs));
        worstLength = std::max(worstLength, std::labs(length - expectedLength));
        expectedOnset += lengthOf(i) + gap;
    }
    const long lastDrift = (runs.back().first - runs[0].first) -
                           (expectedOnset - lengthOf(toneCount - 1) - gap) * perMs;
    std::printf(
        "tone timeline: %d tones over %.2f s, worst onset error %ld samples, worst length error "
        "%ld samples, "
        "drift at the last onset %ld samples (target: within 2)\n",
        toneCount, static_cast<double>(expectedOnset) / 1000, worstOnset, worstLength, lastDrift);
    return worstOnset <= 2 && worstLength <= 2 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const auto entered = std::chrono::steady_clock::now();
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "analyse" && argc > 2)
        return analyse(argv[2]);
    configureMachine(MachineModel::fmr);
    if (const int status = startSdlHost(); status != 0)
        return status;
    if (mode == "start") {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - entered);
        std::printf("start to first frame (window, renderer, font): %.1f ms (target: under 100)\n",
                    static_cast<double>(us.count()) / 1000);
        endProgram(0);
    }
    if (mode == "tones") {
        waitUnits(50);
        for (int i = 0; i < toneCount; ++i) {
            toneOn(static_cast<uint16_t>(400 + 10 * i));
            waitUnits(lengthOf(i));
            toneOff();
            waitUnits(gap);
        }
        endProgram(0);
    }
    if (mode == "idle") {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            // A main-loop pass: the mouse, then the keyboard.
            keyAvailable();
            if (keyAvailable() && readKeyNoWait() == 'q')
                break;
        }
        rusage use{};
        getrusage(RUSAGE_SELF, &use);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double cpu = seconds(use.ru_utime) + seconds(use.ru_stime) -
                           seconds(before.ru_utime) - seconds(before.ru_stime);
        std::printf(
            "idle main loop: %.2f s of processor time in %.1f s, %.2f %% of a core (target: under "
            "1)\n",
            cpu, wall, 100 * cpu / wall);
        endProgram(0);
    }
    std::fprintf(stderr, "usage: bench_host_probe tones | analyse FILE | idle | start\n");
    return 2;
}
