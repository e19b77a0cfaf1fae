// SPDX-License-Identifier: GPL-2.0-or-later
#include "relpitch/relpitch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace

// The line loop. phraseLineCount is 0 right after a phrase header and 1 while the phrase is
// open; every other line counts it up, so 2 or more means the phrase is closed.
void convertMelody(BlockLineReader& input, BlockOutput& output) {
    // The copy starts in octave 4 and says so in a phrase of its own.
    int16_t currentOctave = 4;
    int16_t phraseLineCount = 0;
    writeBlockLine(output, phraseHeader);
    writeBlockLine(output, "O4");
    writeBlockLine(output, std::string_view(&phraseEnd, 1));
    std::string_view line;
    bool mayHoldHeader = true;
    while (!output.failed && nextBlockLine(input, line, mayHoldHeader)) {
        if (mayHoldHeader && (startsWithPhraseHeader(line) || holdsPhraseHeader(line))) {
            phraseLineCount = 0;
            writeBoth(output, phraseHeaderLine);
        } else {
            phraseLineCount = static_cast<int16_t>(phraseLineCount + 1);
        }
        if (phraseLineCount != 1)
            continue;
        const char first = line.empty() ? '\0' : line.front();
        if (first == phraseEnd) {
            writeBoth(output, phraseEndLine);
        } else if (first != voiceSeparator) {
            // Converted straight into the output block and the echo block.
            const std::span<char, convertRoom> room = lineSpace(output);
            const ConvertedLine result = convertInto(line, currentOctave, room, echoSpace());
            const std::string_view converted(room.data(), result.length);
            endEchoLine(converted);
            endLine(output, converted.size());
            if (!result.mayClose || !closesPhrase(converted))
                phraseLineCount = static_cast<int16_t>(phraseLineCount - 1);
        }
    }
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
