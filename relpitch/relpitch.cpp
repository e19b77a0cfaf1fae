// SPDX-License-Identifier: GPL-2.0-or-later
#include "relpitch/relpitch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/visible_text/visible_text.h"
#include "relpitch/block_line_reader.h"
#include "relpitch/output_file.h"
#include "relpitch/pieces.h"

namespace {

constexpr std::string_view programName = "Relpitch";
constexpr std::string_view productName = "Tonvera";
constexpr std::string_view outputExtension = "BG2";

// The echo is gathered and written in blocks: the screen is the slowest part of a large file.
// Lines are at most 255 bytes and stored in whole pieces, with room for one always kept. A block
// is the most the console writes in one request.
constexpr std::size_t echoBlockSize = 0xFFFF;
std::array<char, echoBlockSize + pieceSize> echoPending;
std::size_t echoPendingSize = 0;

// The records of a conversion, too large for the stack.
BlockLineReader inputReader;
BlockOutput outputFile;

// On a terminal the echo is text to look at, never commands to the terminal: it is gathered as
// the terminal is to show it and written as text, a block at a time too.
bool echoToTerminal = false;
std::string terminalEcho;

void flushEcho() {
    writeRaw(std::string_view(echoPending.data(), echoPendingSize));
    echoPendingSize = 0;
    writeText(terminalEcho);
    terminalEcho.clear();
}

constexpr bool leadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
}
constexpr bool trailByte(uint8_t b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

void appendVisibleEchoLine(std::string& out, std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<uint8_t>(line[i]);
        if (b < 0x80) {
            appendCaret(out, b);
        } else if (leadByte(b) && i + 1 < line.size() &&
                   trailByte(static_cast<uint8_t>(line[i + 1]))) {
            // A double-byte character: its second byte is never a control byte.
            out += line.substr(i, 2);
            ++i;
        } else if (b >= 0xA1 && b <= 0xDF) {
            out += static_cast<char>(b);  // a half-width katakana
        } else {
            // A byte that is no character (a lead byte without its second byte, 80h, A0h, FDh
            // to FFh): some terminals take such bytes as controls of their own.
            out += "M-";
            appendCaret(out, static_cast<uint8_t>(b & 0x7F));
        }
    }
}

}  // namespace

std::string visibleEchoLine(std::string_view line) {
    std::string out;
    appendVisibleEchoLine(out, line);
    return out;
}

namespace {

// The line must have a piece of readable room after it.
void echoToTerminalLine(std::string_view line) {
    appendVisibleEchoLine(terminalEcho, line);
    terminalEcho += '\n';
    if (terminalEcho.size() >= echoBlockSize)
        flushEcho();
}

// Room for a converted line in the echo block, which convertInto fills as it fills the output.
inline std::span<char, convertRoom> echoSpace() {
    if (echoPendingSize + convertRoom > echoPending.size())
        flushEcho();
    return std::span<char, convertRoom>(echoPending.data() + echoPendingSize, convertRoom);
}

// Echoes the line convertInto put into echoSpace. A terminal gets it as it is to show it; the
// block then only served to hold it.
inline void endEchoLine(std::string_view line) {
    if (echoToTerminal) {
        echoToTerminalLine(line);
        return;
    }
    echoPending[echoPendingSize + line.size()] = '\n';
    echoPendingSize += line.size() + 1;
}

// A text of the program, then the end of the screen line.
void showLine(std::string_view utf8) {
    writeText(toSjis(utf8));
    writeText("\n");
}

void showBanner() {
    showLine("------- " + std::string(programName) + " ver 1.00 ------- ");
    showLine("  アクセサリ－ for " + std::string(productName) + " ....ｵｸﾀ-ﾌﾞ[ 絶対 -> 相対 ] 変換");
    showLine(std::string(65, '-'));
    showLine("");
}

void showUsage() {
    showLine("パラメ－タを次のようにセットして下さい！");
    showLine("");
    showLine("A>" + std::string(programName) + " inputﾌｧｲﾙ名 [outputﾌｧｲﾙ名]<ﾘﾀ-ﾝ> ");
    showLine("             outputﾌｧｲﾙ default = ～." + std::string(outputExtension));
}

// A message around a file name: the name goes out as the system gave it, never re-encoded, its
// controls in caret notation.
void showNameMessage(std::string_view before, std::string_view name, std::string_view after) {
    clearScreen();
    writeText(toSjis(before));
    writeRaw(visibleText(name));
    showLine(after);
    showLine("");
}

void showInputMissing(std::string_view input) {
    showNameMessage("入力ファイル名 : ", input, " が存在しません");
}

void showOutputPresent(std::string_view output) {
    showNameMessage("ファイル : ", output, " がすでに存在します");
}

void showFileError(std::string_view name, int error) {
    flushEcho();
    writeText(toSjis("ファイル : "));
    writeRaw(visibleText(name));
    showLine(std::string(" : ") + std::strerror(error));
}

// Any entry under the output's name counts as present, whatever it is.
void showOutputFailure(const std::string& outputPath) {
    if (outputFile.file.problem == OutputProblem::system) {
        showFileError(outputPath, outputFile.file.error);
    } else {
        showOutputPresent(outputPath);
    }
}

// Any entry at the path counts, a dangling symbolic link included.
bool pathPresent(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

bool holdsPhraseHeader(std::string_view line) {
    const char colon = phraseHeader[1];
    for (std::size_t i = findByte(line.data(), line.size(), colon); i < line.size();
         i = i + 1 + findByte(line.data() + i + 1, line.size() - i - 1, colon))
        if (i > 0 && (line[i - 1] == phraseHeader[0] || line[i - 1] == capitalPhraseHeader[0]))
            return true;
    return false;
}

bool closesPhrase(std::string_view line) {
    uint32_t commas = 0;
    uint32_t ends = 0;
    for (std::size_t i = 0; i < line.size(); i += pieceSize) {
        const Piece bytes = pieceAt(line.data() + i);
        // Only the bytes of the line count.
        const uint32_t counted =
            line.size() - i >= pieceSize ? 0xFFFFu : (uint32_t{1} << (line.size() - i)) - 1;
        commas |= hitBits(bytes == voiceSeparator) & counted;
        ends |= hitBits(bytes == phraseEnd) & counted;
    }
    return commas != 0 && ends != 0;
}

namespace {

// The header as the editor writes it, at the start of the line: found without a search.
inline bool startsWithPhraseHeader(std::string_view line) {
    // "p" and "P" are the only bytes that give "p" with the lower-case bit set.
    static_assert((capitalPhraseHeader[0] | 0x20) == phraseHeader[0]);
    return line.size() >= 2 && line[1] == phraseHeader[1] && (line[0] | 0x20) == phraseHeader[0];
}

// The program's own lines of a phrase, the header without its comment and the end: as the
// output has them and as the echo shows them, each padded to a piece so that it is stored as one.
struct OwnLine {
    std::array<char, pieceSize> output;
    std::array<char, pieceSize> echo;
    std::size_t length;  // without the line end
};
constexpr OwnLine phraseHeaderLine{{phraseHeader[0], phraseHeader[1], '\r', '\n'},
                                   {phraseHeader[0], phraseHeader[1], '\n'},
                                   phraseHeader.size()};
constexpr OwnLine phraseEndLine{{phraseEnd, '\r', '\n'}, {phraseEnd, '\n'}, 1};

inline void writeBoth(BlockOutput& output, const OwnLine& own) {
    storePiece(blockRoom(output, pieceSize), pieceAt(own.output.data()));
    endRoom(output, own.length + 2);
    if (echoToTerminal) {
        echoToTerminalLine(std::string_view(own.echo.data(), own.length));
        return;
    }
    if (echoPendingSize + own.length + 1 > echoBlockSize)
        flushEcho();
    storePiece(echoPending.data() + echoPendingSize, pieceAt(own.echo.data()));
    echoPendingSize += own.length + 1;
}

// The state the line rules carry from line to line. lineCount is 0 right after a phrase header
// and 1 while the phrase is open; every other line counts it up, so 2 or more means the phrase is
// closed.
struct PhraseState {
    int16_t octave = 4;
    int16_t lineCount = 0;
};

// One line by the rules, written to sink: own(line) takes one of the program's own lines,
// convert(line, octave) converts the line, writes it and tells whether it closes its phrase.
template <typename Sink>
inline void handleLine(Sink& sink, PhraseState& state, std::string_view line, bool mayHoldHeader) {
    if (mayHoldHeader && (startsWithPhraseHeader(line) || holdsPhraseHeader(line))) {
        state.lineCount = 0;
        sink.own(phraseHeaderLine);
    } else {
        state.lineCount = static_cast<int16_t>(state.lineCount + 1);
    }
    if (state.lineCount != 1)
        return;
    const char first = line.empty() ? '\0' : line.front();
    if (first == phraseEnd) {
        sink.own(phraseEndLine);
    } else if (first != voiceSeparator && !sink.convert(line, state.octave)) {
        state.lineCount = static_cast<int16_t>(state.lineCount - 1);
    }
}

// The output file and the screen.
struct OutputAndEcho {
    BlockOutput& output;
    void own(const OwnLine& line) { writeBoth(output, line); }
    bool convert(std::string_view line, int16_t& octave) {
        // Converted straight into the output block and the echo block.
        const std::span<char, convertRoom> room = lineSpace(output);
        const ConvertedLine result = convertInto(line, octave, room, echoSpace());
        const std::string_view converted(room.data(), result.length);
        endEchoLine(converted);
        endLine(output, converted.size());
        return result.mayClose && closesPhrase(converted);
    }
};

// Nothing kept: for lines whose effect on the state is all that counts.
struct NoOutput {
    bool converted = false;  // a line was converted
    std::array<char, convertRoom> room;
    std::array<char, convertRoom> copy;
    void own(const OwnLine&) {}
    bool convert(std::string_view line, int16_t& octave) {
        converted = true;
        const ConvertedLine result = convertInto(line, octave, room, copy);
        return result.mayClose && closesPhrase(std::string_view(room.data(), result.length));
    }
};

// The second half of a large block is converted on a thread of its own, from its first phrase
// header on, while the line loop converts the first half. The octave in force at that header is
// not known yet, and a header sets the line count; the first octave command after it sets the
// octave, whatever it was. So the thread looks for the first converted line with an octave
// command: when that line leaves the same octave and line count from each of the ten octaves
// before it (it does unless it is cut at 255 bytes), the lines after it come out the same as the
// loop would make them. The loop converts the lines up to that one itself and then takes the
// thread's lines as they are; otherwise it goes on alone.
struct SideConversion {
    Background worker;
    std::vector<char> output;  // the converted lines, as the output file has them
    std::vector<char> echo;    // and as the echo shows them
    std::size_t outputSize = 0;
    std::size_t echoSize = 0;
    const char* block = nullptr;  // the block, whole lines from start to end
    std::size_t start = 0;        // a phrase header line
    std::size_t end = 0;
    bool pending = false;    // given to the thread, not yet done with
    std::size_t meetAt = 0;  // where the line loop looks at the thread's work next
    // Found by the thread: whether its lines can be taken, the line after its first one with an
    // octave command, the first line it left, and the state after its lines.
    bool usable = false;
    std::size_t joinAt = 0;
    std::size_t stop = 0;
    PhraseState state;
};
SideConversion side;

// A second half smaller than this is not worth a thread.
constexpr std::size_t sideLeast = 8192;

// The lines the thread converts, after its first line with an octave command.
struct SideOutput {
    SideConversion& side;
    void own(const OwnLine& line) {
        storePiece(side.output.data() + side.outputSize, pieceAt(line.output.data()));
        side.outputSize += line.length + 2;
        storePiece(side.echo.data() + side.echoSize, pieceAt(line.echo.data()));
        side.echoSize += line.length + 1;
    }
    bool convert(std::string_view line, int16_t& octave) {
        char* to = side.output.data() + side.outputSize;
        char* echo = side.echo.data() + side.echoSize;
        const ConvertedLine result =
            convertInto(line, octave, std::span<char, convertRoom>(to, convertRoom),
                        std::span<char, convertRoom>(echo, convertRoom));
        to[result.length] = '\r';
        to[result.length + 1] = '\n';
        echo[result.length] = '\n';
        side.outputSize += result.length + 2;
        side.echoSize += result.length + 1;
        return result.mayClose && closesPhrase(std::string_view(to, result.length));
    }
    bool full() const {
        return side.outputSize + convertRoom > side.output.size() ||
               side.echoSize + convertRoom > side.echo.size();
    }
};

// Whether the line holds an octave letter with a byte after it.
bool holdsOctaveCommand(std::string_view line) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        if ((line[i] | 0x20) == 'o')
            return true;
    return false;
}

// The thread's work.
void convertSide(SideConversion& work) {
    work.usable = false;
    work.outputSize = 0;
    work.echoSize = 0;
    SideOutput kept{work};
    PhraseState state;  // the header at start sets its line count; its octave is found below
    bool found = false;
    std::size_t at = work.start;
    while (at < work.end && !(found && kept.full())) {
        // The line's end and whether it may hold a header, in one search: the block holds whole
        // lines up to end, with readable bytes after it.
        const char* from = work.block + at;
        std::size_t length = 0;
        uint32_t colons = 0;
        for (;; length += pieceSize) {
            const Piece bytes = pieceAt(from + length);
            const uint32_t lineFeeds = hitBits(bytes == '\n');
            const uint32_t colonBits = hitBits(bytes == phraseHeader[1]);
            if (lineFeeds != 0) {
                colons |= colonBits & ((lineFeeds & (0u - lineFeeds)) - 1);
                length += firstBit(lineFeeds);
                break;
            }
            colons |= colonBits;
        }
        const std::string_view line =
            keptLine(std::string_view(from, length), length > 0 ? from[length - 1] : '\0');
        at += length + 1;
        if (found) {
            handleLine(kept, state, line, colons != 0);
            continue;
        }
        PhraseState after = state;
        NoOutput probe;
        handleLine(probe, after, line, true);
        if (!probe.converted || !holdsOctaveCommand(line)) {
            // The line is the same from every octave.
            state = after;
            continue;
        }
        for (int16_t octave = 0; octave < 10; ++octave) {
            PhraseState tried{octave, state.lineCount};
            handleLine(probe, tried, line, true);
            if (tried.octave != after.octave || tried.lineCount != after.lineCount)
                return;
        }
        state = after;
        found = true;
        work.joinAt = at;
    }
    work.usable = found;
    work.stop = at;
    work.state = state;
}

// Gives the thread the second half of the block the reader has just started, if it is large.
void startSide(const BlockLineReader& input) {
    side.block = blockBytes(input);
    const std::size_t whole = std::min(input.markAt, input.filled - 1);
    const auto* lastLineEnd = static_cast<const char*>(::memrchr(side.block, '\n', whole));
    if (echoToTerminal || lastLineEnd == nullptr)
        return;
    side.end = static_cast<std::size_t>(lastLineEnd - side.block) + 1;
    // The first line after the first two fifths that starts with a phrase header: the line loop
    // has the block's last lines and the thread's lines to write besides its own.
    const char* header = side.block + std::max(input.next, side.end / 5 * 2);
    const char* const last = side.block + side.end;
    for (;;) {
        header = static_cast<const char*>(std::memchr(header, '\n', last - header));
        if (header == nullptr || last - header < 3)
            return;
        if ((header[1] | 0x20) == phraseHeader[0] && header[2] == phraseHeader[1])
            break;
        ++header;
    }
    side.start = static_cast<std::size_t>(header - side.block) + 1;
    if (side.end - side.start < sideLeast)
        return;
    side.output.resize(outputBlockSize);
    side.echo.resize(outputBlockSize);
    side.pending = true;
    side.meetAt = side.start;
    runInBackground(side.worker, [] { convertSide(side); });
}

// At the start of the thread's lines: the thread has found where the line loop takes them over,
// or the loop goes on alone. At that place: the thread's lines are taken, and the loop goes on
// after them.
void meetSide(BlockLineReader& input, BlockOutput& output, PhraseState& state) {
    waitForBackground(side.worker);
    if (!side.usable) {
        side.pending = false;
        return;
    }
    if (side.meetAt == side.start) {
        side.meetAt = side.joinAt;  // on to the line after the first octave command
        return;
    }
    side.pending = false;
    writeBlock(output);
    // After a failed write no more lines go out, to the screen either.
    if (output.failed)
        return;
    std::swap(output.blocks[output.filling], side.output);
    output.size = side.outputSize;
    flushEcho();
    writeRaw(std::string_view(side.echo.data(), side.echoSize));
    input.next = side.stop;
    input.ended = input.next == input.markAt;
    state = side.state;
}

}  // namespace

void convertMelody(BlockLineReader& input, BlockOutput& output) {
    // The copy starts in octave 4 and says so in a phrase of its own.
    PhraseState state;
    writeBlockLine(output, phraseHeader);
    writeBlockLine(output, "O4");
    writeBlockLine(output, std::string_view(&phraseEnd, 1));
    OutputAndEcho sink{output};
    std::string_view line;
    bool mayHoldHeader = true;
    const char* seenBlock = nullptr;
    while (!output.failed && nextBlockLine(input, line, mayHoldHeader)) {
        handleLine(sink, state, line, mayHoldHeader);
        if (blockBytes(input) != seenBlock) {
            seenBlock = blockBytes(input);
            if (side.pending) {
                waitForBackground(side.worker);
                side.pending = false;
            }
            startSide(input);
        } else if (side.pending && input.next == side.meetAt) {
            meetSide(input, output, state);
        }
    }
    waitForBackground(side.worker);
    side.pending = false;
}

int showRelpitchHelp() {
    consoleInit();
    showBanner();
    showUsage();
    return 0;
}

int runRelpitch(std::span<const std::string_view> parameters) {
    consoleInit();
    echoToTerminal = ::isatty(STDOUT_FILENO) == 1;
    // A terminal takes the echo in blocks too, not a line at a time: the console's requests and
    // the end of the program write out what is pending.
    static std::array<char, echoBlockSize + 1> terminalBuffer;
    if (echoToTerminal)
        std::setvbuf(stdout, terminalBuffer.data(), _IOFBF, terminalBuffer.size());
    if (parameters.empty()) {
        clearScreen();
        showBanner();
        showUsage();
        return 2;
    }
    const std::string input(parameters[0]);
    const PathParts inputParts = splitPath(input);
    PathParts outputParts = parameters.size() >= 2 ? splitPath(parameters[1]) : inputParts;
    if (parameters.size() < 2)
        outputParts.extension = outputExtension;
    const std::string outputPath = joinPath(outputParts);

    // Reading is all the input needs, so a read-only file is converted.
    if (!fileReadable(input)) {
        showInputMissing(input);
        return 1;
    }
    if (pathPresent(outputPath)) {
        showOutputPresent(outputPath);
        return 1;
    }
    clearScreen();
    showBanner();

    // Opened as a regular file again: the name may have changed since the check.
    const int inputFd = openFileToRead(input);
    if (inputFd < 0) {
        showInputMissing(input);
        return 1;
    }
    struct stat inputInfo {};
    ::fstat(inputFd, &inputInfo);
    if (!createBlockOutput(outputFile, outputPath, {.input = &inputInfo})) {
        ::close(inputFd);
        showOutputFailure(outputPath);
        return 1;
    }
    startBlockReading(inputReader, inputFd);
    convertMelody(inputReader, outputFile);
    finishBlockReading(inputReader);
    ::close(inputFd);
    // An incomplete copy is worse than none: it would pass for the whole melody.
    if (inputReader.error != 0) {
        discardBlockOutput(outputFile);
        showFileError(input, inputReader.error);
        return 1;
    }
    if (!closeBlockOutput(outputFile)) {
        showOutputFailure(outputPath);
        return 1;
    }
    flushEcho();
    return 0;
}
