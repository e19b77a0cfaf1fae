// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/scenario.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/host/common/dump_files.h"
#include "platform/tone/tone_synthesis.h"

// Runs a program in a child process with its own script and folder, waits for it under a time
// limit, and turns what it leaves behind into values a test can check. runHeadlessProgram fills in
// the paths of a ScenarioRun first, because childEnvironment builds the child's settings from
// them, and adds exit code and output once the child is gone. The dump and tone readers work from
// that run's folder afterwards, so the ScenarioRun must still be alive. Comparing pictures and
// finding tones in samples need no run. Problems reported here are non-fatal gtest failures, so
// the calling test carries on.
extern char** environ;

namespace {

std::vector<std::string> childEnvironment(const ScenarioRun& run, const ScenarioOptions& options) {
    std::vector<std::pair<std::string, std::string>> vars;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const std::size_t eq = entry.find('=');
        // Dropping inherited TONVERA_ settings keeps the developer's own shell from changing a
        // test's outcome.
        if (eq == std::string_view::npos || entry.starts_with("TONVERA_"))
            continue;
        vars.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    // Replaces a variable already in the list and appends it otherwise, so no name set here is
    // passed twice.
    auto set = [&](const std::string& name, const std::string& value) {
        for (auto& [n, v] : vars)
            if (n == name) {
                v = value;
                return;
            }
        vars.emplace_back(name, value);
    };
    set("TONVERA_HOST", "headless");
    set("TONVERA_SCRIPT", (run.root / "script.txt").string());
    set("TONVERA_DUMP", run.dumpDir.string());
    set("TONVERA_FONT", TONVERA_TEST_FONT);
    // Must come after the defaults above, since the last set of a name wins.
    for (const auto& [name, value] : options.env) set(name, value);
    std::vector<std::string> out;
    for (const auto& [n, v] : vars) out.push_back(n + "=" + v);
    return out;
}

}  // namespace

std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The child changes to the working folder before it executes the binary, so a relative binary path
// would be looked up from there; pass an absolute one.
ScenarioRun runHeadlessProgram(const std::filesystem::path& binary, std::string_view script,
                               const ScenarioOptions& options) {
    ScenarioRun run;
    run.folder = TempFolder("scenario");
    run.root = run.folder.path();
    run.dumpDir = run.root / "dumps";
    // Only the working folder can be shared between runs; script, dumps and captured output stay
    // under each run's own root.
    run.workDir = options.workDir.empty() ? run.root / "work" : options.workDir;
    std::filesystem::create_directories(run.workDir);
    // The temporary stream closes at the end of this statement, so the whole script is on disk
    // before the child starts.
    std::ofstream(run.root / "script.txt", std::ios::binary) << script;

    const std::vector<std::string> env = childEnvironment(run, options);
    // These pointers refer into the strings of env, which must stay unchanged until execve.
    // Everything that allocates is prepared before the fork: tests may start runs from several
    // threads, and the child of such a process may only make async-signal-safe calls until it
    // executes.
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string program = binary.string();
    const std::string workDir = run.workDir.string();
    const std::string outPath = (run.root / "stdout").string();
    const std::string errPath = (run.root / "stderr").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The output files are opened before chdir. Any failed step ends the child with 127, which
        // the test sees as the exit code.
        if (in < 0 || outFd < 0 || errFd < 0 || dup2(in, 0) < 0 || dup2(outFd, 1) < 0 ||
            dup2(errFd, 2) < 0 || chdir(workDir.c_str()) != 0)
            _exit(127);
        execve(program.c_str(), argv, envp.data());
        // Reached only when execve fails; _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    int status = 0;
    for (;;) {
        // With WNOHANG this returns 0 while the child still runs, which leaves room to check the
        // deadline between polls.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Waits without WNOHANG to reap the killed child; its status then tells of a signal,
            // which becomes exit code -1 below.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << program << " was still running after " << options.timeoutSeconds
                          << " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readWholeFile(outPath);
    run.err = readWholeFile(errPath);
    return run;
}

std::string readDumpFile(const ScenarioRun& run, std::string_view fileName) {
    return readWholeFile(run.dumpDir / std::string(fileName));
}

std::vector<std::string> dumpLines(const ScenarioRun& run, std::string_view fileName) {
    std::vector<std::string> lines;
    std::istringstream in(readDumpFile(run, fileName));
    // A newline at the end of the file adds no empty last line, and a carriage return stays part
    // of its line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A line such as "250 on 131" gives all three fields; an "off" line needs no frequency and leaves
// it 0. A missing log yields an empty list without a failure, so tests should check the count.
std::vector<LoggedTone> readToneLog(const ScenarioRun& run) {
    std::vector<LoggedTone> tones;
    for (const std::string& line : dumpLines(run, "tones.log")) {
        std::istringstream words(line);
        LoggedTone t;
        std::string state;
        words >> t.milliseconds >> state;
        t.on = state == "on";
        if (t.on)
            words >> t.frequency;
        // The stream fails if the time, the state or the frequency of an "on" line is absent or
        // malformed; the line is then left out of the result.
        if (!words || (state != "on" && state != "off")) {
            ADD_FAILURE() << "tones.log: unreadable line \"" << line << "\"";
            continue;
        }
        tones.push_back(t);
    }
    return tones;
}

std::vector<int> startedFrequencies(const ScenarioRun& run) {
    std::vector<int> frequencies;
    for (const LoggedTone& t : readToneLog(run))
        if (t.on)
            frequencies.push_back(t.frequency);
    return frequencies;
}

void expectMatchesGolden(const std::filesystem::path& actualPng,
                         const std::filesystem::path& goldenPng) {
    const char* update = std::getenv("TONVERA_UPDATE_GOLDENS");
    if (update && std::string_view(update) == "1") {
        std::error_code ec;
        std::filesystem::create_directories(goldenPng.parent_path(), ec);
        std::filesystem::copy_file(actualPng, goldenPng,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << "cannot rewrite " << goldenPng << ": " << ec.message();
        return;
    }
    std::string error;
    ScreenImage actual, golden;
    if (!readPng(actualPng.string(), actual, error)) {
        ADD_FAILURE() << error;
        return;
    }
    if (!readPng(goldenPng.string(), golden, error)) {
        ADD_FAILURE() << error << " (run with TONVERA_UPDATE_GOLDENS=1 to make it)";
        return;
    }
    std::string difference;
    // Sizes are compared first because the loop below uses one index for both pictures.
    if (actual.width != golden.width || actual.height != golden.height) {
        difference = "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
                     ", golden " + std::to_string(golden.width) + "x" +
                     std::to_string(golden.height);
    } else {
        std::size_t differing = 0, first = 0;
        // The counter is raised only on a difference, so first is set once. It converts row by
        // row: in a picture 640 wide, index 1290 is x 10, y 2.
        for (std::size_t i = 0; i < actual.pixels.size(); ++i)
            if (!(actual.pixels[i] == golden.pixels[i]) && differing++ == 0)
                first = i;
        if (differing > 0) {
            const auto w = static_cast<std::size_t>(actual.width);
            difference = std::to_string(differing) + " pixels differ, the first at x " +
                         std::to_string(first % w) + " y " + std::to_string(first / w);
        }
    }
    if (difference.empty())
        return;
    std::filesystem::path actualCopy = goldenPng;
    actualCopy.replace_filename(goldenPng.stem().string() + "-actual.png");
    std::error_code ec;
    // A failed copy is ignored here, as the mismatch is reported either way.
    std::filesystem::copy_file(actualPng, actualCopy,
                               std::filesystem::copy_options::overwrite_existing, ec);
    ADD_FAILURE() << goldenPng << ": " << difference << "; the actual picture is " << actualCopy;
}

std::vector<int16_t> rawSamples(const std::filesystem::path& path) {
    const std::string bytes = readWholeFile(path);
    // Halving rounds down, so an odd last byte is dropped; the samples are taken in the machine's
    // own byte order.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Walks the loud samples only and judges each by its distance from the previous loud one. Loud
// samples at 10 and 14 are 4 apart and belong to one tone with a count of 5; at 10 and 15 they
// make two tones.
std::vector<HeardTone> heardTones(const std::vector<int16_t>& samples) {
    // A crossing inside a tone dips below half its height for a sample or two; a longer gap ends
    // it.
    constexpr std::size_t crossingGap = 4;
    std::vector<HeardTone> tones;
    std::size_t lastLoud = 0;
    int lastSign = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < toneAmplitude * 2 / 5)
            continue;
        const int sign = samples[i] > 0 ? 1 : -1;
        // The empty test comes first because lastLoud means nothing until a loud sample was seen.
        // A sign change across a gap starts a tone and is not counted as a crossing.
        if (tones.empty() || i - lastLoud > crossingGap) {
            tones.push_back({i, 0, 0});
        } else if (sign != lastSign) {
            ++tones.back().crossings;
        }
        tones.back().count = i + 1 - tones.back().first;
        lastLoud = i;
        lastSign = sign;
    }
    return tones;
}
