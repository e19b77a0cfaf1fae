// SPDX-License-Identifier: GPL-2.0-or-later
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "tests/relpitch/plain_conversion.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs the built converter as a child process on small and large melody files in a scratch folder,
// then checks its exit code, what it printed and which files it left. Most tests write an input,
// call the runner that waits for the program to end, and compare the output file (CR LF) and the
// echo (LF) built from one list of lines. Tests that signal the program, close its output or give
// it a terminal use a second starter that returns at once, so the test itself must read, close the
// descriptors and wait for the child. An existing output name is refused, so a test that runs the
// same input again must first remove the copy.
struct ProgramRun {
    // Stays -1 when no pipe could be made, and is also -1 when a signal ended the program, so no
    // expected exit code can match by accident.
    int exitCode = -1;
    std::string screen;  // everything the program wrote to its standard output
};

struct RunOptions {
    // Becomes LC_ALL of the child. The program's own texts are expected in UTF-8 with this default
    // and in Shift JIS under "C".
    std::string locale = "C.UTF-8";
    // In bytes; RLIM_INFINITY means the limit of the test process is left as it is.
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Runs the program in dir with the arguments; stdout is a pipe, so no screen clearing shows.
ProgramRun runRelpitch(const fs::path& dir, const std::vector<std::string>& arguments,
                       const RunOptions& options = {}) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    // Directory, locale and limit are changed in the child alone, so one run can't affect the next
    // or the test process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // Exit codes 126 and 127 tell a failed change of directory and a failed start apart from
        // the codes 0, 1 and 2 expected of the program itself.
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::setenv("LC_ALL", options.locale.c_str(), 1);
        if (options.fileSizeLimit != RLIM_INFINITY) {
            // As "ulimit -f" sets it; the program itself keeps the signal from ending it.
            const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(RELPITCH_BINARY)};
        // The pointers lead into the caller's strings, which the child has as its own copy after
        // fork and which last until execv replaces it.
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(RELPITCH_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ProgramRun run;
    char buffer[4096];
    ssize_t n;
    // Read to the end before waiting: a program with more output than the pipe holds would block
    // in its write and never exit. The end is seen only because the parent closed its own write
    // end above.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.screen.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The expected text is UTF-8. The blank before the first line end belongs to it, as the screen is
// compared byte for byte.
const std::string banner =
    "------- Relpitch ver 1.00 ------- \n"
    "  アクセサリ－ for Tonvera ....ｵｸﾀ-ﾌﾞ[ 絶対 -> 相対 ] 変換\n" +
    std::string(65, '-') + "\n\n";

const std::string usage =
    "パラメ－タを次のようにセットして下さい！\n"
    "\n"
    "A>Relpitch inputﾌｧｲﾙ名 [outputﾌｧｲﾙ名]<ﾘﾀ-ﾝ> \n"
    "             outputﾌｧｲﾙ default = ～.BG2\n";

// The phrase that starts each output file but is not echoed. Its O4 sets the octave the first
// relative step counts from, so an input starting with O5c gives ">c".
const std::string header = "p:\r\nO4\r\n;\r\n";

// Lines in the form the output file has them; also used to build inputs.
std::string withCrLf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// The same lines in the form of the echo on a pipe, which ends them with LF alone.
std::string withLf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

std::string presentMessage(const std::string& path) {
    return "ファイル : " + path + " がすでに存在します\n\n";
}

class RelpitchProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = TempFolder("relpitch-run");
        dir = folder.path();
    }

    // Name may hold directories, which are made first. The stream is a temporary, so the bytes are
    // flushed and the file closed before the program is started.
    void put(const std::string& name, const std::string& bytes) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // A file that can't be opened gives an empty string, so comparing with an empty text would not
    // prove that the file exists.
    std::string contents(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Sorted, since a directory is listed in no fixed order. Names starting with a point are
    // included, so a file written aside and left behind shows up here.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder;
    fs::path dir;
};

TEST_F(RelpitchProgram, WithoutParametersShowsBannerAndUsageAndCreatesNothing) {
    const ProgramRun run = runRelpitch(dir, {});
    // Wrong usage has its own code, 2; the refused or failed conversions below end with 1.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.screen, banner + usage);
    EXPECT_TRUE(entries().empty());
}

TEST_F(RelpitchProgram, ProgramTextsAreShiftJisOutsideAUtf8Locale) {
    const ProgramRun run = runRelpitch(dir, {}, {.locale = "C"});
    EXPECT_EQ(run.screen, toSjis(banner + usage));
}

TEST_F(RelpitchProgram, ConvertsBesideTheInputAndEchoesWhatItWrites) {
    // The octave is 4 at the start, so O4 vanishes and O5 becomes ">". The third phrase goes on
    // from 5: O3 gives "<<" and O4 then ">".
    put("SONG.BGX",
        withCrLf({"p:", "T120", ";", "p:", "O4C4D4.E+8^R4O5G8", ";", "p:", "O3CO4D", ";"}));
    const ProgramRun run = runRelpitch(dir, {"SONG.BGX"});
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> body = {"p:", "T120", ";",     "p:", "C4D4.E+8^R4>G8",
                                           ";",  "p:",   "<<C>D", ";"};
    EXPECT_EQ(contents("SONG.BG2"), header + withCrLf(body));
    EXPECT_EQ(run.screen, banner + withLf(body));

    // The copy itself is not converted again: its name is taken.
    const std::string before = contents("SONG.BG2");
    // With no second parameter the output name comes from the input name with BG2 as extension,
    // here the input itself. The message stands without the banner, as the run is refused before
    // it.
    const ProgramRun again = runRelpitch(dir, {"SONG.BG2"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.screen, presentMessage("SONG.BG2"));
    EXPECT_EQ(contents("SONG.BG2"), before);
}

TEST_F(RelpitchProgram, WritesAndEchoesVariedMelodiesAsThePlainConversionDoes) {
    // Several read and write blocks each, their ends falling anywhere in the lines.
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        std::string input = plain::variedMelody(seed, 2'500'000);
        if (seed == 1) {
            // More dropped lines than the 16-bit line counter holds: it comes round to an open
            // phrase again.
            std::string dropped = "p:\r\nc,;\r\n";
            // After "c,;" the count is 1 and the phrase closed. The 65536th of these lines brings
            // the count back to 1 and is copied as ">x"; having no "," and ";" it leaves the
            // phrase open, so the lines after it are copied as "x".
            for (int n = 0; n < 70000; ++n) dropped += "O5x\r\n";
            input = dropped + input;
        }
        put("IN.BGX", input);
        fs::remove(dir / "IN.BG2");
        const ProgramRun run = runRelpitch(dir, {"IN.BGX"});
        EXPECT_EQ(run.exitCode, 0);
        const plain::Conversion expected = plain::convert(input);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of text on a
        // mismatch.
        EXPECT_TRUE(contents("IN.BG2") == expected.output);
        EXPECT_TRUE(run.screen == banner + expected.echo);
    }
}

TEST_F(RelpitchProgram, NamesTheOutputFromTheSecondParameter) {
    put("IN.BGX", "p:\r\nO5c\r\n;\r\n");
    // The extension is cut to three bytes, TEXT to TEX, and a name without one still gets the
    // point: OUT becomes "OUT.". The third parameter has no effect.
    EXPECT_EQ(runRelpitch(dir, {"IN.BGX", "OUT.TEXT", "ignored"}).exitCode, 0);
    EXPECT_EQ(runRelpitch(dir, {"IN.BGX", "OUT"}).exitCode, 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"IN.BGX", "OUT.", "OUT.TEX"}));
    EXPECT_EQ(contents("OUT.TEX"), header + withCrLf({"p:", ">c", ";"}));
    EXPECT_EQ(contents("OUT."), contents("OUT.TEX"));
}

struct LineCase {
    const char* what;
    std::string input;
    std::vector<std::string> output;  // after the header phrase
};

TEST_F(RelpitchProgram, CopiesPhrasesByTheirLineRules) {
    // 255 bytes in all. From octave 4, O8 turns two bytes into four, making 257, so the last two
    // "c" fall off and 251 remain.
    const std::string long255 = "O8" + std::string(253, 'c');
    // Each case is a run of its own and starts at octave 4. A byte after O that is no digit means
    // octave 0 and is consumed, so in "O5O;" the ";" goes and the phrase stays open. A long line
    // is cut before conversion: the O9 beyond 255 bytes is never seen, and the O5 after it gives
    // one ">" from 4.
    const std::vector<LineCase> cases = {
        {"lines before any header are an open phrase",
         withCrLf({"O5c", "d", ";x", "e", "p:", "O4f", ";"}),
         {">c", "d", ";", "p:", "<f", ";"}},
        {"header lines lose their comments",
         withCrLf({"p: first O7", "c", ";", "P:", "d", ";"}),
         {"p:", "c", ";", "p:", "d", ";"}},
        {"a ; line keeps nothing else and closes the phrase",
         withCrLf({"p:", "c", "; O5 comment", "O6d", ";", "p:", "O5e", ";"}),
         {"p:", "c", ";", "p:", ">e", ";"}},
        {"a , line closes the phrase unwritten",
         withCrLf({"p:", "c", ",O7", "d", "p:", "O5e", ";"}),
         {"p:", "c", "p:", ">e", ";"}},
        {"only a line with both , and ; closes",
         withCrLf({"p:", "cde,f;", "O5g", "p:", "cde;", "cde,f", "a", ";"}),
         {"p:", "cde,f;", "p:", "cde;", "cde,f", "a", ";"}},
        {"O before a blank, a letter or ;",
         withCrLf({"p:", "O c", "O4Od", "O5O;", ";"}),
         {"p:", "<<<<c", ">>>><<<<", ">>>>><<<<<", ";"}},
        {"O as the last byte and a line of one O",
         withCrLf({"p:", "cO", "O", ";"}),
         {"p:", "cO", "O", ";"}},
        {"the octave goes on across phrases",
         withCrLf({"p:", "O5c", ";", "p:", "O5c", ";"}),
         {"p:", ">c", ";", "p:", "c", ";"}},
        {"beyond seven octaves every step is written",
         withCrLf({"p:", "O0cO9c", ";"}),
         {"p:", "<<<<c>>>>>>>>>c", ";"}},
        {"an empty input", "", {""}},
        {"LF line ends and a last line without one", "p:\nO3c\n;", {"p:", "<c", ";"}},
        {"Ctrl-Z ends the input",
         "p:\r\nO5c\r\n;\r\n\x1a"
         "p:\r\nO6d\r\n;\r\n",
         {"p:", ">c", ";"}},
        {"a 255-byte line that gains steps is cut",
         withCrLf({"p:", long255, ";"}),
         {"p:", ">>>>" + std::string(251, 'c'), ";"}},
        {"a longer line is cut and its rest skipped",
         withCrLf({"p:", std::string(255, 'c') + "O9;,", "O5d", ";"}),
         {"p:", std::string(255, 'c'), ">d", ";"}},
        {"Shift JIS text is copied as bytes",
         withCrLf({"p:", "c\x83\x5c\x83\x41O5d", ";"}),
         {"p:", "c\x83\x5c\x83\x41>d", ";"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the second case would be refused because of the first one's output.
        fs::remove(dir / "IN.BG2");
        put("IN.BGX", c.input);
        const ProgramRun run = runRelpitch(dir, {"IN.BGX"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(contents("IN.BG2"), header + withCrLf(c.output));
        EXPECT_EQ(run.screen, banner + withLf(c.output));
    }
}

TEST_F(RelpitchProgram, KeepsDirectoriesOfThePathAndNamesAsTheSystemGivesThem) {
    // The point in "my.dir" must not be taken for the start of an extension; the file name has
    // none, so .BG2 is added to it.
    put("my.dir/sub/SONG", "p:\r\nO6c\r\n;\r\n");
    EXPECT_EQ(runRelpitch(dir, {"my.dir/sub/SONG"}).exitCode, 0);
    EXPECT_EQ(contents("my.dir/sub/SONG.BG2"), header + withCrLf({"p:", ">>c", ";"}));

    put("曲.BGX", "p:\r\nO3c\r\n;\r\n");
    EXPECT_EQ(runRelpitch(dir, {"曲.BGX"}).exitCode, 0);
    EXPECT_EQ(contents("曲.BG2"), header + withCrLf({"p:", "<c", ";"}));
    // Outside a UTF-8 locale the program's texts are Shift JIS while the name keeps its bytes.
    const ProgramRun present = runRelpitch(dir, {"曲.BGX"}, {.locale = "C"});
    // Only the program's own texts are converted here. Passing the whole message through toSjis
    // would change the bytes of the name as well.
    EXPECT_EQ(present.screen,
              toSjis("ファイル : ") + "曲.BG2" + toSjis(" がすでに存在します") + "\n\n");
}

TEST_F(RelpitchProgram, ReportsAMissingInputAndMakesNoOutput) {
    const ProgramRun run = runRelpitch(dir, {"NONE.BGX"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.screen, "入力ファイル名 : NONE.BGX が存在しません\n\n");
    // A directory is no input either.
    fs::create_directory(dir / "D.BGX");
    EXPECT_EQ(runRelpitch(dir, {"D.BGX"}).exitCode, 1);
    // Lists the folder after both runs: neither the missing input nor the directory led to an
    // output.
    EXPECT_EQ(entries(), std::vector<std::string>{"D.BGX"});
}

TEST_F(RelpitchProgram, ConvertsAReadOnlyInput) {
    put("RO.BGX", "p:\r\nO5c\r\n;\r\n");
    // Replaces the whole mode, leaving no write permission, so opening the input for writing would
    // be refused to an ordinary user.
    fs::permissions(dir / "RO.BGX", fs::perms::owner_read);
    EXPECT_EQ(runRelpitch(dir, {"RO.BGX"}).exitCode, 0);
    EXPECT_EQ(contents("RO.BG2"), header + withCrLf({"p:", ">c", ";"}));
}

TEST_F(RelpitchProgram, LeavesEveryKindOfExistingOutputPathUntouched) {
    put("IN.BGX", "p:\r\nc\r\n;\r\n");
    put("FILE.BG2", "mine");
    fs::permissions(dir / "FILE.BG2", fs::perms::owner_read);
    fs::create_directory(dir / "DIR.BG2");
    // A dangling link: a plain existence check follows it and finds nothing, yet the name is
    // taken.
    fs::create_symlink("nowhere", dir / "LINK.BG2");
    for (const std::string out : {"FILE.BG2", "DIR.BG2", "LINK.BG2"}) {
        const ProgramRun run = runRelpitch(dir, {"IN.BGX", out});
        EXPECT_EQ(run.exitCode, 1) << out;
        EXPECT_EQ(run.screen, presentMessage(out));
    }
    EXPECT_EQ(contents("FILE.BG2"), "mine");
    EXPECT_TRUE(fs::is_empty(dir / "DIR.BG2"));
    // Had the program opened the link for writing, its target would have been created under this
    // name.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(RelpitchProgram, AnOutputThatCannotBeCreatedIsReportedWithItsReason) {
    put("IN.BGX", "p:\r\nc\r\n;\r\n");
    const ProgramRun run = runRelpitch(dir, {"IN.BGX", "no/such/OUT.BG2"});
    EXPECT_EQ(run.exitCode, 1);
    // Here the banner has been printed, unlike for a taken name: nothing exists under the name,
    // and the failure shows only when the file is to be created.
    EXPECT_EQ(run.screen, banner + "ファイル : no/such/OUT.BG2 : No such file or directory\n");
}

TEST_F(RelpitchProgram, AFailedWriteRemovesTheIncompleteOutput) {
    std::string big;
    while (big.size() < 300000) big += "p:\r\nO5cdeO3f\r\n;\r\n";
    put("BIG.BGX", big);
    // The copy is about as long as the 300000-byte input, since a phrase of 17 bytes becomes one
    // of 17 or 16, so it must pass the limit. The echo goes to a pipe, which the limit doesn't
    // touch.
    const ProgramRun run = runRelpitch(dir, {"BIG.BGX"}, {.fileSizeLimit = 100000});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "BIG.BG2"));
    const std::string report = "ファイル : BIG.BG2 : File too large\n";
    // Guards the next line, where the subtraction would wrap on a shorter screen and substr would
    // throw. Only the tail is compared, as how much was echoed before the failure is not fixed.
    ASSERT_GE(run.screen.size(), report.size());
    EXPECT_EQ(run.screen.substr(run.screen.size() - report.size()), report);
    // Nothing is left beside it either.
    EXPECT_EQ(entries(), std::vector<std::string>{"BIG.BGX"});
}

// Starts the program in dir with its standard output on out, the signals as a shell leaves them
// for a command in the foreground; a program that hangs is ended after 30 s.
pid_t startRelpitch(const fs::path& dir, const std::vector<std::string>& arguments, int out,
                    int closeInChild = -1) {
    // The parent gets the child's pid at once and has to wait for it; everything below runs in the
    // child.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::dup2(out, STDOUT_FILENO);
    // For the other end of the pipe or terminal. If the child kept the read end of its own output
    // pipe, the pipe would still have a reader after the test closed its end, and writing would
    // block instead of failing.
    if (closeInChild >= 0)
        ::close(closeInChild);
    if (out != STDOUT_FILENO)
        ::close(out);
    if (::chdir(dir.c_str()) != 0)
        ::_exit(126);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // An ignored signal stays ignored across execv, so without this the outcome would depend on
    // how the tests were started.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) std::signal(s, SIG_DFL);
    // The mask of blocked signals is inherited across execv too; a blocked SIGTERM would stay
    // pending instead of ending the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::alarm(30);
    std::vector<char*> argv{const_cast<char*>(RELPITCH_BINARY)};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(RELPITCH_BINARY, argv.data());
    ::_exit(127);
}

// A melody of 5 MB: its copy is written in several blocks, its echo fills any pipe.
std::string bigMelody() {
    std::string big;
    while (big.size() < 5'000'000) big += "p:\r\nO5cdeO3f\r\n;\r\n";
    return big;
}

// Throws the bytes away and may take up to a buffer more than asked. Returns less than asked when
// the output ends or a read fails, which is why callers check the result.
std::size_t readAtLeast(int fd, std::size_t bytes) {
    char buffer[65536];
    std::size_t got = 0;
    ssize_t n = 0;
    while (got < bytes && (n = ::read(fd, buffer, sizeof buffer)) > 0)
        got += static_cast<std::size_t>(n);
    return got;
}

TEST_F(RelpitchProgram, StoppedAtAnyMomentLeavesNoPartialOutput) {
    put("BIG.BGX", bigMelody());
    // An undisturbed run gives the reference copy, under another name so that BIG.BG2 stays free.
    ASSERT_EQ(runRelpitch(dir, {"BIG.BGX", "WHOLE.BG2"}).exitCode, 0);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = startRelpitch(dir, {"BIG.BGX"}, pipeFds[1], pipeFds[0]);
        ::close(pipeFds[1]);
        // Three of the five megabytes echoed: the copy is partly on the disk, and the program
        // soon waits for the echo to be read.
        ASSERT_GE(readAtLeast(pipeFds[0], 3'000'000), 3'000'000u);
        // While it is being written the copy has a hidden name that starts with the output's name;
        // the rest of that name is looked up, not assumed.
        std::string partial;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().starts_with(".BIG.BG2."))
                partial = e.path().filename().string();
        ASSERT_FALSE(partial.empty());
        EXPECT_GT(fs::file_size(dir / partial), 0u);
        EXPECT_FALSE(fs::exists(dir / "BIG.BG2"));
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(pipeFds[0]);
        // The program has to end by the signal itself, not with an exit code, even where it
        // removes its file first.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        // The output's name stays free; only a kill, which leaves no time, leaves the file
        // written aside.
        EXPECT_FALSE(fs::exists(dir / "BIG.BG2"));
        EXPECT_EQ(fs::exists(dir / partial), signal == SIGKILL);
        // After SIGKILL this clears the file left behind, so the final listing holds just the
        // three expected names; in the other rounds there is nothing to remove, which is no error.
        fs::remove(dir / partial);
    }
    // The next run converts the whole melody.
    EXPECT_EQ(runRelpitch(dir, {"BIG.BGX"}).exitCode, 0);
    EXPECT_EQ(contents("BIG.BG2"), contents("WHOLE.BG2"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"BIG.BG2", "BIG.BGX", "WHOLE.BG2"}));
}

TEST_F(RelpitchProgram, AClosedStandardOutputStopsTheEchoNotTheConversion) {
    put("BIG.BGX", bigMelody());
    ASSERT_EQ(runRelpitch(dir, {"BIG.BGX", "WHOLE.BG2"}).exitCode, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = startRelpitch(dir, {"BIG.BGX"}, pipeFds[1], pipeFds[0]);
    ::close(pipeFds[1]);
    // As "| head" does: a little is read, then the reader goes.
    ASSERT_GE(readAtLeast(pipeFds[0], 100), 100u);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // SIGPIPE was set to its default before the start, so a normal exit shows that the program
    // itself keeps the signal from ending it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(contents("BIG.BG2"), contents("WHOLE.BG2"));
}

TEST_F(RelpitchProgram, OnlyARegularFileIsAnInput) {
    // Each would block the program or feed it without end; each is reported as missing, at once.
    ASSERT_EQ(::mkfifo((dir / "FIFO.BGX").c_str(), 0644), 0);
    // The link leads to a device, so a check of the link's target is what must refuse it.
    fs::create_symlink("/dev/zero", dir / "ZERO.BGX");
    for (const std::string input : {"/dev/zero", "FIFO.BGX", "ZERO.BGX"}) {
        // The output is named so that it would land in the scratch folder; a default name for
        // /dev/zero would lie beside it in /dev.
        const ProgramRun run = runRelpitch(dir, {input, "OUT.BG2"});
        EXPECT_EQ(run.exitCode, 1) << input;
        EXPECT_EQ(run.screen, "入力ファイル名 : " + input + " が存在しません\n\n");
    }
    EXPECT_FALSE(fs::exists(dir / "OUT.BG2"));
}

TEST_F(RelpitchProgram, ATerminalSeesControlBytesAsCaretsWhileTheFileKeepsThem) {
    // Lines that would retitle, clear and recolour the terminal, and bytes that are no character.
    const std::string line = "c\x1b]0;title\x07\x1b[2J\x1b[31m\x83\x5c\x7f\x01\x9b";
    put("IN.BGX", "p:\r\n" + line + "\r\n;\r\n");
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // The test opens this side and hands it to the child, then closes its own copy; while that
    // stayed open, reading the master would never end.
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    const pid_t pid = startRelpitch(dir, {"IN.BGX"}, terminal, master);
    ::close(terminal);
    std::string screen;
    char buffer[4096];
    ssize_t n = 0;
    // The terminal ends (EIO) when the program has closed it.
    while ((n = ::read(master, buffer, sizeof buffer)) > 0)
        screen.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The whole echoed line, as the terminal shows it (it ends its lines with CR LF).
    const std::size_t echo = screen.find("\nc");
    ASSERT_NE(echo, std::string::npos) << screen;
    // In caret form 1B is "^[", 07 "^G", 7F "^?" and 01 "^A". The pair 83 5C is a whole Shift JIS
    // character and appears as UTF-8, while the lone 9B has its high bit shown as "M-" before
    // "^[".
    EXPECT_EQ(screen.substr(echo + 1, screen.find('\n', echo + 1) - echo - 1),
              "c^[]0;title^G^[[2J^[[31mソ^?^AM-^[\r");
    // The program's own reset and clearing are the only controls that reach the terminal.
    for (const std::string own : {"\x1b[0m", "\x1b[H\x1b[2J"})
        for (std::size_t at; (at = screen.find(own)) != std::string::npos;)
            screen.erase(at, own.size());
    EXPECT_EQ(screen.find_first_of("\x1b\x07\x7f\x01"), std::string::npos);
    // The caret form is for the screen alone; the file holds the line's bytes as they were read.
    EXPECT_EQ(contents("IN.BG2"), header + withCrLf({"p:", line, ";"}));
}

}  // namespace
