#include "music/mml_reader.h"

#include <algorithm>
#include <limits>

#include "editor/editor_state.h"
#include "music/melody_format.h"
#include "platform/console/console.h"

MmlReadingState mmlReading;
NoteList noteList;
int32_t noteCount = 0;
MmlObserver mmlObserver = nullptr;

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

// Where the token being run starts in its body, for the observer.
std::size_t tokenOffset = 0;

void notify(MmlNotice notice, std::size_t offsetInToken = 0, int32_t value = 0) {
    if (mmlObserver != nullptr)
        mmlObserver(notice, tokenOffset + offsetInToken, value);
}

bool isNoteCommand(char command) {
    return std::string_view("CDEFGABR^").find(upper(command)) != std::string_view::npos;
}

// Tells the observer which characters of a token's argument mean nothing where they stand.
// Positions count from 1; stop is where the scan ended, after the token when it ran to the end.
void reportArgument(std::string_view t, const TokenArgument& argument, std::size_t numberStart,
                    std::size_t numberEnd, std::size_t stop) {
    const char command = upper(t[0]);
    const bool note = isNoteCommand(command);
    const bool letter = note && command != 'R' && command != '^';
    for (std::size_t p = 2; p <= t.size(); ++p) {
        const char c = t[p - 1];
        if (numberStart != 0 && p >= numberStart && p <= numberEnd)
            continue;
        if (c == '.' && p == t.size() && argument.dotted && note)
            continue;
        if (c == '+' || c == '#' || c == '-') {
            const int16_t sign = c == '-' ? int16_t{-1} : int16_t{1};
            if (!letter || p >= stop || sign != argument.accidental)
                notify(MmlNotice::absorbed, p - 1);
        } else if (c == '&' && note) {
            notify(MmlNotice::tieDropped, p - 1);
        } else if (c == '.' && note) {
            notify(MmlNotice::dotHidden, p - 1);
        } else {
            notify(MmlNotice::absorbed, p - 1);
        }
    }
    if (numberStart != 0) {
        for (std::size_t p = numberStart; p <= numberEnd; ++p)
            if (!isDigit(t[p - 1])) {
                notify(MmlNotice::invalidNumber, numberStart - 1);
                break;
            }
    }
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
    if (noteCount <= noteListSize) {
        const auto i = static_cast<std::size_t>(noteCount);
        noteList.octave[i] = low16(mmlReading.loadOctave);
        noteList.step[i] = step;
        noteList.accidental[i] = argument.accidental;
        noteList.length[i] = length;
        noteList.dot[i] = argument.dotted ? 1 : 0;
        noteList.tie[i] = 0;
    }
    notify(MmlNotice::noteRead);
}

// Letter notes and rests: no upper bound on the length.
int16_t noteLength(const TokenArgument& argument) {
    const int16_t length = low16(argument.hasNumber ? argument.number : mmlReading.loadLength);
    if (argument.hasNumber && (length <= 0 || length != argument.number))
        notify(MmlNotice::lengthChanged, 0, argument.number);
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
            if (mmlReading.repeatStep < 1 || mmlReading.repeatStep > 7) {
                notify(MmlNotice::nothingToRepeat);
                break;
            }
            int32_t length = argument.hasNumber ? argument.number : mmlReading.loadLength;
            if (length <= 0 || length > 100) {
                if (argument.hasNumber)
                    notify(MmlNotice::lengthChanged, 0, length);
                length = 4;
            }
            addNote(mmlReading.repeatStep, argument, low16(length));
            break;
        }
        case 'O': {
            const TokenArgument argument = readArgument(token);
            if (argument.hasNumber)
                mmlReading.loadOctave = argument.number;
            if (!argument.hasNumber)
                notify(MmlNotice::noNumber);
            else if (argument.number < 3 || argument.number > 8)
                notify(MmlNotice::octaveOutOfRange, 0, argument.number);
            break;
        }
        case 'L': {
            const TokenArgument argument = readArgument(token);
            if (argument.hasNumber)
                mmlReading.loadLength = argument.number;
            if (!argument.hasNumber)
                notify(MmlNotice::noNumber);
            else if (argument.number <= 0 || argument.number > 100)
                notify(MmlNotice::lengthChanged, 0, argument.number);
            if (mmlReading.loadLength <= 0 || mmlReading.loadLength > 100)
                mmlReading.loadLength = 4;
            break;
        }
        case 'T': {
            const TokenArgument argument = readArgument(token);
            if (argument.hasNumber)
                mmlReading.loadTempo = argument.number;
            if (!argument.hasNumber) {
                notify(MmlNotice::noNumber);
            } else {
                notify(MmlNotice::tempoSet, 0, argument.number);
                if (argument.number > 0xFFFF)
                    notify(MmlNotice::tempoChanged, 0, argument.number);
            }
            editorState.tempo = static_cast<uint16_t>(mmlReading.loadTempo);
            break;
        }
        case '>':
            if (readArgument(token).hasNumber)
                notify(MmlNotice::numberIgnored, 1);
            if (mmlReading.loadOctave < 8)
                ++mmlReading.loadOctave;
            else
                notify(MmlNotice::octaveLimit);
            break;
        case '<':
            if (readArgument(token).hasNumber)
                notify(MmlNotice::numberIgnored, 1);
            if (mmlReading.loadOctave > 3)
                --mmlReading.loadOctave;
            else
                notify(MmlNotice::octaveLimit);
            break;
        default:
            // "@", "V" and a body's first character that starts no command: skipped whole.
            notify(MmlNotice::ignoredCommand);
            break;
    }
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

void traceNotice(PhraseTrace& trace, MmlNotice notice, std::size_t textIndex) {
    trace.notices.push_back({notice, trace.text[textIndex]});
}

// The origins of the characters the scan keeps of a line: those that are not spaces, after what
// is pending; a join beyond 255 characters loses the rest.
void traceLine(PhraseTrace& trace, const PhraseScan& scan, std::string_view line) {
    trace.text.clear();
    // A pending phrase always contains its header, so this line joins it: the pending origins
    // are taken over, not copied.
    if (scan.pending)
        trace.text.swap(trace.pending);
    const std::size_t kept = trace.text.size();
    for (std::size_t i = 0; i < line.size() && i < melodyLineBytes; ++i)
        if (line[i] != ' ')
            trace.text.push_back({trace.line, static_cast<uint32_t>(i + 1)});
    if (scan.pending && trace.text.size() > melodyLineBytes) {
        if (kept < melodyLineBytes)
            traceNotice(trace, MmlNotice::phraseCut, melodyLineBytes);
        trace.text.resize(melodyLineBytes);
    }
}

// The origins of a body: the text from first up to end, without its ";".
void traceBody(PhraseTrace& trace, std::string_view text, std::size_t first, std::size_t end) {
    trace.body.clear();
    for (std::size_t i = first; i < end; ++i)
        if (text[i] != phraseEnd)
            trace.body.push_back(trace.text[i]);
}

// What a complete phrase line loses: the text before its ":" (but the "p") and a second voice.
void traceComplete(PhraseTrace& trace, std::string_view text) {
    const std::size_t comma = text.find(voiceSeparator);
    const std::string_view rest = text.substr(0, comma);
    if (comma != std::string_view::npos &&
        text.find_first_not_of(phraseEnd, comma + 1) != std::string_view::npos)
        traceNotice(trace, MmlNotice::secondVoice, comma);
    const std::size_t colon = rest.find(':');
    std::size_t first = 0;
    if (colon != std::string_view::npos) {
        const std::string_view header = rest.substr(0, colon);
        if (header != phraseHeader.substr(0, 1) && header != capitalPhraseHeader.substr(0, 1))
            traceNotice(trace, MmlNotice::headerDropped, 0);
        first = colon + 1;
    }
    traceBody(trace, text, first, rest.size());
    trace.pending.clear();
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
    if (scan.trace != nullptr)
        traceLine(*scan.trace, scan, line);
    if (scan.pending) {
        text = scan.pendingText + text;
        if (text.size() > melodyLineBytes)
            text.resize(melodyLineBytes);
    }
    if (!contains(text, phraseHeader) && !contains(text, capitalPhraseHeader)) {
        if (!contains(text, markerLine)) {
            if (scan.trace != nullptr && !text.empty())
                traceNotice(*scan.trace, MmlNotice::lineIgnored, 0);
            return false;
        }
        if (scan.trace != nullptr) {
            if (std::string_view(text).substr(0, markerLine.size()) != markerLine)
                traceNotice(*scan.trace, MmlNotice::headerDropped, 0);
            traceBody(*scan.trace, text, 3, text.size());
        }
        // The first three characters go, wherever the marker stood.
        body = removeChar(upperCase(std::string_view(text).substr(markerLine.size())), phraseEnd);
        return true;
    }
    const bool complete = (!text.empty() && text.back() == phraseEnd) ||
                          text.find(voiceSeparator) != std::string::npos;
    if (!complete) {
        scan.pending = true;
        scan.pendingText = text;
        if (scan.trace != nullptr)
            scan.trace->pending.swap(scan.trace->text);
        return false;
    }
    if (scan.trace != nullptr)
        traceComplete(*scan.trace, text);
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
    std::size_t stop = n + 1;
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
                stop = p;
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
    if (mmlObserver != nullptr)
        reportArgument(t, argument, numberStart, numberEnd, stop);
    return argument;
}

void parsePhraseLine(std::string_view body) {
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = start + 1;
        while (end < body.size() && !isTokenStart(body[end])) ++end;
        tokenOffset = start;
        if (end - start > tokenBytes)
            notify(MmlNotice::tokenCut, tokenBytes);
        runToken(body.substr(start, std::min(end - start, tokenBytes)));
        start = end;
    }
}
