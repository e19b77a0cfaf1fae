// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/host/common/dump_files.h"
#include "tests/support/scenario.h"
#include "tests/support/temp_folder.h"

namespace {

// Runs the probe program under the headless host with scripted input, then judges the run by its
// exit code, its output and the dump files it leaves. Script waits set the virtual time of the
// events, so tones and rows can be predicted to the millisecond. Most tests go through this
// helper, which replaces any timeout in the options with 60 seconds. The memory test starts the
// process itself, because it needs the resource usage of that one child. A script normally
// finishes with "key q", without which the probe keeps waiting for input.
ScenarioRun probe(std::string_view script, ScenarioOptions options = {}) {
    options.timeoutSeconds = 60;
    return runHeadlessProgram(HOST_PROBE, script, options);
}

// The snapshot comes 30 ms after "key t", while that key's 100 ms tone is under way. Later the
// backspace removes the last typed letter before Enter, so "ドレミ do" is taken as "ドレミ d".
constexpr std::string_view session =
    "mouse 100 120\n"
    "click 30 40 25\n"
    "key t\n"
    "wait 30\n"
    "snapshot middle\n"
    "wait 200\n"
    "key s\n"
    "type ドレミ do\n"
    "key bs enter\n"
    "wait 50\n"
    "key q\n";

TEST(HeadlessRun, SameScriptGivesTheSameDumps) {
    const ScenarioRun first = probe(session);
    const ScenarioRun second = probe(session);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(second.exitCode, 0) << second.err;
    for (const char* file :
         {"middle.png", "middle.txt", "middle.colour", "middle.attr", "final.png", "final.txt",
          "final.colour", "final.attr", "tones.log", "audio.wav"}) {
        const std::string bytes = readDumpFile(first, file);
        // Two empty reads would compare equal, so each dump must hold something before its bytes
        // count as a match.
        EXPECT_FALSE(bytes.empty()) << file;
        EXPECT_EQ(bytes, readDumpFile(second, file)) << file;
    }
    EXPECT_EQ(first.out, second.out);
    // Index 5 is screen row 6, where the probe writes back the line it read.
    EXPECT_EQ(dumpLines(first, "final.txt")[5], "ドレミ d");
    EXPECT_NE(readDumpFile(first, "middle.png"), readDumpFile(first, "final.png"));
}

TEST(HeadlessRun, ProgramEndPrintsTheRowsLeftOnTheScreen) {
    const ScenarioRun run = probe("key q\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string expected;
    for (const std::string& line : dumpLines(run, "final.txt"))
        if (!line.empty())
            expected += line + "\n";
    EXPECT_EQ(run.out, expected);
    // The comparison above would also hold if both sides were empty; the probe's first row rules
    // that out.
    EXPECT_EQ(run.out.substr(0, 12), "Probe ready\n");
}

TEST(HeadlessRun, WaitsAndPollsAdvanceTheVirtualClock) {
    // Waits add up from event to event, regardless of how long the probe is busy: the first t
    // falls at 100 ms, the second at 400 and q at 600. Each t gives one "on" and one "off", four
    // log entries in all.
    const ScenarioRun run = probe("wait 100\nkey t\nwait 300\nkey t\nwait 200\nkey q\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<LoggedTone> tones = readToneLog(run);
    ASSERT_EQ(tones.size(), 4u);
    // A key is taken within a loop pass or two of its time; the tone lasts 100 waits of 1 ms.
    EXPECT_GE(tones[0].milliseconds, 100);
    EXPECT_LE(tones[0].milliseconds, 101);
    EXPECT_EQ(tones[1].milliseconds - tones[0].milliseconds, 100);
    EXPECT_GE(tones[2].milliseconds, 400);
    EXPECT_LE(tones[2].milliseconds, 401);
    EXPECT_EQ(tones[3].milliseconds - tones[2].milliseconds, 100);
    EXPECT_TRUE(tones[0].on && !tones[1].on && tones[0].frequency == 1000);
}

TEST(HeadlessRun, EventsFallInsideALongWait) {
    struct Case {
        std::string_view releaseAfter;
        std::string_view row3;
    };
    // The w key starts a single 500 ms wait, after which the probe looks at the button. A release
    // at 100 ms falls inside that wait and must already be seen; one at 600 ms comes too late, so
    // the button still reads as held.
    for (const Case& c : {Case{"wait 100", "released"}, Case{"wait 600", "held"}}) {
        const ScenarioRun run = probe("down left\nkey w\n" + std::string(c.releaseAfter) +
                                      "\nup left\nwait 1000\nkey q\n");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(dumpLines(run, "final.txt")[2], c.row3) << c.releaseAfter;
    }
}

TEST(HeadlessRun, LineInputJumpsToTheNextEvent) {
    // The s key puts the probe into its line read at once, and nothing arrives until 5000 ms. Once
    // Enter completes the line, the probe sounds a 1 ms tone, which marks the virtual time at
    // which the read returned.
    const ScenarioRun run = probe("key s\nwait 5000\ntype abc\nkey enter\nwait 10\nkey q\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dumpLines(run, "final.txt")[5], "abc");
    const std::vector<LoggedTone> tones = readToneLog(run);
    ASSERT_EQ(tones.size(), 2u);
    // The typed keys arrive at 5000 ms and the line is taken without a poll in between.
    EXPECT_EQ(tones[0], (LoggedTone{5000, true, 1000}));
    // The log gives no frequency for an "off", so the entry reads back with 0.
    EXPECT_EQ(tones[1], (LoggedTone{5001, false, 0}));
}

TEST(HeadlessRun, WaitingOnAfterTheScriptEndsWithCode3) {
    // The main loop polling, and a line input waiting for a key.
    for (std::string_view script : {"wait 20\nkey t\n", "key s\ntype ab\n"}) {
        const ScenarioRun run = probe(script);
        EXPECT_EQ(run.exitCode, 3) << script;
        EXPECT_FALSE(readDumpFile(run, "final.png").empty()) << script;
        EXPECT_EQ(run.out.substr(0, 12), "Probe ready\n") << script;
    }
    // The last event falls at 20 ms, and 60 s more make 60.02 s. The tolerance also takes in the
    // file header, which is counted here as if it were sound.
    const ScenarioRun run = probe("wait 20\nkey t\n");
    const std::string wav = readDumpFile(run, "audio.wav");
    // About 60.1 s of sound at 2 bytes a sample: the run ends 60 s after its last event.
    EXPECT_NEAR(static_cast<double>(wav.size()) / 2 / 44100, 60.02, 0.05);
}

TEST(HeadlessRun, MalformedScriptStopsBeforeTheProgramStarts) {
    const ScenarioRun run = probe("key q\njump 3\n");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, (run.root / "script.txt").string() + ":2: unknown event \"jump\"\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(run.dumpDir / "final.txt"));
}

TEST(HeadlessRun, MissingFontIsReportedAndTheRunGoesOn) {
    ScenarioOptions options;
    options.env = {{"TONVERA_FONT", "/nonexistent/font.hex"}};
    const ScenarioRun run = probe("key q\n", options);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.err.find("/nonexistent/font.hex"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("unifont"), std::string::npos) << run.err;
    // The text dump holds characters, not glyph pictures, so it stays complete without the font.
    EXPECT_EQ(dumpLines(run, "final.txt")[0], "Probe ready");
}

TEST(HeadlessRun, OnlyRegularFilesAreReadAsScriptOrFont) {
    const TempFolder folder("regular");
    const std::filesystem::path& root = folder.path();
    std::filesystem::create_directories(root / "folder");
    const std::string fifo = (root / "fifo").string();
    // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang
    // until the timeout.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A script that never ends, blocks or reads as empty stops the run before it starts.
    for (const std::string& script : {std::string("/dev/zero"), fifo, (root / "folder").string()}) {
        ScenarioOptions options;
        options.env = {{"TONVERA_SCRIPT", script}};
        const ScenarioRun run = probe("", options);
        EXPECT_EQ(run.exitCode, 2) << script;
        EXPECT_EQ(run.err, script + ": cannot open the script\n");
        EXPECT_EQ(run.out, "");
    }
    // A font that is no file is reported as a missing one, and the run goes on.
    for (const std::string& font : {std::string("/dev/zero"), fifo}) {
        ScenarioOptions options;
        options.env = {{"TONVERA_FONT", font}};
        const ScenarioRun run = probe("key q\n", options);
        EXPECT_EQ(run.exitCode, 0) << font;
        EXPECT_NE(run.err.find("cannot open the glyph file " + font), std::string::npos) << run.err;
    }
}

TEST(HeadlessRun, DumpsAreNeverWrittenThroughALink) {
    const TempFolder folder("dump-links");
    const std::filesystem::path& root = folder.path();
    const std::filesystem::path dumps = root / "dumps";
    std::filesystem::create_directories(dumps);
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the links are made and the probe runs.
    std::ofstream(root / "mine", std::ios::binary) << "mine";
    std::filesystem::create_symlink(root / "mine", dumps / "final.txt");
    std::filesystem::create_hard_link(root / "mine", dumps / "tones.log");
    ScenarioOptions options;
    // The dumps go to the folder prepared above, so the checks below read from there and not from
    // the run's own dump folder.
    options.env = {{"TONVERA_DUMP", dumps.string()}};
    const ScenarioRun run = probe("key t\nwait 200\nkey q\n", options);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(readWholeFile(root / "mine"), "mine");
    EXPECT_NE(run.err.find((dumps / "final.txt").string()), std::string::npos) << run.err;
    // A hard link looks like an ordinary file by its type, so it has a message of its own.
    EXPECT_NE(run.err.find((dumps / "tones.log").string() + ": another name of a file"),
              std::string::npos)
        << run.err;
    // The other dumps are written all the same.
    EXPECT_FALSE(readWholeFile(dumps / "final.colour").empty());
    EXPECT_FALSE(readWholeFile(dumps / "audio.wav").empty());
}

// How many times the text holds the part.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Moving on by one character also counts overlapping matches: "aa" is found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(HeadlessRun, EveryDumpThatFailsIsNamedOnceAndTheEndListsThem) {
    // The file-size limit as a disk that fills: the colour and attribute dumps (2025 bytes), the
    // pictures and the sound outgrow it, the text and the tone log stay within it. The limit is
    // the test's own for the moment of the run, which inherits it and the ignored signal.
    const rlimit limit{2000, RLIM_INFINITY};
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default this signal would kill the process that outgrows the limit. When it is ignored,
    // the write fails with an error instead, and an ignored signal stays ignored across exec.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Snapshot "one" is taken twice, so its dumps fail twice under the same names, yet each may be
    // named only once. No assertion stands between setting the limit and restoring it, as an early
    // return would leave the limit on the later tests.
    const ScenarioRun run = probe(
        "key t\nwait 200\nsnapshot one\nkey t\nwait 200\nsnapshot one\nkey t\n"
        "wait 200\nsnapshot two\nkey q\n");
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto dump = [&](const std::string& file) { return (run.dumpDir / file).string(); };
    const std::vector<std::string> failing = {
        dump("one.png"),      dump("one.colour"), dump("one.attr"), dump("audio.wav"),
        dump("two.png"),      dump("two.colour"), dump("two.attr"), dump("final.png"),
        dump("final.colour"), dump("final.attr")};
    const std::string end = "tonvera: these dumps are missing or incomplete: ";
    const std::size_t endAt = run.err.find(end);
    ASSERT_NE(endAt, std::string::npos) << run.err;
    // The closing list repeats the paths, so the text is split there and each half counted by
    // itself.
    const std::string failures = run.err.substr(0, endAt);
    const std::string listed = run.err.substr(endAt);
    for (const std::string& path : failing) {
        EXPECT_EQ(occurrences(failures, path + ":"), 1u) << path << "\n" << run.err;
        EXPECT_EQ(occurrences(listed, path), 1u) << path << "\n" << run.err;
    }
    // The sound has its own message: where it was cut, and why.
    EXPECT_NE(failures.find(dump("audio.wav") + ": the sound is cut short at "), std::string::npos)
        << run.err;
    EXPECT_NE(failures.find("File too large"), std::string::npos) << run.err;
    for (const std::string file : {"one.txt", "two.txt", "tones.log"})
        EXPECT_EQ(run.err.find(dump(file)), std::string::npos) << file << "\n" << run.err;
}

// The peak resident memory of one headless run of the probe with dumps, in kilobytes; the
// audio.wav it wrote, in bytes.
std::pair<long, std::uintmax_t> peakOfRun(const std::filesystem::path& root,
                                          const std::string& script) {
    std::filesystem::create_directories(root);
    std::ofstream(root / "script.txt") << script;
    // Forking here lets wait4 report the usage of exactly this child. The alarm survives exec, so
    // a hung probe is killed after 120 s and counts as a failed run.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TONVERA_HOST", "headless", 1);
        ::setenv("TONVERA_SCRIPT", (root / "script.txt").c_str(), 1);
        ::setenv("TONVERA_DUMP", (root / "dumps").c_str(), 1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::alarm(120);
        ::execl(HOST_PROBE, HOST_PROBE, nullptr);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // The order matters: status is read only once wait4 has returned this child. A failed fork, a
    // death by signal or a nonzero exit code, 127 for a failed exec included, gives a peak of -1.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {-1, 0};
    // With an error code, file_size does not throw on a missing file but returns the largest
    // value, which the caller's size check rejects.
    std::error_code ec;
    return {usage.ru_maxrss, std::filesystem::file_size(root / "dumps" / "audio.wav", ec)};
}

TEST(HeadlessRun, MemoryStaysFlatInTheLengthOfTheRun) {
    const TempFolder folder("long-run");
    const std::filesystem::path& root = folder.path();
    // A tone held for one minute, and for ten: the sound alone is 5 MB and 53 MB of samples.
    const auto [shortPeak, shortWav] =
        peakOfRun(root / "short", "down left\nwait 60000\nup left\nkey q\n");
    const auto [longPeak, longWav] =
        peakOfRun(root / "long", "down left\nwait 600000\nup left\nkey q\n");
    ASSERT_GT(shortPeak, 0);
    ASSERT_GT(longPeak, 0);
    // The tolerance of 44100 bytes is half a second of sound.
    EXPECT_NEAR(static_cast<double>(longWav), 600.0 * 44100 * 2, 44100.0);
    // The long run makes about 47 MB more samples than the short one, so keeping them in memory
    // would far exceed the 8 MB allowed here.
    EXPECT_LT(longPeak - shortPeak, 8 * 1024) << shortPeak << " KB, then " << longPeak << " KB";
}

TEST(HeadlessRun, PictureHasTheDeviceResolution) {
    for (const auto& [hires, width, height] :
         {std::tuple{"", 640, 400}, std::tuple{"1", 1120, 750}}) {
        ScenarioOptions options;
        // The probe only asks whether PROBE_HIRES is set, so even an empty value would switch it
        // to high resolution; the variable has to stay out of the environment.
        if (*hires)
            options.env = {{"PROBE_HIRES", hires}};
        const ScenarioRun run = probe("key q\n", options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ScreenImage image;
        std::string error;
        ASSERT_TRUE(readPng((run.dumpDir / "final.png").string(), image, error)) << error;
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        // The probe's graphics: palette 1 top-left, palette 2 bottom-right, text over them.
        EXPECT_EQ(image.pixels[static_cast<std::size_t>(height / 2 - 1) * width], (Rgb{0, 0, 170}));
        // The two samples sit at the edges of their rectangles: the first on the last row of the
        // upper half, index 199 * 640 at 640x400, and this one in the bottom-right corner.
        EXPECT_EQ(image.pixels.back(), (Rgb{200, 0, 0}));
    }
}

TEST(HeadlessRun, GoldenComparisonNamesTheDifference) {
    const ScenarioRun run = probe("key q\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto golden = run.root / "goldens" / "probe.png";
    std::filesystem::create_directories(golden.parent_path());
    std::filesystem::copy_file(run.dumpDir / "final.png", golden);
    // The golden is a copy of this very picture, so the comparison must pass before the failing
    // case means anything.
    expectMatchesGolden(run.dumpDir / "final.png", golden);
    // The probe shows the mouse cursor, so moving the mouse is enough to change the picture.
    const ScenarioRun other = probe("mouse 200 100\nkey q\n");
    // The macro turns the expected failure into a pass, and demands exactly one non-fatal failure
    // containing this text.
    EXPECT_NONFATAL_FAILURE(expectMatchesGolden(other.dumpDir / "final.png", golden),
                            "pixels differ");
    EXPECT_TRUE(std::filesystem::exists(run.root / "goldens" / "probe-actual.png"));
}

}  // namespace
