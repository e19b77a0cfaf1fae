// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Scenario runs: the real program, headless, driven by a script, in a fresh temporary folder.
//
//   ScenarioOptions options;
//   options.env = {{"TONVERA_MACHINE", "fmr-hires"}};
//   ScenarioRun run = runScenario("click 22 220\nwait 100\nkey esc\nkey y\n", options);
//   EXPECT_EQ(run.exitCode, 0);
//   EXPECT_EQ(dumpLines(run, "final.txt")[0], "...");
//   std::vector<LoggedTone> tones = readToneLog(run);
//   expectMatchesGolden(run.dumpDir / "final.png", goldenFolder / "start.png");
//
// The run's folder (work/, dumps/, the script) is removed with the ScenarioRun unless
// TONVERA_KEEP_TEMP=1 is set. Goldens are rewritten from the actual pictures with
// TONVERA_UPDATE_GOLDENS=1; a mismatch writes NAME-actual.png beside the golden.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

struct ScenarioOptions {
    // Added to the environment (TONVERA_HOST, TONVERA_SCRIPT, TONVERA_DUMP and TONVERA_FONT, the
    // glyph subset of the tests, are set; other TONVERA_ settings of the calling environment are
    // dropped); these may override any of them.
    std::vector<std::pair<std::string, std::string>> env;
    // The working folder; empty: a fresh one. Files the program writes land here.
    std::filesystem::path workDir;
    int timeoutSeconds = 120;  // real time, after which the program is killed
};

struct ScenarioRun {
    int exitCode = -1;  // -1 when the program did not exit by itself
    std::string out;    // its standard output and error
    std::string err;
    TempFolder folder;           // the run's own temporary folder
    std::filesystem::path root;  // its path
    std::filesystem::path workDir;
    std::filesystem::path dumpDir;
};

// The real tonvera binary with a script.
ScenarioRun runScenario(std::string_view script, const ScenarioOptions& options = {});
// Any program that binds the headless host, the same way.
ScenarioRun runHeadlessProgram(const std::filesystem::path& binary, std::string_view script,
                               const ScenarioOptions& options = {});

// A dump file's bytes, and its lines without their newlines; empty when it is missing.
std::string readDumpFile(const ScenarioRun& run, std::string_view fileName);
std::vector<std::string> dumpLines(const ScenarioRun& run, std::string_view fileName);
std::string readWholeFile(const std::filesystem::path& path);

struct LoggedTone {
    double milliseconds = 0;
    bool on = false;
    int frequency = 0;
    friend bool operator==(const LoggedTone&, const LoggedTone&) = default;
};
// tones.log of the run; a line that does not read adds a test failure.
std::vector<LoggedTone> readToneLog(const ScenarioRun& run);
// The frequencies of the tones of tones.log that start, in order.
std::vector<int> startedFrequencies(const ScenarioRun& run);

// A raw file of signed 16-bit samples, as SDL's disk audio writes it.
std::vector<int16_t> rawSamples(const std::filesystem::path& path);
// The tones heard in a stream of samples: each run where the level reaches 40 % of the tone's
// height, from the sample where it first does to the one after it last does, with its crossings.
// The band-limited edges ring a little on either side; that ringing is no tone of its own.
struct HeardTone {
    std::size_t first = 0, count = 0;
    int crossings = 0;
};
std::vector<HeardTone> heardTones(const std::vector<int16_t>& samples);

// Compares two pictures pixel for pixel (adds a test failure naming the first difference).
void expectMatchesGolden(const std::filesystem::path& actualPng,
                         const std::filesystem::path& goldenPng);
