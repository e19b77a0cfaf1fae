// SPDX-License-Identifier: GPL-2.0-or-later
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "version.h"

namespace {

namespace fs = std::filesystem;

// What one finished child process left behind. The run method fills it from the wait status and
// two capture files, and the tests compare it with literal text. The -1 default matches no exit
// code that a test expects, so an unfilled result cannot pass.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads byte for byte, so "\r\n" in a converted melody stays visible to the comparison. A file
// that cannot be opened gives an empty string, not an error.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder per test, removed afterwards.
class CommandLine : public ::testing::Test {
  protected:
    // mkdtemp replaces the X's inside the string itself, which is why the pattern is a mutable
    // local. The member is assigned only after that succeeded.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tonvera-options-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program in dir with no display: an sdl host that started would exit 1 at once,
    // so an exit 0 shows that no window was opened. The environment is the caller's, less the
    // display and the program's own settings, plus env.
    ProgramRun run(const char* binary, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& env = {}) const {
        // Both captures lie in the test's own folder, so they must be gone again before a test
        // looks at what the program wrote there.
        const fs::path outFile = dir / ".out", errFile = dir / ".err";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child leaves by _exit on failure, so the test process's copied stdio buffers and
            // exit handlers do not run a second time. Its codes 126 (set-up failed) and 127 (exec
            // failed) differ from the 0, 1 and 2 that the tests expect.
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0)
                ::_exit(126);
            ::dup2(in, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            // These go before env is applied: a test may set one of them again, as with
            // TONVERA_HOST=headless.
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                     "SDL_AUDIODRIVER", "TONVERA_HOST", "TONVERA_MACHINE",
                                     "TONVERA_SCRIPT", "TONVERA_DUMP", "TONVERA_RECORD"})
                ::unsetenv(name);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            // putenv keeps the pointer instead of copying the text. The strings belong to env,
            // which stays alive until execv replaces the process.
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv{const_cast<char*>(binary)};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(binary, argv.data());
            ::_exit(127);
        }
        // The captures are read only after the child has ended, so they are complete. There is no
        // time limit: a program that never exits blocks the test here.
        int status = 0;
        ::waitpid(pid, &status, 0);
        ProgramRun result;
        // A child killed by a signal has no exit code and is reported as -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readAll(outFile);
        result.err = readAll(errFile);
        fs::remove(outFile);
        fs::remove(errFile);
        return result;
    }

    fs::path dir;
};

TEST_F(CommandLine, HelpAndVersionAnswerWithoutStartingTheProgram) {
    const std::string tonveraVersionLine = "tonvera " + std::string(tonveraVersion) + "\n";
    const std::string relpitchVersionLine =
        "relpitch (Tonvera) " + std::string(tonveraVersion) + "\n";
    const struct {
        const char* binary;
        std::vector<std::string> arguments;
        std::string out;  // empty: checked below by its start
    } cases[] = {
        {TONVERA_BINARY, {"--version"}, tonveraVersionLine},
        {TONVERA_BINARY, {"--version", "--bogus"}, tonveraVersionLine},
        {RELPITCH_BINARY, {"--version"}, relpitchVersionLine},
        {RELPITCH_BINARY, {"--version", "in.bgx"}, relpitchVersionLine},
        {TONVERA_BINARY, {"--help"}, ""},
        {TONVERA_BINARY, {"--help", "--version"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.binary) + " " + c.arguments.front());
        const ProgramRun r = run(c.binary, c.arguments);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        // With position 0, rfind looks for a match at the very start only, so this is a prefix
        // test.
        if (c.out.empty())
            EXPECT_EQ(r.out.rfind("Usage: tonvera", 0), 0u) << r.out;
        else
            EXPECT_EQ(r.out, c.out);
    }
    // This also relies on run having removed its two capture files.
    EXPECT_TRUE(fs::is_empty(dir)) << "nothing is written";
}

TEST_F(CommandLine, TonveraRefusesUnknownOptionsAndArgumentsWithOneLine) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"-h"}, {"-"}, {"song.bgx"}, {"--", "--help"}, {"--bogus", "--help"}}) {
        SCOPED_TRACE(arguments.front() + (arguments.size() > 1 ? " " + arguments[1] : ""));
        const ProgramRun r = run(TONVERA_BINARY, arguments, {"TONVERA_HOST=headless"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        // Must stop the test here: for an empty string size() - 1 wraps around to npos, which is
        // also what find returns, so the next check would pass without any message.
        ASSERT_FALSE(r.err.empty());
        // The first line feed is the last byte, so there is exactly one line and it is ended.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.err.rfind("tonvera: ", 0), 0u) << r.err;
    }
}

TEST_F(CommandLine, TonveraRunsAfterTheEndOfOptions) {
    const fs::path script = dir / "quit.script";
    // The temporary stream is closed at the end of this statement, so the script is on disk before
    // the program starts.
    std::ofstream(script) << "key esc\nwait 100\nkey y\n";
    const ProgramRun r =
        run(TONVERA_BINARY, {"--"}, {"TONVERA_HOST=headless", "TONVERA_SCRIPT=" + script.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(CommandLine, TonveraHelpNamesEachButtonsJobOnALine) {
    const ProgramRun help = run(TONVERA_BINARY, {"--help"});
    ASSERT_EQ(help.exitCode, 0);
    const struct {
        const char* button;
        const char* job;
    } buttons[] = {
        {"Play_Mode", "record:"}, {"ﾌｧｲﾙ_Save", "save:"},  {"ﾌｧｲﾙ_Load", "load:"},
        {"Play_Start", "play:"},  {"Buf_Clear", "clear:"}, {"MsDos", "shell:"},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.button);
        // The line feed and two spaces before the name and the space after it tie the match to the
        // start of an entry, not to a mention in running text.
        const std::size_t at = help.out.find("\n  " + std::string(b.button) + " ");
        ASSERT_NE(at, std::string::npos) << help.out;
        // The match begins at the line feed before the entry. With that at 10 and the next one at
        // 50, this takes 39 bytes from 11, up to and including 49.
        const std::string line = help.out.substr(at + 1, help.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(std::string(" ") + b.job + " "), std::string::npos) << line;
    }
}

TEST_F(CommandLine, RelpitchHelpShowsItsBareCallThenTheUsageInEnglish) {
    const ProgramRun bare = run(RELPITCH_BINARY, {});
    const ProgramRun help = run(RELPITCH_BINARY, {"--help"});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    // The program's own banner keeps its version; the usage after it names the build's.
    EXPECT_NE(bare.out.find("------- Relpitch ver 1.00 ------- \n"), std::string::npos) << bare.out;
    // The bare call clears the screen before its banner and the help call does not, so the prefix
    // can only match if clearing leaves no bytes in a redirected output. The substr below needs
    // this match.
    ASSERT_EQ(help.out.rfind(bare.out, 0), 0u) << help.out;
    const std::string usage = help.out.substr(bare.out.size());
    for (const std::string& part :
         {std::string("\nUsage: relpitch [--] INPUT [OUTPUT]\n"), std::string("--version"),
          std::string("Exit status: 0 converted"), std::string("1 the input cannot be read"),
          std::string("2 no file given"),
          "relpitch (Tonvera) " + std::string(tonveraVersion) + ". See relpitch(1).\n"})
        EXPECT_NE(usage.find(part), std::string::npos) << part << " in:\n" << usage;
    EXPECT_EQ(usage.find("1.00"), std::string::npos) << usage;
}

TEST_F(CommandLine, RelpitchTakesEveryOtherArgumentAsAFileName) {
    // Conversion starts in octave 4, so O5 becomes one step up, ">", and the O3 of the next file
    // one step down, "<".
    std::ofstream(dir / "--help") << "p:\r\nO5c\r\n;\r\n";
    std::ofstream(dir / "-x") << "p:\r\nO3c\r\n;\r\n";
    const struct {
        // Each case needs an output name of its own, since all share one folder and an output
        // already present is refused with exit code 1.
        std::vector<std::string> arguments;
        const char* output;
        const char* converted;
    } cases[] = {
        {{"--", "--help"}, "--help.BG2", ">c"},
        {{"-x"}, "-x.BG2", "<c"},
        {{"--", "-x", "--version"}, "--version.", "<c"},  // no extension: a point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const ProgramRun r = run(RELPITCH_BINARY, c.arguments);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // The copy opens with a phrase of its own that sets O4, followed by the converted input.
        EXPECT_EQ(readAll(dir / c.output),
                  "p:\r\nO4\r\n;\r\np:\r\n" + std::string(c.converted) + "\r\n;\r\n");
    }
    const ProgramRun missing = run(RELPITCH_BINARY, {"--bogus"});
    EXPECT_EQ(missing.exitCode, 1) << "a file that is not there";
    EXPECT_NE(missing.out.find("--bogus"), std::string::npos) << missing.out;
}

}  // namespace
