#include "music/mml_reader.h"

#include <algorithm>
#include <limits>

#include "editor/editor_state.h"
#include "music/melody_format.h"
#include "platform/console/console.h"

MmlReadingState mmlReading;
NoteList noteList;
int32_t noteCount = 0;

namespace {

constexpr std::size_t tokenBytes = 10;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr std::array<bool, 256> tokenStarts = [] {
    std::array<bool, 256> table{};
    for (char c : std::string_view("<>@ABCDEFGLORTV^")) {
        table[static_cast<unsigned char>(c)] = true;
        if (c >= 'A' && c <= 'Z')
            table[static_cast<unsigned char>(c - 'A' + 'a')] = true;
    }
    return table;
}();

bool isTokenStart(char c) {
    return tokenStarts[static_cast<unsigned char>(c)];
}

int16_t low16(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// Digits only, else 0; the token leaves room for nine digits at most, so the value fits.
int32_t decimalValue(std::string_view text) {
    if (text.empty())
        return 0;
    int32_t value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

void addNote(int16_t step, const TokenArgument& argument, int16_t length) {
    if (noteCount == std::numeric_limits<int32_t>::max())
        return;
    ++noteCount;
    if (noteCount > noteListSize)
        return;
    const auto i = static_cast<std::size_t>(noteCount);
    noteList.octave[i] = low16(mmlReading.loadOctave);
    noteList.step[i] = step;
    noteList.accidental[i] = argument.accidental;
    noteList.length[i] = length;
    noteList.dot[i] = argument.dotted ? 1 : 0;
    noteList.tie[i] = 0;
}

// Letter notes and rests: no upper bound on the length.
int16_t noteLength(const TokenArgument& argument) {
    const int16_t length = low16(argument.hasNumber ? argument.number : mmlReading.loadLength);
    return length <= 0 ? int16_t{4} : length;
}

void runToken(std::string_view token) {
    const char command = upper(token.front());
    static constexpr std::string_view letters = "CDEFGAB";
    const std::size_t letter = letters.find(command);
    if (letter != std::string_view::npos) {
        const TokenArgument argument = readArgument(token);
        const auto step = static_cast<int16_t>(letter + 1);
        addNote(step, argument, noteLength(argument));
        mmlReading.repeatStep = step;
        return;
    }
    switch (command) {
        case 'R': {
            const TokenArgument argument = readArgument(token);
            addNote(-1, argument, noteLength(argument));
            break;
        }
        case '^': {
            const TokenArgument argument = readArgument(token);
            // Before the first letter note there is no step to repeat, so no note.
            if (mmlReading.repeatStep < 1 || mmlReading.repeatStep > 7)
                break;
            int32_t length = argument.hasNumber ? argument.number : mmlReading.loadLength;
            if (length <= 0 || length > 100)
                length = 4;
            addNote(mmlReading.repeatStep, argument, low16(length));
            break;
        }
        case 'O': {
            const TokenArgument argument = readArgument(token);
            if (argument.hasNumber)
                mmlReading.loadOctave = argument.number;
            break;
        }
        case 'L': {
            const TokenArgument argument = readArgument(token);
            if (argument.hasNumber)
                mmlReading.loadLength = argument.number;
            if (mmlReading.loadLength <= 0 || mmlReading.loadLength > 100)
                mmlReading.loadLength = 4;
            break;
        }
        case 'T': {
            const TokenArgument argument = readArgument(token);
            if (argument.hasNumber)
                mmlReading.loadTempo = argument.number;
            editorState.tempo = static_cast<uint16_t>(mmlReading.loadTempo);
            break;
        }
        case '>':
            readArgument(token);
            if (mmlReading.loadOctave < 8)
                ++mmlReading.loadOctave;
            break;
        case '<':
            readArgument(token);
            if (mmlReading.loadOctave > 3)
                --mmlReading.loadOctave;
            break;
        default:
            // "@", "V" and a body's first character that starts no command: skipped whole.
            break;
    }
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

void resetMusicReading() {
    mmlReading = MmlReadingState{};
    noteList = NoteList{};
    noteCount = 0;
}

void startReading() {
    mmlReading.loadTempo = editorState.tempo;
    mmlReading.loadOctave = editorState.leftOctave;
    mmlReading.loadLength = editorState.baseLength;
    noteCount = 0;
}

bool phraseBodyOfLine(PhraseScan& scan, std::string_view line, std::string& body) {
    std::string text = removeSpaces(line.substr(0, melodyLineBytes));
    if (scan.pending) {
        text = scan.pendingText + text;
        if (text.size() > melodyLineBytes)
            text.resize(melodyLineBytes);
    }
    if (!contains(text, phraseHeader) && !contains(text, capitalPhraseHeader)) {
        if (!contains(text, markerLine))
            return false;
        // The first three characters go, wherever the marker stood.
        body = removeChar(upperCase(std::string_view(text).substr(markerLine.size())), phraseEnd);
        return true;
    }
    const bool complete = (!text.empty() && text.back() == phraseEnd) ||
                          text.find(voiceSeparator) != std::string::npos;
    if (!complete) {
        scan.pending = true;
        scan.pendingText = text;
        return false;
    }
    std::string_view rest = text;
    // What follows the first "," is another voice, not read.
    rest = rest.substr(0, rest.find(voiceSeparator));
    const std::size_t colon = rest.find(phraseHeader.back());
    if (colon != std::string_view::npos)
        rest.remove_prefix(colon + 1);
    body = removeChar(upperCase(rest), phraseEnd);
    scan.pending = false;
    scan.pendingText.clear();
    return true;
}

TokenArgument readArgument(std::string_view token) {
    TokenArgument argument;
    const std::string_view t = token.substr(0, tokenBytes);
    const std::size_t n = t.size();
    if (n <= 1)
        return argument;

    // Positions below count from 1, as the token's characters do: position p is t[p - 1].
    std::size_t numberStart = 0;
    std::size_t numberEnd = 0;
    for (std::size_t p = 2; p <= n; ++p) {
        const char c = t[p - 1];
        if (isDigit(c)) {
            if (numberStart == 0)
                numberStart = p;
        } else if (c == '+' || c == '#') {
            argument.accidental = 1;
        } else if (c == '-') {
            argument.accidental = -1;
        } else {
            argument.accidental = 0;
            if (numberStart != 0) {
                numberEnd = p - 1;
                break;
            }
        }
    }
    // A number that runs to the end takes any signs after its digits into its text.
    if (numberStart != 0 && numberEnd == 0)
        numberEnd = n;
    if (numberStart >= 3) {
        const char sign = t[1];
        argument.accidental = (sign == '+' || sign == '#') ? int16_t{1}
                              : sign == '-'                ? int16_t{-1}
                                                           : int16_t{0};
    }
    argument.dotted = t[n - 1] == '.' && (numberStart == 0 || n > numberEnd);
    argument.hasNumber = numberStart != 0;
    if (argument.hasNumber)
        argument.number = decimalValue(t.substr(numberStart - 1, numberEnd - numberStart + 1));
    if (t[0] == '^')
        argument.accidental = mmlReading.repeatAccidental;
    mmlReading.repeatAccidental = argument.accidental;
    return argument;
}

void parsePhraseLine(std::string_view body) {
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = start + 1;
        while (end < body.size() && !isTokenStart(body[end])) ++end;
        runToken(body.substr(start, std::min(end - start, tokenBytes)));
        start = end;
    }
}
