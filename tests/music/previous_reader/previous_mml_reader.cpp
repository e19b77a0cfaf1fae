// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/music/previous_reader/previous_mml_reader.h"

#include <algorithm>
#include <limits>

#include "editor/editor_state.h"
#include "music/melody_format.h"

namespace previous {

MmlReadingState mmlReading;
NoteList noteList;
int32_t noteCount = 0;
MmlObserver mmlObserver = nullptr;

namespace {

constexpr std::size_t tokenBytes = 10;

constexpr char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// What a byte is to the reader, looked up once per character: the bits below, and for the seven
// letter notes (either case) their step 1..7.
enum : uint8_t {
    tokenStartBit = 1,  // starts a token: <>@ABCDEFGLORTV^ in either case
    noteBit = 2,        // a note command: CDEFGABR^
    digitBit = 4,
    signBit = 8,       // "+", "#" (sign 1) or "-" (sign -1)
    argumentBit = 16,  // a command that reads an argument: the token starts but "@" and "V"
};
struct ByteClass {
    uint8_t bits = 0;
    int16_t step = 0;
    int16_t sign = 0;
};
constexpr std::array<ByteClass, 256> byteClasses = [] {
    std::array<ByteClass, 256> table{};
    for (int b = 0; b < 256; ++b) {
        const char c = upper(static_cast<char>(b));
        ByteClass& entry = table[static_cast<std::size_t>(b)];
        if (std::string_view("<>@ABCDEFGLORTV^").find(c) != std::string_view::npos)
            entry.bits |= tokenStartBit;
        if (std::string_view("<>ABCDEFGLORT^").find(c) != std::string_view::npos)
            entry.bits |= argumentBit;
        if (std::string_view("CDEFGABR^").find(c) != std::string_view::npos)
            entry.bits |= noteBit;
        if (c >= '0' && c <= '9')
            entry.bits |= digitBit;
        if (c == '+' || c == '#' || c == '-') {
            entry.bits |= signBit;
            entry.sign = c == '-' ? int16_t{-1} : int16_t{1};
        }
        const std::size_t letter = std::string_view("CDEFGAB").find(c);
        if (letter != std::string_view::npos)
            entry.step = static_cast<int16_t>(letter + 1);
    }
    return table;
}();

const ByteClass& classOf(char c) {
    return byteClasses[static_cast<unsigned char>(c)];
}

bool isTokenStart(char c) {
    return (classOf(c).bits & tokenStartBit) != 0;
}

// Where the token being run starts in its body, for the observer.
std::size_t tokenOffset = 0;

void notify(MmlNotice notice, std::size_t offsetInToken = 0, int32_t value = 0) {
    if (mmlObserver != nullptr)
        mmlObserver(notice, tokenOffset + offsetInToken, value);
}

// Tells the observer which characters of a token's argument mean nothing where they stand.
// Positions count from 1; stop is where the scan ended, after the token when it ran to the end.
void reportArgument(std::string_view t, const TokenArgument& argument, std::size_t numberStart,
                    std::size_t numberEnd, std::size_t stop, bool numberValid) {
    const ByteClass& command = classOf(t[0]);
    const bool note = (command.bits & noteBit) != 0;
    const bool letter = command.step != 0;
    for (std::size_t p = 2; p <= t.size(); ++p) {
        // The number's characters are told of below, at its start.
        if (p == numberStart) {
            p = numberEnd;
            continue;
        }
        const char c = t[p - 1];
        if (c == '.' && p == t.size() && argument.dotted && note)
            continue;
        if (const ByteClass& k = classOf(c); (k.bits & signBit) != 0) {
            if (!letter || p >= stop || k.sign != argument.accidental)
                notify(MmlNotice::absorbed, p - 1);
        } else if (c == '&' && note) {
            notify(MmlNotice::tieDropped, p - 1);
        } else if (c == '.' && note) {
            notify(MmlNotice::dotHidden, p - 1);
        } else {
            notify(MmlNotice::absorbed, p - 1);
        }
    }
    if (numberStart != 0 && !numberValid)
        notify(MmlNotice::invalidNumber, numberStart - 1);
}

int16_t low16(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// readArgument into a record of the caller's: a record returned by value is put together from
// pieces in memory and read back whole, which stalls the processor at every token.
void scanArgument(std::string_view token, TokenArgument& argument) {
    argument = TokenArgument{};
    const std::string_view t = token.substr(0, tokenBytes);
    const std::size_t n = t.size();
    if (n <= 1)
        return;

    // Positions below count from 1, as the token's characters do: position p is t[p - 1].
    std::size_t numberStart = 0;
    std::size_t numberEnd = 0;
    std::size_t stop = n + 1;
    int16_t accidental = 0;
    // The number's text holds digits only, else it is read as 0: a sign after its first digit
    // is in its text, whether the number runs to the end or stops at a later character. The
    // token leaves room for nine digits at most, so the value fits.
    int32_t value = 0;
    bool numberValid = true;
    for (std::size_t p = 2; p <= n; ++p) {
        const char c = t[p - 1];
        const ByteClass& k = classOf(c);
        if ((k.bits & digitBit) != 0) {
            if (numberStart == 0)
                numberStart = p;
            value = value * 10 + (c - '0');
        } else if ((k.bits & signBit) != 0) {
            accidental = k.sign;
            if (numberStart != 0)
                numberValid = false;
        } else {
            accidental = 0;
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
    if (numberStart >= 3)
        accidental = classOf(t[1]).sign;
    argument.dotted = t[n - 1] == '.' && (numberStart == 0 || n > numberEnd);
    argument.hasNumber = numberStart != 0;
    argument.number = argument.hasNumber && numberValid ? value : 0;
    if (t[0] == '^')
        accidental = mmlReading.repeatAccidental;
    argument.accidental = accidental;
    mmlReading.repeatAccidental = accidental;
    if (mmlObserver != nullptr)
        reportArgument(t, argument, numberStart, numberEnd, stop, numberValid);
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
    if ((classOf(command).bits & argumentBit) == 0) {
        // "@", "V" and a body's first character that starts no command: skipped whole.
        notify(MmlNotice::ignoredCommand);
        return;
    }
    TokenArgument argument;
    scanArgument(token, argument);
    if (const int16_t step = classOf(command).step; step != 0) {
        addNote(step, argument, noteLength(argument));
        mmlReading.repeatStep = step;
        return;
    }
    switch (command) {
        case 'R': {
            addNote(-1, argument, noteLength(argument));
            break;
        }
        case '^': {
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
            if (argument.hasNumber)
                mmlReading.loadOctave = argument.number;
            if (!argument.hasNumber)
                notify(MmlNotice::noNumber);
            else if (argument.number < 3 || argument.number > 8)
                notify(MmlNotice::octaveOutOfRange, 0, argument.number);
            break;
        }
        case 'L': {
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
            if (argument.hasNumber)
                notify(MmlNotice::numberIgnored, 1);
            if (mmlReading.loadOctave < 8)
                ++mmlReading.loadOctave;
            else
                notify(MmlNotice::octaveLimit);
            break;
        case '<':
            if (argument.hasNumber)
                notify(MmlNotice::numberIgnored, 1);
            if (mmlReading.loadOctave > 3)
                --mmlReading.loadOctave;
            else
                notify(MmlNotice::octaveLimit);
            break;
        default:
            break;
    }
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The characters the scan keeps of a line: those that are not spaces.
void appendWithoutSpaces(std::string& text, std::string_view line) {
    if (line.find(' ') == std::string_view::npos) {
        text.append(line);
        return;
    }
    for (const char c : line)
        if (c != ' ')
            text.push_back(c);
}

// Where character index of the text being scanned came from.
MmlOrigin textOrigin(const PhraseTrace& trace, std::size_t index) {
    for (const TracedLine& piece : trace.lines) {
        if (index >= piece.count) {
            index -= piece.count;
            continue;
        }
        for (std::size_t i = 0; i < piece.size; ++i) {
            if (trace.bytes[piece.start + i] == ' ')
                continue;
            if (index == 0)
                return {piece.line, static_cast<uint32_t>(i + 1)};
            --index;
        }
    }
    return {};
}

void traceNotice(PhraseTrace& trace, MmlNotice notice, std::size_t textIndex) {
    trace.notices.push_back({notice, textOrigin(trace, textIndex)});
}

// Keeps the line among those of the text: count characters of it after the kept ones of what is
// pending; a join beyond 255 characters loses the rest.
void traceLine(PhraseTrace& trace, bool joined, std::string_view line, std::size_t kept,
               std::size_t count) {
    // A pending phrase always contains its header, so this line joins it: the pending lines stay.
    if (!joined) {
        trace.lines.clear();
        trace.bytes.clear();
    }
    if (count == 0 || kept >= melodyLineBytes)
        return;
    trace.lines.push_back({trace.line, trace.bytes.size(), line.size(), count});
    trace.bytes.append(line);
    if (joined && kept + count > melodyLineBytes) {
        traceNotice(trace, MmlNotice::phraseCut, melodyLineBytes);
        trace.lines.back().count = melodyLineBytes - kept;
    }
}

// The body: the text from first up to end, without its ";". Its origins wait until asked for.
void traceBody(PhraseTrace& trace, std::string_view text, std::size_t first, std::size_t end) {
    trace.bodyText.assign(text.substr(0, end));
    trace.bodyFirst = first;
    trace.bodyTraced = false;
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
}

// The body without its ";", in capitals.
void setBody(std::string& body, std::string_view rest) {
    body.assign(rest);
    if (rest.find(phraseEnd) != std::string_view::npos)
        std::erase(body, phraseEnd);
    for (char& c : body) c = upper(c);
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

MmlOrigin bodyOrigin(PhraseTrace& trace, std::size_t offset) {
    if (!trace.bodyTraced) {
        trace.text.clear();
        for (const TracedLine& piece : trace.lines) {
            std::size_t left = piece.count;
            for (std::size_t i = 0; i < piece.size && left > 0; ++i)
                if (trace.bytes[piece.start + i] != ' ') {
                    trace.text.push_back({piece.line, static_cast<uint32_t>(i + 1)});
                    --left;
                }
        }
        // The lines give as many origins as the text has characters; should they fall short, the
        // rest are unknown rather than read from outside.
        trace.text.resize(std::max(trace.text.size(), trace.bodyText.size()));
        trace.body.clear();
        for (std::size_t i = trace.bodyFirst; i < trace.bodyText.size(); ++i)
            if (trace.bodyText[i] != phraseEnd)
                trace.body.push_back(trace.text[i]);
        trace.bodyTraced = true;
    }
    return offset < trace.body.size() ? trace.body[offset] : MmlOrigin{};
}

bool pendingOrigin(const PhraseScan& scan, MmlOrigin& origin) {
    if (!scan.pending || scan.trace == nullptr || scan.trace->lines.empty())
        return false;
    origin = textOrigin(*scan.trace, 0);
    return true;
}

bool phraseBodyOfLine(PhraseScan& scan, std::string_view line, std::string& body) {
    line = line.substr(0, melodyLineBytes);
    std::string& text = scan.text;
    text.clear();
    if (scan.pending)
        text = scan.pendingText;
    const std::size_t kept = text.size();
    appendWithoutSpaces(text, line);
    if (scan.trace != nullptr)
        traceLine(*scan.trace, scan.pending, line, kept, text.size() - kept);
    if (scan.pending && text.size() > melodyLineBytes)
        text.resize(melodyLineBytes);
    const std::string_view view = text;
    if (!contains(view, phraseHeader) && !contains(view, capitalPhraseHeader)) {
        if (!contains(view, markerLine)) {
            if (scan.trace != nullptr && !view.empty())
                traceNotice(*scan.trace, MmlNotice::lineIgnored, 0);
            return false;
        }
        if (scan.trace != nullptr) {
            if (view.substr(0, markerLine.size()) != markerLine)
                traceNotice(*scan.trace, MmlNotice::headerDropped, 0);
            traceBody(*scan.trace, view, 3, view.size());
        }
        // The first three characters go, wherever the marker stood.
        setBody(body, view.substr(markerLine.size()));
        return true;
    }
    const bool complete = (!view.empty() && view.back() == phraseEnd) ||
                          view.find(voiceSeparator) != std::string_view::npos;
    if (!complete) {
        scan.pending = true;
        scan.pendingText.swap(text);
        return false;
    }
    if (scan.trace != nullptr)
        traceComplete(*scan.trace, view);
    std::string_view rest = view;
    // What follows the first "," is another voice, not read.
    rest = rest.substr(0, rest.find(voiceSeparator));
    const std::size_t colon = rest.find(phraseHeader.back());
    if (colon != std::string_view::npos)
        rest.remove_prefix(colon + 1);
    setBody(body, rest);
    scan.pending = false;
    scan.pendingText.clear();
    return true;
}

TokenArgument readArgument(std::string_view token) {
    TokenArgument argument;
    scanArgument(token, argument);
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

}  // namespace previous
