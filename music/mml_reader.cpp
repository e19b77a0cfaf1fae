// SPDX-License-Identifier: GPL-2.0-or-later
#include "music/mml_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "editor/editor_state.h"
#include "music/byte_search.h"
#include "music/melody_format.h"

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

// Where the token being run starts in its body, for the observer.
std::size_t tokenOffset = 0;

// What a reading tells: nothing (the editor's), only whether there is anything but notes to tell
// (a tool's first look at a body), or every notice to the observer.
enum class Telling : uint8_t { nothing, whetherAny, everything };

// Set by a reading that tells whetherAny when there is something to tell.
bool noticed = false;

// Told only in the reading a tool observes: the editor's reading has no such calls at all.
template <Telling telling>
void notify(MmlNotice notice, std::size_t offsetInToken = 0, int32_t value = 0) {
    if constexpr (telling == Telling::everything)
        mmlObserver(notice, tokenOffset + offsetInToken, value);
    if constexpr (telling == Telling::whetherAny) {
        if (notice != MmlNotice::noteRead)
            noticed = true;
    }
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
                notify<Telling::everything>(MmlNotice::absorbed, p - 1);
        } else if (c == '&' && note) {
            notify<Telling::everything>(MmlNotice::tieDropped, p - 1);
        } else if (c == '.' && note) {
            notify<Telling::everything>(MmlNotice::dotHidden, p - 1);
        } else {
            notify<Telling::everything>(MmlNotice::absorbed, p - 1);
        }
    }
    if (numberStart != 0 && !numberValid)
        notify<Telling::everything>(MmlNotice::invalidNumber, numberStart - 1);
}

int16_t low16(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// What the scan of a token's argument found, positions counting from 1 as the token's characters
// do (position p is the token's byte p - 1). stop is where the scan ended, after the token when it
// ran to the end.
struct ArgumentScan {
    std::size_t numberStart = 0;
    std::size_t numberEnd = 0;
    std::size_t stop = 0;
    int16_t accidental = 0;
    int32_t value = 0;
    bool numberValid = true;
};

// Scans a token starting at t[0] and gives its length. Within a body (toTokenEnd) the token runs
// up to the next token start among the size bytes; otherwise it is all of them. Only the first 10
// characters make its argument: the end is found and the argument read in the same pass.
template <bool toTokenEnd>
std::size_t scanToken(const char* t, std::size_t size, ArgumentScan& scan) {
    scan = ArgumentScan{};
    const std::size_t argumentEnd = std::min(size, tokenBytes);
    bool scanning = true;
    std::size_t i = 1;
    for (; i < size; ++i) {
        const char c = t[i];
        const ByteClass& k = classOf(c);
        if constexpr (toTokenEnd) {
            if ((k.bits & tokenStartBit) != 0)
                break;
            if (i >= argumentEnd || !scanning)
                continue;
        } else if (!scanning) {
            break;
        }
        // The number's text holds digits only, else it is read as 0: a sign after its first
        // digit is in its text, whether the number runs to the end or stops at a later
        // character. The token leaves room for nine digits at most, so the value fits.
        if ((k.bits & digitBit) != 0) {
            if (scan.numberStart == 0)
                scan.numberStart = i + 1;
            scan.value = scan.value * 10 + (c - '0');
        } else if ((k.bits & signBit) != 0) {
            scan.accidental = k.sign;
            if (scan.numberStart != 0)
                scan.numberValid = false;
        } else {
            scan.accidental = 0;
            if (scan.numberStart != 0) {
                scan.numberEnd = i;
                scan.stop = i + 1;
                scanning = false;
            }
        }
    }
    return i;
}

// Stage D's end for a token of n characters (at most 10) that scanToken read: the accidental,
// the number and the dot; a token of more than one character also sets repeatAccidental.
void finishArgument(MmlReadingState& state, const char* t, std::size_t n, ArgumentScan& scan,
                    TokenArgument& argument) {
    argument = TokenArgument{};
    if (n <= 1)
        return;
    if (scan.stop == 0)
        scan.stop = n + 1;
    // A number that runs to the end takes any signs after its digits into its text.
    if (scan.numberStart != 0 && scan.numberEnd == 0)
        scan.numberEnd = n;
    int16_t accidental = scan.accidental;
    if (scan.numberStart >= 3)
        accidental = classOf(t[1]).sign;
    argument.dotted = t[n - 1] == '.' && (scan.numberStart == 0 || n > scan.numberEnd);
    argument.hasNumber = scan.numberStart != 0;
    argument.number = argument.hasNumber && scan.numberValid ? scan.value : 0;
    if (t[0] == '^')
        accidental = state.repeatAccidental;
    argument.accidental = accidental;
    state.repeatAccidental = accidental;
}

template <Telling telling>
void addNote(const MmlReadingState& state, int16_t step, const TokenArgument& argument,
             int16_t length) {
    if (noteCount == std::numeric_limits<int32_t>::max())
        return;
    ++noteCount;
    if (noteCount <= noteListSize) {
        const auto i = static_cast<std::size_t>(noteCount);
        noteList.octave[i] = low16(state.loadOctave);
        noteList.step[i] = step;
        noteList.accidental[i] = argument.accidental;
        noteList.length[i] = length;
        noteList.dot[i] = argument.dotted ? 1 : 0;
        noteList.tie[i] = 0;
    }
    notify<telling>(MmlNotice::noteRead);
}

// Letter notes and rests: no upper bound on the length.
template <Telling telling>
int16_t noteLength(const MmlReadingState& state, const TokenArgument& argument) {
    const int16_t length = low16(argument.hasNumber ? argument.number : state.loadLength);
    if (argument.hasNumber && (length <= 0 || length != argument.number))
        notify<telling>(MmlNotice::lengthChanged, 0, argument.number);
    return length <= 0 ? int16_t{4} : length;
}

// Stage E: what a command other than an ignored one does with its argument. Taken for every
// token, it is compiled into its callers.
template <Telling telling>
[[gnu::always_inline]] inline void runCommand(MmlReadingState& state, char command,
                                              const TokenArgument& argument) {
    if (const int16_t step = classOf(command).step; step != 0) {
        addNote<telling>(state, step, argument, noteLength<telling>(state, argument));
        state.repeatStep = step;
        return;
    }
    switch (command) {
        case 'R': {
            addNote<telling>(state, -1, argument, noteLength<telling>(state, argument));
            break;
        }
        case '^': {
            // Before the first letter note there is no step to repeat, so no note.
            if (state.repeatStep < 1 || state.repeatStep > 7) {
                notify<telling>(MmlNotice::nothingToRepeat);
                break;
            }
            int32_t length = argument.hasNumber ? argument.number : state.loadLength;
            if (length <= 0 || length > 100) {
                if (argument.hasNumber)
                    notify<telling>(MmlNotice::lengthChanged, 0, length);
                length = 4;
            }
            addNote<telling>(state, state.repeatStep, argument, low16(length));
            break;
        }
        case 'O': {
            if (argument.hasNumber)
                state.loadOctave = argument.number;
            if (!argument.hasNumber)
                notify<telling>(MmlNotice::noNumber);
            else if (argument.number < 3 || argument.number > 8)
                notify<telling>(MmlNotice::octaveOutOfRange, 0, argument.number);
            break;
        }
        case 'L': {
            if (argument.hasNumber)
                state.loadLength = argument.number;
            if (!argument.hasNumber)
                notify<telling>(MmlNotice::noNumber);
            else if (argument.number <= 0 || argument.number > 100)
                notify<telling>(MmlNotice::lengthChanged, 0, argument.number);
            if (state.loadLength <= 0 || state.loadLength > 100)
                state.loadLength = 4;
            break;
        }
        case 'T': {
            if (argument.hasNumber)
                state.loadTempo = argument.number;
            if (!argument.hasNumber) {
                notify<telling>(MmlNotice::noNumber);
            } else {
                notify<telling>(MmlNotice::tempoSet, 0, argument.number);
                if (argument.number > 0xFFFF)
                    notify<telling>(MmlNotice::tempoChanged, 0, argument.number);
            }
            editorState.tempo = static_cast<uint16_t>(state.loadTempo);
            break;
        }
        case '>':
            if (argument.hasNumber)
                notify<telling>(MmlNotice::numberIgnored, 1);
            if (state.loadOctave < 8)
                ++state.loadOctave;
            else
                notify<telling>(MmlNotice::octaveLimit);
            break;
        case '<':
            if (argument.hasNumber)
                notify<telling>(MmlNotice::numberIgnored, 1);
            if (state.loadOctave > 3)
                --state.loadOctave;
            else
                notify<telling>(MmlNotice::octaveLimit);
            break;
        default:
            break;
    }
}

// The token as the writer writes it, a command with an optional sign, digits and a dot, within
// ten characters and followed by the next token or the body's end, read and run straight away;
// gives its length, or 0 for a token of another shape (nothing is then changed).
template <Telling telling>
[[gnu::always_inline]] inline std::size_t runPlainToken(MmlReadingState& state, const char* t,
                                                        std::size_t left) {
    const char command = upper(t[0]);
    if ((classOf(command).bits & argumentBit) == 0)
        return 0;
    const std::size_t limit = std::min(left, tokenBytes);
    std::size_t p = 1;
    int16_t sign = 0;
    if (p < limit && (classOf(t[p]).bits & signBit) != 0)
        sign = classOf(t[p++]).sign;
    int32_t value = 0;
    const std::size_t digits = p;
    for (; p < limit; ++p) {
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(t[p]) - '0');
        if (digit > 9)
            break;
        value = value * 10 + static_cast<int32_t>(digit);
    }
    const bool hasNumber = p > digits;
    const bool dotted = p < limit && t[p] == '.';
    p += dotted ? 1 : 0;
    if (p < left && (classOf(t[p]).bits & tokenStartBit) == 0)
        return 0;
    TokenArgument argument;
    if (p > 1) {
        // A dot after a sign with no digits sets the accidental back to natural.
        argument.accidental = hasNumber || !dotted ? sign : int16_t{0};
        argument.hasNumber = hasNumber;
        argument.number = value;
        argument.dotted = dotted;
        if (command == '^')
            argument.accidental = state.repeatAccidental;
        state.repeatAccidental = argument.accidental;
        // Of such a token only a sign a letter does not take and a dot no note takes mean
        // nothing.
        const ByteClass& kind = classOf(command);
        const bool signAbsorbed = sign != 0 && (kind.step == 0 || sign != argument.accidental);
        const bool dotAbsorbed = dotted && (kind.bits & noteBit) == 0;
        if (telling == Telling::whetherAny && (signAbsorbed || dotAbsorbed))
            noticed = true;
        if (telling == Telling::everything && (signAbsorbed || dotAbsorbed)) {
            // Positions from 1: the digits run up to lastDigit; a dot after them stops the scan.
            const std::size_t lastDigit = p - (dotted ? 1 : 0);
            reportArgument(std::string_view(t, p), argument, hasNumber ? digits + 1 : 0,
                           hasNumber ? lastDigit : 0, hasNumber && dotted ? lastDigit + 1 : p + 1,
                           true);
        }
    }
    runCommand<telling>(state, command, argument);
    return p;
}

// What a byte is to runCommonTokens, one small table each: the kind of a common token it starts
// (a letter's step 1..7, restKind or octaveKind; 0 for none), its sign, and whether it starts a
// token at all.
constexpr uint8_t restKind = 8;
constexpr uint8_t octaveKind = 9;
constexpr std::array<uint8_t, 256> commonKinds = [] {
    std::array<uint8_t, 256> table{};
    for (std::size_t b = 0; b < 256; ++b) {
        const ByteClass& k = byteClasses[b];
        const char c = upper(static_cast<char>(b));
        table[b] = k.step != 0 ? static_cast<uint8_t>(k.step)
                   : c == 'R'  ? restKind
                   : c == 'O'  ? octaveKind
                               : uint8_t{0};
    }
    return table;
}();
constexpr std::array<int8_t, 256> signs = [] {
    std::array<int8_t, 256> table{};
    for (std::size_t b = 0; b < 256; ++b) table[b] = static_cast<int8_t>(byteClasses[b].sign);
    return table;
}();
constexpr std::array<bool, 256> tokenStarts = [] {
    std::array<bool, 256> table{};
    for (std::size_t b = 0; b < 256; ++b) table[b] = (byteClasses[b].bits & tokenStartBit) != 0;
    return table;
}();

// How far runCommonTokens looks into a token: a command, a sign, four digits, a dot and the start
// of the next token.
constexpr std::size_t commonTokenReach = 8;

// Where the tokens runCommonTokens may start in a body of size bytes end.
constexpr std::size_t commonTokensEnd(std::size_t size) {
    return size >= commonTokenReach ? size - commonTokenReach + 1 : 0;
}

// Runs the tokens nearly every file is made of, from start on up to a token starting at end: a
// letter note or rest with a sign, up to four digits and a dot, and "O" with a number, that the
// reading tells nothing of. commonTokenReach bytes must be there to read from each token's start.
// The reading state is held in registers meanwhile, and each byte is looked at once. Stops at
// another token; gives where it stopped.
template <Telling telling>
[[gnu::noinline]] std::size_t runCommonTokens(MmlReadingState& state, const char* b,
                                              std::size_t start, std::size_t end) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(b);
    int32_t octave = state.loadOctave;
    const int16_t lengthSet = low16(state.loadLength);
    const int16_t defaultLength = lengthSet <= 0 ? int16_t{4} : lengthSet;
    int16_t repeatStep = state.repeatStep;
    int16_t repeatAccidental = state.repeatAccidental;
    int32_t count = noteCount;
    // Each token adds one note at the most: a count that could reach its limit here is left to
    // the general reading.
    if (end > start &&
        static_cast<std::size_t>(std::numeric_limits<int32_t>::max() - count) < end - start)
        return start;
    while (start < end) {
        const unsigned char* const t = bytes + start;
        const unsigned kind = commonKinds[t[0]];
        if (kind == 0)
            break;
        // q walks the token; c is the byte it is at.
        const unsigned char* q = t + 1;
        unsigned c = *q;
        const int16_t sign = signs[c];
        if (sign != 0) {
            // A sign means nothing to a rest or "O".
            if (kind >= restKind)
                break;
            c = *++q;
        }
        // Up to four digits, each taken as a branch of its own.
        unsigned value = c - unsigned{'0'};
        const bool hasNumber = value <= 9;
        if (hasNumber) {
            c = *++q;
            if (const unsigned d1 = c - unsigned{'0'}; d1 <= 9) {
                value = value * 10 + d1;
                c = *++q;
                if (const unsigned d2 = c - unsigned{'0'}; d2 <= 9) {
                    value = value * 10 + d2;
                    c = *++q;
                    if (const unsigned d3 = c - unsigned{'0'}; d3 <= 9) {
                        value = value * 10 + d3;
                        c = *++q;
                        if (c - unsigned{'0'} <= 9)
                            break;
                    }
                }
            }
        }
        const bool dotted = c == '.';
        if (dotted)
            c = *++q;
        if (!tokenStarts[c])
            break;
        const auto p = static_cast<std::size_t>(q - t);
        if (kind == octaveKind) {
            // "O" takes no dot, and without its number it changes nothing.
            if (!hasNumber || dotted)
                break;
            if (telling == Telling::whetherAny && (value < 3 || value > 8))
                noticed = true;
            octave = static_cast<int32_t>(value);
            repeatAccidental = 0;
            start += p;
            continue;
        }
        // A length of 0 is read as another; a dot after a sign with no digits drops the sign.
        if (hasNumber ? value == 0 : sign != 0 && dotted)
            break;
        if (p > 1)
            repeatAccidental = sign;
        ++count;
        if (count <= noteListSize) {
            const auto i = static_cast<std::size_t>(count);
            const bool letter = kind < restKind;
            noteList.octave[i] = low16(octave);
            noteList.step[i] = letter ? static_cast<int16_t>(kind) : int16_t{-1};
            noteList.accidental[i] = sign;
            noteList.length[i] = hasNumber ? static_cast<int16_t>(value) : defaultLength;
            noteList.dot[i] = dotted ? 1 : 0;
            noteList.tie[i] = 0;
        }
        if (kind < restKind)
            repeatStep = static_cast<int16_t>(kind);
        start += p;
    }
    state.loadOctave = octave;
    state.repeatStep = repeatStep;
    state.repeatAccidental = repeatAccidental;
    noteCount = count;
    return start;
}

// Cuts the body into tokens and runs each: its end, its argument and its command in one pass.
template <Telling telling>
void runBody(std::string_view body) {
    // The reading state is kept apart while the body is read, so that the notes' stores cannot
    // touch it; an observed reading keeps it where the observer may look.
    MmlReadingState apart = mmlReading;
    constexpr bool observed = telling == Telling::everything;
    MmlReadingState& state = observed ? mmlReading : apart;
    const char* const b = body.data();
    std::size_t start = 0;
    while (start < body.size()) {
        if constexpr (!observed) {
            start = runCommonTokens<telling>(state, b, start, commonTokensEnd(body.size()));
            if (start + commonTokenReach > body.size()) {
                // The last tokens are read from a copy with room after them; a token start
                // after the copied bytes ends the last.
                std::array<char, 2 * commonTokenReach> tail{};
                const std::size_t kept = body.size() - start;
                std::memcpy(tail.data(), b + start, kept);
                std::fill(tail.begin() + static_cast<std::ptrdiff_t>(kept), tail.end(), '<');
                start += runCommonTokens<telling>(state, tail.data(), 0, kept);
            }
            if (start == body.size())
                break;
        }
        const char* const t = b + start;
        const std::size_t left = body.size() - start;
        if constexpr (observed)
            tokenOffset = start;
        if (const std::size_t length = runPlainToken<telling>(state, t, left); length != 0) {
            start += length;
            continue;
        }
        ArgumentScan scan;
        const std::size_t length = scanToken<true>(t, left, scan);
        const std::size_t n = std::min(length, tokenBytes);
        if constexpr (observed)
            tokenOffset = start;
        if (length > tokenBytes)
            notify<telling>(MmlNotice::tokenCut, tokenBytes);
        const char command = upper(t[0]);
        if ((classOf(command).bits & argumentBit) == 0) {
            // "@", "V" and a body's first character that starts no command: skipped whole.
            notify<telling>(MmlNotice::ignoredCommand);
        } else {
            TokenArgument argument;
            finishArgument(state, t, n, scan, argument);
            if constexpr (observed) {
                if (n > 1)
                    reportArgument(std::string_view(t, n), argument, scan.numberStart,
                                   scan.numberEnd, scan.stop, scan.numberValid);
            } else if constexpr (telling == Telling::whetherAny) {
                if (n > 1)
                    noticed = true;
            }
            runCommand<telling>(state, command, argument);
        }
        start += length;
    }
    if constexpr (!observed)
        mmlReading = apart;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Copies the line's characters but its spaces to `to`, run by run; gives how many it copied.
std::size_t copyWithoutSpaces(char* to, std::string_view line) {
    const char* from = line.data();
    std::size_t left = line.size();
    char* out = to;
    for (;;) {
        const std::size_t run = findFirstOf<' '>(from, left);
        std::memcpy(out, from, run);
        out += run;
        if (run == left)
            return static_cast<std::size_t>(out - to);
        from += run + 1;
        left -= run + 1;
    }
}

// "p:" or "P:" anywhere in the text: a ":" with either letter before it.
bool holdsPhraseHeader(std::string_view text) {
    constexpr char colon = phraseHeader.back();
    for (std::size_t i = findFirstOf<colon>(text.data(), text.size()); i < text.size();
         i += 1 + findFirstOf<colon>(text.data() + i + 1, text.size() - i - 1))
        if (i > 0 &&
            (text[i - 1] == phraseHeader.front() || text[i - 1] == capitalPhraseHeader.front()))
            return true;
    return false;
}

// "a" to "z" as capitals, every other byte as it is. Eight bytes at a time: in each byte below
// 80h, adding 80h - "a" sets the high bit from "a" on, adding 80h - "z" - 1 from beyond "z" on.
// Sixteen at a time where the processor has them, the last sixteen taken again with those before
// (capitals stay capitals).
void upperInPlace(char* bytes, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (size >= 16) {
        const auto upperAt = [bytes](std::size_t at) {
            auto* const place = reinterpret_cast<__m128i*>(bytes + at);
            const __m128i chunk = _mm_loadu_si128(place);
            // Signed compares: the bytes from 80h on are below "a".
            const __m128i lower = _mm_cmpgt_epi8(chunk, _mm_set1_epi8('a' - 1)) &
                                  _mm_cmplt_epi8(chunk, _mm_set1_epi8('z' + 1));
            _mm_storeu_si128(place, _mm_sub_epi8(chunk, lower & _mm_set1_epi8(0x20)));
        };
        for (; i + 16 <= size; i += 16) upperAt(i);
        if (i < size)
            upperAt(size - 16);
        return;
    }
#endif
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t highBits = 0x80 * ones;
    for (; i + 8 <= size; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        const uint64_t low = word & ~highBits;
        const uint64_t fromA = low + (0x80 - 'a') * ones;
        const uint64_t pastZ = low + (0x80 - 'z' - 1) * ones;
        const uint64_t lower = fromA & ~pastZ & ~word & highBits;
        word -= lower >> 2;
        std::memcpy(bytes + i, &word, 8);
    }
    for (; i < size; ++i) bytes[i] = upper(bytes[i]);
}

// The body made in place from text[first, end): without its ";", in capitals.
std::string_view bodyInPlace(char* text, std::size_t first, std::size_t end) {
    char* const body = text + first;
    std::size_t size = end - first;
    // Nearly always the phrase's end mark is its last character and the only one.
    if (size > 0 && body[size - 1] == phraseEnd && !holdsAnyOf<phraseEnd>(body, size - 1))
        --size;
    else if (holdsAnyOf<phraseEnd>(body, size))
        size = static_cast<std::size_t>(std::remove(body, body + size, phraseEnd) - body);
    upperInPlace(body, size);
    return std::string_view(body, size);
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
    const std::size_t comma = findFirstOf<voiceSeparator>(text.data(), text.size());
    const std::string_view rest = text.substr(0, comma);
    if (comma != text.size() &&
        text.find_first_not_of(phraseEnd, comma + 1) != std::string_view::npos)
        traceNotice(trace, MmlNotice::secondVoice, comma);
    const std::size_t colon = findFirstOf<':'>(rest.data(), rest.size());
    std::size_t first = 0;
    if (colon != rest.size()) {
        const std::string_view header = rest.substr(0, colon);
        if (header != phraseHeader.substr(0, 1) && header != capitalPhraseHeader.substr(0, 1))
            traceNotice(trace, MmlNotice::headerDropped, 0);
        first = colon + 1;
    }
    traceBody(trace, text, first, rest.size());
}

// What counting a body's notes needs of its bytes: every byte of a note command starts a token
// and is a note, the last letter names the step "^" repeats, and a "T" sets the tempo.
struct NoteBytes {
    int32_t notes = 0;
    std::size_t lastLetter = std::numeric_limits<std::size_t>::max();
    bool tempo = false;
};

#if defined(__SSE2__)
// The sum of sixteen byte counts.
int32_t laneSum(__m128i lanes) {
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}
#endif

NoteBytes countNoteBytes(std::string_view body) {
    NoteBytes counted;
    const char* const b = body.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: with the case bit set, the letters A to G lie in a range and
    // "R" and "T" are single values. A note byte takes one from its lane (a match is all ones);
    // a lane counts up to 255 of them before its count is added up. The last bytes are taken
    // from a copy padded with zeros, which are none of these.
    const __m128i caseBit = _mm_set1_epi8(0x20);
    __m128i lanes = _mm_setzero_si128();
    __m128i tempos = _mm_setzero_si128();
    std::size_t laneBytes = 0;
    std::array<char, 16> tail{};
    for (; i < body.size(); i += 16) {
        const char* chunkBytes = b + i;
        if (i + 16 > body.size()) {
            std::memcpy(tail.data(), b + i, body.size() - i);
            chunkBytes = tail.data();
        }
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunkBytes));
        const __m128i folded = _mm_or_si128(chunk, caseBit);
        const __m128i offset = _mm_sub_epi8(folded, _mm_set1_epi8('a'));
        const __m128i letters = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(6)), offset);
        const __m128i notes = letters | _mm_cmpeq_epi8(folded, _mm_set1_epi8('r')) |
                              _mm_cmpeq_epi8(chunk, _mm_set1_epi8('^'));
        lanes = _mm_sub_epi8(lanes, notes);
        if (++laneBytes == 255) {
            counted.notes += laneSum(lanes);
            lanes = _mm_setzero_si128();
            laneBytes = 0;
        }
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(letters)); mask != 0)
            counted.lastLetter = i + 31 - static_cast<std::size_t>(__builtin_clz(mask));
        tempos = tempos | _mm_cmpeq_epi8(folded, _mm_set1_epi8('t'));
    }
    counted.notes += laneSum(lanes);
    counted.tempo = _mm_movemask_epi8(tempos) != 0;
#else
    for (; i < body.size(); ++i) {
        const ByteClass& k = classOf(b[i]);
        counted.notes += (k.bits & noteBit) != 0 ? 1 : 0;
        if (k.step != 0)
            counted.lastLetter = i;
        counted.tempo = counted.tempo || upper(b[i]) == 'T';
    }
#endif
    return counted;
}

// The sign a token of more than one character gives "^" to repeat, as readArgument works it out.
// A sign or none, digits and a dot, the shape nearly every token has, gives its sign straight.
int16_t tokenAccidental(std::string_view token) {
    const std::size_t n = std::min(token.size(), tokenBytes);
    const int16_t sign = classOf(token[1]).sign;
    std::size_t i = sign != 0 ? 2 : 1;
    const std::size_t digits = i;
    while (i < n && (classOf(token[i]).bits & digitBit) != 0) ++i;
    const bool numbered = i > digits;
    if (i < n && token[i] == '.')
        ++i;
    if (i == n && (numbered || sign == 0))
        return sign;
    return readArgument(token).accidental;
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

bool nextPhraseBody(PhraseScan& scan, std::string_view line, std::string_view& body) {
    line = line.substr(0, melodyLineBytes);
    char* const text = scan.text.data();
    const std::size_t kept = scan.pending ? scan.size : 0;
    // A phrase nearly always opens with a line of its header and what follows it, none of
    // which the scan looks for.
    if (!scan.pending && line.size() >= 2 &&
        (line[0] == phraseHeader.front() || line[0] == capitalPhraseHeader.front()) &&
        line[1] == phraseHeader.back() &&
        !holdsAnyOf<' ', phraseEnd, voiceSeparator, ':'>(line.data() + 2, line.size() - 2)) {
        std::memcpy(text, line.data(), line.size());
        if (scan.trace != nullptr)
            traceLine(*scan.trace, false, line, 0, line.size());
        scan.pending = true;
        scan.size = line.size();
        scan.bodyFirst = phraseHeader.size();
        scan.endMarkPending = false;
        return false;
    }
    if (scan.pending) {
        // Most lines inside a phrase hold none of the bytes the scan looks for: they are only
        // added. Such a line completes nothing, as the last byte kept is its own or was pending
        // already.
        const std::size_t special =
            findFirstOf<' ', phraseEnd, voiceSeparator, ':'>(line.data(), line.size());
        if (special == line.size()) {
            std::memcpy(text + kept, line.data(), line.size());
            if (scan.trace != nullptr)
                traceLine(*scan.trace, true, line, kept, line.size());
            scan.size = std::min(kept + line.size(), melodyLineBytes);
            return false;
        }
        // Nearly every phrase ends with a line whose only such byte is its last, the end mark:
        // the body runs from the header's ":" up to it.
        if (special + 1 == line.size() && line[special] == phraseEnd && !scan.endMarkPending &&
            scan.bodyFirst <= kept && kept + line.size() <= melodyLineBytes) {
            std::memcpy(text + kept, line.data(), line.size());
            const std::size_t size = kept + line.size();
            if (scan.trace != nullptr) {
                traceLine(*scan.trace, true, line, kept, line.size());
                traceComplete(*scan.trace, std::string_view(text, size));
            }
            char* const first = text + scan.bodyFirst;
            const std::size_t bodySize = size - 1 - scan.bodyFirst;
            upperInPlace(first, bodySize);
            body = std::string_view(first, bodySize);
            scan.pending = false;
            scan.size = 0;
            return true;
        }
    }
    const std::size_t added = copyWithoutSpaces(text + kept, line);
    std::size_t size = kept + added;
    if (scan.trace != nullptr)
        traceLine(*scan.trace, scan.pending, line, kept, added);
    if (scan.pending && size > melodyLineBytes)
        size = melodyLineBytes;
    const std::string_view view(text, size);
    // A pending phrase holds its header, which a join never cuts: only a new line is searched.
    if (!scan.pending && !holdsPhraseHeader(view)) {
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
        body = bodyInPlace(text, markerLine.size(), size);
        return true;
    }
    // What was pending holds no ",", or it would have completed.
    const std::size_t searched = std::min(kept, size);
    const bool complete = (size > 0 && view.back() == phraseEnd) ||
                          holdsAnyOf<voiceSeparator>(text + searched, size - searched);
    if (!complete) {
        scan.pending = true;
        scan.size = size;
        scan.bodyFirst = findFirstOf<phraseHeader.back()>(text, size) + 1;
        scan.endMarkPending = holdsAnyOf<phraseEnd>(text, size);
        return false;
    }
    if (scan.trace != nullptr)
        traceComplete(*scan.trace, view);
    // What follows the first "," is another voice, not read.
    const std::size_t end =
        searched + findFirstOf<voiceSeparator>(text + searched, size - searched);
    const std::size_t colon = findFirstOf<phraseHeader.back()>(text, end);
    body = bodyInPlace(text, colon != end ? colon + 1 : 0, end);
    scan.pending = false;
    scan.size = 0;
    return true;
}

bool phraseBodyOfLine(PhraseScan& scan, std::string_view line, std::string& body) {
    std::string_view view;
    if (!nextPhraseBody(scan, line, view))
        return false;
    body.assign(view);
    return true;
}

TokenArgument readArgument(std::string_view token) {
    ArgumentScan scan;
    const std::size_t n = std::min(token.size(), tokenBytes);
    scanToken<false>(token.data(), n, scan);
    TokenArgument argument;
    finishArgument(mmlReading, token.data(), n, scan, argument);
    return argument;
}

void countPhraseLine(std::string_view body) {
    if (noteCount < noteListSize || mmlReading.repeatStep < 1 || mmlReading.repeatStep > 7) {
        parsePhraseLine(body);
        return;
    }
    const NoteBytes counted = countNoteBytes(body);
    // A tempo sets the editor's: such a body, rare, is read whole.
    if (counted.tempo) {
        parsePhraseLine(body);
        return;
    }
    noteCount = counted.notes > std::numeric_limits<int32_t>::max() - noteCount
                    ? std::numeric_limits<int32_t>::max()
                    : noteCount + counted.notes;
    if (counted.lastLetter < body.size())
        mmlReading.repeatStep = classOf(body[counted.lastLetter]).step;
    // The sign "^" repeats is the one of the last token of more than one character that reads
    // an argument of its own.
    for (std::size_t end = body.size(); end > 0;) {
        std::size_t start = end - 1;
        while (start > 0 && (classOf(body[start]).bits & tokenStartBit) == 0) --start;
        const std::string_view token = body.substr(start, end - start);
        if (token.size() > 1 && (classOf(token[0]).bits & argumentBit) != 0 && token[0] != '^') {
            mmlReading.repeatAccidental = tokenAccidental(token);
            break;
        }
        end = start;
    }
}

void parsePhraseLine(std::string_view body) {
    if (mmlObserver != nullptr)
        runBody<Telling::everything>(body);
    else
        runBody<Telling::nothing>(body);
}

bool parsePhraseLineNoticing(std::string_view body) {
    noticed = false;
    runBody<Telling::whetherAny>(body);
    return noticed;
}
