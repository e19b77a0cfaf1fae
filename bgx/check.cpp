// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/check.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>

#include "bgx/commands.h"
#include "bgx/melody_pieces.h"
#include "music/byte_search.h"
#include "music/melody_format.h"
#include "music/playback.h"
#include "platform/console/console.h"
#include "platform/visible_text/visible_text.h"

namespace {

constexpr int64_t editorNotes = 1000;
constexpr std::string_view tokenStarts = "<>@ABCDEFGLORTV^";

bool isLead(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
}
bool isTrail(unsigned char b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// A character of a line as a terminal shows it: its text and the screen columns it takes.
struct ShownCharacter {
    std::size_t bytes = 1;
    std::string text;
    std::size_t width = 1;
};

std::string hexByte(unsigned char b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string("\\x") + digits[b >> 4] + digits[b & 15];
}

ShownCharacter shownCharacterAt(std::string_view bytes, std::size_t i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x20 || b == 0x7F)
        return {1, std::string("^") + static_cast<char>(b == 0x7F ? '?' : b + 0x40), 2};
    if (b < 0x80)
        return {1, std::string(1, static_cast<char>(b)), 1};
    const bool pair =
        isLead(b) && i + 1 < bytes.size() && isTrail(static_cast<unsigned char>(bytes[i + 1]));
    const std::string_view character = bytes.substr(i, pair ? 2 : 1);
    const std::string decoded = fromSjis(character);
    // A byte that is no character comes back as it was; a C1 control is a terminal command.
    const bool c1Control = decoded.size() == 2 && static_cast<unsigned char>(decoded[0]) == 0xC2 &&
                           static_cast<unsigned char>(decoded[1]) < 0xA0;
    if (decoded.empty() || decoded == character || c1Control) {
        if (!pair)
            return {1, hexByte(b), 4};
        return {2, hexByte(b) + hexByte(static_cast<unsigned char>(bytes[i + 1])), 8};
    }
    return {character.size(), decoded, character.size()};
}

// The characters of text, decoded, in quotes for a message.
std::string quoted(std::string_view bytes) {
    std::string text = "'";
    for (std::size_t i = 0; i < bytes.size();) {
        const ShownCharacter c = shownCharacterAt(bytes, i);
        text += c.text;
        i += c.bytes;
    }
    return text + "'";
}

std::string sourceAt(uint64_t line, uint32_t column) {
    return std::to_string(line) + ":" + std::to_string(column);
}

// What the observer saw of one body, dealt with when the body has been read.
struct BodyEvent {
    MmlNotice notice{};
    std::size_t offset = 0;
    int32_t value = 0;
};

// How a note read sounds with the keyboard at the left octave. The top key sounds its C with the
// note's own sign, whatever the letter.
enum class NoteSound : uint8_t { asWritten, silent, topKeyFlat, topKey, topKeySharp, rest };

bool onTopKey(NoteSound sound) {
    return sound == NoteSound::topKeyFlat || sound == NoteSound::topKey ||
           sound == NoteSound::topKeySharp;
}

struct NoteRun {
    NoteSound sound = NoteSound::asWritten;
    MmlOrigin first;
    MmlOrigin last;
    uint64_t count = 0;
    std::string sounding;  // for topKey: what the first note sounds as
};

struct TempoAt {
    MmlOrigin origin;
    int32_t value = 0;
};

struct CheckState {
    std::vector<CheckProblem>* problems = nullptr;
    BgxSettings settings;
    MelodyStream* stream = nullptr;
    PhraseTrace* trace = nullptr;
    std::vector<BodyEvent> events;
    std::vector<NoteSound> noteSounds;  // one per noteRead event of the body
    bool beyondAscii = false;           // the body has a byte above 7Fh
    int64_t notes = 0;
    bool pastEditorNotes = false;
    std::vector<TempoAt> tempos;
    NoteRun run;
    std::vector<uint64_t> cutLines;
    // The phrase cut at 255 characters that is still pending, as an index into problems.
    bool cutPending = false;
    std::size_t cutProblem = 0;
    // The phrase still open at the end of the file, as an index into problems.
    std::size_t pendingProblem = SIZE_MAX;
    MmlOrigin pendingStart;
};
CheckState check;

void add(MmlOrigin at, CheckSeverity severity, std::string message, uint32_t span = 1,
         std::string fix = {}) {
    if (at.line == 0)
        return;
    check.problems->push_back(
        {at.line, at.column, span, severity, std::move(message), std::move(fix)});
}

// The bytes of a line of the text now traced, as read (at most 255).
std::string_view tracedLine(uint64_t line) {
    for (const TracedLine& piece : check.trace->lines)
        if (piece.line == line)
            return std::string_view(check.trace->bytes).substr(piece.start, piece.size);
    return {};
}

// Whether the byte at the place is part of a character beyond ASCII: a byte of a double-byte
// Shift JIS character, a half-width kana or a byte that is no character.
bool foreignAt(MmlOrigin at) {
    const std::string_view line = tracedLine(at.line);
    if (at.column < 1 || at.column > line.size())
        return false;
    for (std::size_t i = 0; i < line.size();) {
        const auto b = static_cast<unsigned char>(line[i]);
        const bool pair =
            isLead(b) && i + 1 < line.size() && isTrail(static_cast<unsigned char>(line[i + 1]));
        const std::size_t size = pair ? 2 : 1;
        if (at.column - 1 < i + size)
            return b >= 0x80;
        i += size;
    }
    return false;
}

// Whether b follows a on its line with nothing but blanks between them.
bool blanksBetween(MmlOrigin a, MmlOrigin b) {
    if (a.line != b.line || b.column <= a.column)
        return false;
    const std::string_view line = tracedLine(a.line);
    for (uint32_t c = a.column + 1; c < b.column; ++c)
        if (c > line.size() || line[c - 1] != ' ')
            return false;
    return true;
}

void flushRun() {
    NoteRun& run = check.run;
    if (run.count == 0 || run.sound == NoteSound::asWritten) {
        run = NoteRun{};
        return;
    }
    const std::string left = std::to_string(check.settings.leftOctave);
    const std::string last = sourceAt(run.last.line, run.last.column);
    const std::string more =
        run.count > 2
            ? " (this and the next " + std::to_string(run.count - 1) + " notes, to " + last + ")"
        : run.count > 1 ? " (this and the next note, at " + last + ")"
                        : "";
    if (run.sound == NoteSound::silent)
        add(run.first, CheckSeverity::error,
            "note outside the keyboard at left octave " + left + ": sounds nothing" + more);
    else
        add(run.first, CheckSeverity::error,
            "note above the keyboard at left octave " + left + ": sounds as " + run.sounding +
                ", the top key" + more);
    run = NoteRun{};
}

void takeNote(MmlOrigin at, NoteSound sound) {
    NoteRun& run = check.run;
    // Rests sound as written and part no run of notes.
    if (sound == NoteSound::rest)
        return;
    if (run.count > 0 && run.sound != sound)
        flushRun();
    if (sound == NoteSound::asWritten)
        return;
    if (run.count == 0) {
        run.sound = sound;
        run.first = at;
        if (onTopKey(sound))
            run.sounding =
                pitchName(writtenPitch(static_cast<int16_t>(check.settings.leftOctave + 3), 1,
                                       static_cast<int16_t>(static_cast<int>(sound) -
                                                            static_cast<int>(NoteSound::topKey))));
    }
    run.last = at;
    ++run.count;
}

// How a note sounds. Rests sound as written.
NoteSound soundOf(const BufferNote& note) {
    NoteSound sound = note.step == restStep ? NoteSound::rest : NoteSound::asWritten;
    if (note.step != restStep) {
        uint16_t frequency = 0;
        if (!cellFrequency(note.octave, note.step, note.accidental, frequency))
            sound = NoteSound::silent;
        else if (note.octave == 4 && note.step != 1)
            sound = note.accidental > 0   ? NoteSound::topKeySharp
                    : note.accidental < 0 ? NoteSound::topKeyFlat
                                          : NoteSound::topKey;
    }
    return sound;
}

// How each kind of pitch (noteKindOf) sounds, worked out when first met: the sound + 1, 0 not
// yet known.
std::array<uint8_t, noteKinds> kindSounds{};

// How a note of the note list sounds. Inline, with the note in registers: it is taken for every
// note.
[[gnu::always_inline]] inline NoteSound soundOfNote(BufferNote note) {
    const int kind = noteKindOf(note);
    if (kind < 0)
        return soundOf(note);
    uint8_t& known = kindSounds[static_cast<std::size_t>(kind)];
    if (known == 0)
        known = static_cast<uint8_t>(static_cast<int>(soundOf(note)) + 1);
    return static_cast<NoteSound>(known - 1);
}

void observe(MmlNotice notice, std::size_t offset, int32_t value) {
    if (notice == MmlNotice::noteRead) {
        // The note list holds only 1000 notes, and one body at a time is read: the last note
        // read is the body's latest.
        const NoteSound sound = soundOfNote(bufferNoteOf(std::min(noteCount, noteListSize)));
        // A note that sounds as written, in ASCII text, starting no message and ending no run
        // of notes outside the keyboard, is only counted.
        if ((sound == NoteSound::asWritten || sound == NoteSound::rest) && !check.beyondAscii &&
            check.run.count == 0 && (check.pastEditorNotes || check.notes < editorNotes)) {
            ++check.notes;
            return;
        }
        check.noteSounds.push_back(sound);
    }
    check.events.push_back({notice, offset, value});
}

// The token of the body that holds offset: where it starts and ends.
struct TokenPlace {
    std::size_t start = 0;
    std::size_t end = 0;
};
TokenPlace tokenAt(std::string_view body, std::size_t offset) {
    std::size_t start = offset;
    while (start > 0 && tokenStarts.find(body[start]) == std::string_view::npos) --start;
    std::size_t end = offset + 1;
    while (end < body.size() && tokenStarts.find(body[end]) == std::string_view::npos) ++end;
    return {start, end};
}

// The bytes of the source a stretch of the body came from, when it lies on one line.
struct SourceStretch {
    MmlOrigin at;
    uint32_t span = 1;
    std::string bytes;
};
SourceStretch stretchOf(std::size_t first, std::size_t end) {
    SourceStretch s;
    s.at = bodyOrigin(*check.trace, first);
    const MmlOrigin last = bodyOrigin(*check.trace, end - 1);
    const std::string_view line = tracedLine(s.at.line);
    if (last.line == s.at.line && last.column >= s.at.column && s.at.column >= 1 &&
        last.column <= line.size()) {
        s.span = last.column - s.at.column + 1;
        s.bytes.assign(line.substr(s.at.column - 1, s.span));
    } else if (s.at.column >= 1 && s.at.column <= line.size()) {
        s.span = static_cast<uint32_t>(line.size()) - s.at.column + 1;
        s.bytes.assign(line.substr(s.at.column - 1));
    }
    return s;
}

std::string lengthNote(char command, int32_t value) {
    const auto low = static_cast<int16_t>(static_cast<uint16_t>(value));
    const bool keepsLow = command != '^' && command != 'L' && low > 0;
    std::string text =
        "length " + std::to_string(value) + " is read as " + std::to_string(keepsLow ? low : 4);
    if (command == '^' || command == 'L')
        text += std::string(" ('") + command + "' takes 1 to 100)";
    else if (!keepsLow)
        text += " (a length is 1 to 32767)";
    return text;
}

// The reading of a token, without changing what the reader keeps for the next one.
TokenArgument argumentOf(std::string_view token) {
    const int16_t kept = mmlReading.repeatAccidental;
    // Not told to the observer: this reading is not the file's.
    const MmlObserver observer = mmlObserver;
    mmlObserver = nullptr;
    const TokenArgument argument = readArgument(token);
    mmlObserver = observer;
    mmlReading.repeatAccidental = kept;
    return argument;
}

std::string noteText(char letter, const TokenArgument& a) {
    std::string text(1, letter);
    if (a.accidental > 0)
        text += '+';
    if (a.accidental < 0)
        text += '-';
    text += std::to_string(a.number > 0 ? a.number : 4);
    if (a.dotted)
        text += '.';
    return text;
}

// A sign after a token's number: "D4#" is read with no number, so its length becomes 4.
void invalidNumber(std::string_view token, std::size_t coreSize, std::string_view written,
                   MmlOrigin at, uint32_t span) {
    const char command = token[0];
    std::size_t digits = 1;
    while (digits < token.size() && token[digits] >= '0' && token[digits] <= '9') ++digits;
    std::size_t signs = digits;
    while (signs < token.size() &&
           std::string_view("+-#").find(token[signs]) != std::string_view::npos)
        ++signs;
    const bool letter = std::string_view("ABCDEFG").find(command) != std::string_view::npos;
    std::string fix;
    if (digits > 1 && signs > digits) {
        fix = std::string(1, command);
        if (letter)
            fix += token.substr(digits, 1) == "-" ? "-" : "+";
        fix += std::string(token.substr(1, digits - 1)) +
               std::string(token.substr(signs, std::max(coreSize, signs) - signs));
    }
    if (!letter) {
        const std::string what = command == 'O'   ? "the octave is set to 0"
                                 : command == 'T' ? "the tempo is set to 0"
                                 : command == 'L' ? "the length is set to 4"
                                                  : "the length is read as 4";
        add(at, CheckSeverity::error,
            quoted(written) + ": a sign after the number makes it no number: " + what, span, fix);
        return;
    }
    const TokenArgument read = argumentOf(token);
    const std::string reading = noteText(command, read);
    if (!fix.empty()) {
        const TokenArgument meant = argumentOf(fix);
        if (meant.accidental == read.accidental &&
            meant.number == (read.number > 0 ? read.number : 4) && meant.dotted == read.dotted) {
            add(at, CheckSeverity::warning,
                quoted(written) + " has its sign after the length: it plays as " + reading +
                    " only because a length that is no number is read as 4",
                span, fix);
            return;
        }
    }
    add(at, CheckSeverity::error,
        quoted(written) +
            " has its sign after the length: the length is no number, and the note "
            "is read as " +
            reading,
        span, fix);
}

struct TokenEvents {
    TokenPlace place;
    std::vector<const BodyEvent*> events;
};

bool has(const TokenEvents& t, MmlNotice notice) {
    return std::any_of(t.events.begin(), t.events.end(),
                       [&](const BodyEvent* e) { return e->notice == notice; });
}
const BodyEvent* first(const TokenEvents& t, MmlNotice notice) {
    for (const BodyEvent* e : t.events)
        if (e->notice == notice)
            return e;
    return nullptr;
}

// Characters that mean nothing where they stand, one message for each run of them on a line.
void absorbedRuns(const std::vector<std::size_t>& offsets, const std::vector<bool>& skip,
                  bool strayEnd) {
    for (std::size_t k = 0; k < offsets.size();) {
        std::size_t j = k + 1;
        while (j < offsets.size() && offsets[j] == offsets[j - 1] + 1 && !skip[offsets[j]]) {
            const MmlOrigin a = bodyOrigin(*check.trace, offsets[j - 1]);
            const MmlOrigin b = bodyOrigin(*check.trace, offsets[j]);
            if (a.line != b.line || b.column != a.column + 1)
                break;
            ++j;
        }
        const SourceStretch s = stretchOf(offsets[k], offsets[j - 1] + 1);
        std::string fix;
        std::string message = quoted(s.bytes) + " is not a command of this MML: it is not read";
        if (s.bytes == "H" || s.bytes == "h")
            fix = s.bytes == "H" ? "B" : "b";
        if (s.bytes.size() == 1 &&
            std::string_view("+-#").find(s.bytes[0]) != std::string_view::npos)
            message = quoted(s.bytes) +
                      " is not read here: a note takes one sign, right after "
                      "its letter";
        if (s.bytes == phraseHeader || s.bytes == capitalPhraseHeader) {
            // The phrase before had no ';' to end it: a stray one is told of where it stands.
            if (!strayEnd)
                add(s.at, CheckSeverity::error,
                    quoted(s.bytes) +
                        " inside a phrase starts no new one: the phrase before it "
                        "has no ';' at the end of a line, so both are read as one",
                    s.span);
            k = j;
            continue;
        }
        add(s.at, CheckSeverity::error, message, s.span, fix);
        k = j;
    }
}

void noteEvent(std::string_view body, const BodyEvent& e, std::size_t noteIndex) {
    // Where the note stands is worked out only when it is told of.
    const NoteSound sound = check.noteSounds[noteIndex];
    const bool beyond = ++check.notes > editorNotes && !check.pastEditorNotes;
    if (sound == NoteSound::silent || onTopKey(sound) || beyond || check.run.count > 0) {
        const MmlOrigin at = bodyOrigin(*check.trace, tokenAt(body, e.offset).start);
        takeNote(at, sound);
        if (beyond) {
            check.pastEditorNotes = true;
            add(at, CheckSeverity::warning,
                "notes from here on are beyond the 1000 the editor loads; bgx plays them");
        }
    }
}

void reportNotes(std::string_view body) {
    std::size_t noteIndex = 0;
    for (const BodyEvent& e : check.events) {
        if (e.notice == MmlNotice::noteRead)
            noteEvent(body, e, noteIndex++);
        else if (e.offset < body.size())
            check.tempos.push_back({bodyOrigin(*check.trace, e.offset), e.value});
    }
}

// What one body's reading found, one message for each mistake.
void reportBody(std::string_view body, bool strayEnd) {
    // Most bodies hold notes and tempos alone: nothing of what follows applies to them.
    const bool plain =
        std::all_of(check.events.begin(), check.events.end(), [](const BodyEvent& e) {
            return e.notice == MmlNotice::noteRead || e.notice == MmlNotice::tempoSet;
        });
    if (plain && !check.beyondAscii) {
        reportNotes(body);
        return;
    }
    std::vector<bool> skip(body.size() + 1, false);

    // Text beyond ASCII inside a phrase: the reader takes its bytes for commands. Every such
    // character has a byte above 7Fh.
    for (std::size_t i = 0; check.beyondAscii && i < body.size();) {
        if (!foreignAt(bodyOrigin(*check.trace, i))) {
            ++i;
            continue;
        }
        // One run of such text, its blanks included, is one mistake.
        std::size_t j = i + 1;
        while (j < body.size()) {
            const MmlOrigin a = bodyOrigin(*check.trace, j - 1);
            const MmlOrigin b = bodyOrigin(*check.trace, j);
            if (!blanksBetween(a, b) || !foreignAt(b))
                break;
            ++j;
        }
        uint64_t notes = 0;
        std::size_t note = 0;
        for (const BodyEvent& e : check.events) {
            if (e.notice != MmlNotice::noteRead)
                continue;
            const TokenPlace t = tokenAt(body, e.offset);
            if (t.start >= i && t.start < j) {
                ++notes;
                check.noteSounds[note] = NoteSound::asWritten;
            }
            ++note;
        }
        const SourceStretch s = stretchOf(i, j);
        std::string message = quoted(s.bytes) +
                              " inside a phrase is not MML: the reader takes "
                              "its bytes for commands";
        if (notes > 0)
            message += " and reads " + std::to_string(notes) + (notes == 1 ? " note" : " notes") +
                       " from them";
        add(s.at, CheckSeverity::error, message, s.span);
        for (std::size_t k = i; k < j; ++k) skip[k] = true;
        i = j;
    }

    // A chord's brackets: this MML has none, so the notes between them play in turn.
    std::vector<bool> bracketDone(body.size() + 1, false);
    for (const BodyEvent& e : check.events) {
        if (e.offset >= body.size() || skip[e.offset] || bracketDone[e.offset])
            continue;
        if (e.notice != MmlNotice::absorbed && e.notice != MmlNotice::ignoredCommand)
            continue;
        const MmlOrigin at = bodyOrigin(*check.trace, e.offset);
        if (body[e.offset] == '[') {
            const std::size_t close = body.find(']', e.offset);
            const SourceStretch s =
                stretchOf(e.offset, close == std::string_view::npos ? e.offset + 1 : close + 1);
            add(at, CheckSeverity::error,
                "'[' is not a command of this MML, which has no chords: the notes after it play "
                "one after another",
                s.at.line == at.line ? s.span : 1);
            skip[e.offset] = true;
            bracketDone[e.offset] = true;
            if (close != std::string_view::npos) {
                skip[close] = true;
                bracketDone[close] = true;
            }
        } else if (body[e.offset] == ']') {
            add(at, CheckSeverity::error, "']' is not a command of this MML: it is not read");
            skip[e.offset] = true;
            bracketDone[e.offset] = true;
        }
    }

    // The rest, token by token.
    std::map<std::size_t, TokenEvents> tokens;
    std::vector<std::size_t> absorbed;
    std::size_t noteIndex = 0;
    for (const BodyEvent& e : check.events) {
        if (e.notice == MmlNotice::noteRead) {
            noteEvent(body, e, noteIndex++);
            continue;
        }
        if (e.offset >= body.size() || skip[e.offset])
            continue;
        if (e.notice == MmlNotice::tempoSet) {
            check.tempos.push_back({bodyOrigin(*check.trace, e.offset), e.value});
            continue;
        }
        if (e.notice == MmlNotice::absorbed) {
            absorbed.push_back(e.offset);
            continue;
        }
        // The octave command itself is not a mistake; the notes it puts outside the keyboard
        // are told of.
        if (e.notice == MmlNotice::octaveOutOfRange)
            continue;
        TokenEvents& t = tokens[tokenAt(body, e.offset).start];
        t.place = tokenAt(body, e.offset);
        t.events.push_back(&e);
    }
    std::sort(absorbed.begin(), absorbed.end());
    absorbedRuns(absorbed, skip, strayEnd);

    for (auto& [start, t] : tokens) {
        const std::string_view token = body.substr(t.place.start, t.place.end - t.place.start);
        const std::string_view read = token.substr(0, 10);
        const char command = token[0];
        const SourceStretch whole = stretchOf(t.place.start, t.place.end);
        const auto at = [&](const BodyEvent* e) { return bodyOrigin(*check.trace, e->offset); };
        if (has(t, MmlNotice::tokenCut)) {
            std::string message = quoted(whole.bytes) +
                                  " is longer than 10 characters: the reader "
                                  "keeps only " +
                                  quoted(read);
            if (const BodyEvent* e = first(t, MmlNotice::lengthChanged))
                message += ", and its " + lengthNote(command, e->value);
            add(whole.at, CheckSeverity::error, message, whole.span);
            continue;
        }
        if (has(t, MmlNotice::invalidNumber)) {
            // The mistake is the number and the signs after it; what follows has its own message.
            std::size_t end = 1;
            while (end < read.size() &&
                   std::string_view("0123456789+-#").find(read[end]) != std::string_view::npos)
                ++end;
            if (end < read.size() && read[end] == '.')
                ++end;
            const SourceStretch core = stretchOf(t.place.start, t.place.start + end);
            invalidNumber(read, end, core.bytes, core.at, core.span);
            continue;
        }
        const BodyEvent* dot = first(t, MmlNotice::dotHidden);
        const BodyEvent* tie = first(t, MmlNotice::tieDropped);
        if (dot != nullptr && tie != nullptr && tie->offset > dot->offset) {
            std::string fix(read);
            std::erase(fix, '&');
            add(whole.at, CheckSeverity::error,
                "'&' after '.' hides the dot: " + quoted(read) +
                    " is read without its dot, and '&' (a tie) is not read",
                whole.span, fix);
        } else if (dot != nullptr) {
            std::string fix(read);
            fix.erase(dot->offset - t.place.start, 1);
            fix += '.';
            add(whole.at, CheckSeverity::error, "'.' is not the last character of its note: no dot",
                whole.span, fix);
        } else if (tie != nullptr) {
            add(at(tie), CheckSeverity::warning,
                "'&' (a tie) is not read: the note is not tied to the next");
        }
        for (const BodyEvent* e : t.events) {
            switch (e->notice) {
                case MmlNotice::ignoredCommand:
                    if (command == '@' || command == 'V')
                        add(whole.at, CheckSeverity::warning,
                            quoted(whole.bytes) +
                                std::string(command == 'V' ? " (a volume)" : " (an instrument)") +
                                " is not read by this MML: it is skipped",
                            whole.span);
                    else
                        add(whole.at, CheckSeverity::error,
                            quoted(whole.bytes) + " is not a command of this MML: it is not read",
                            whole.span,
                            command == 'H' ? "B" + std::string(read.substr(1)) : std::string());
                    break;
                case MmlNotice::numberIgnored: {
                    std::string fix;
                    const TokenArgument a = argumentOf(read);
                    if (a.number >= 1 && a.number <= 5)
                        fix.assign(static_cast<std::size_t>(a.number), command);
                    add(whole.at, CheckSeverity::error,
                        std::string("'") + command + "' takes no number: " + quoted(whole.bytes) +
                            " moves one octave",
                        whole.span, fix);
                    break;
                }
                case MmlNotice::noNumber:
                    add(whole.at, CheckSeverity::warning,
                        std::string("'") + command + "' without a number does nothing");
                    break;
                case MmlNotice::lengthChanged:
                    add(whole.at, CheckSeverity::error, lengthNote(command, e->value), whole.span);
                    break;
                case MmlNotice::octaveLimit:
                    add(whole.at, CheckSeverity::error,
                        std::string("'") + command + "' at octave " + (command == '>' ? "8" : "3") +
                            " does nothing: the reader goes no " +
                            (command == '>' ? "higher" : "lower"));
                    break;
                case MmlNotice::nothingToRepeat:
                    add(whole.at, CheckSeverity::error,
                        "'^' with no note before it to repeat: no note", whole.span);
                    break;
                case MmlNotice::tempoChanged:
                    add(whole.at, CheckSeverity::error,
                        "tempo " + std::to_string(e->value) + " is read as " +
                            std::to_string(static_cast<uint16_t>(e->value)) +
                            " (a tempo is 0 to 65535)",
                        whole.span);
                    break;
                default:
                    break;
            }
        }
    }
}

// A ";" that is not the last character of its line ends no phrase: the phrase goes on.
bool strayPhraseEnds(uint64_t lastLine) {
    bool found = false;
    for (const TracedLine& piece : check.trace->lines) {
        if (piece.line == lastLine)
            continue;
        const std::string_view line =
            std::string_view(check.trace->bytes).substr(piece.start, piece.size);
        // Nearly every line holds no ";" but as its last byte, if at all.
        const std::size_t semicolon = findFirstOf<phraseEnd>(line.data(), line.size());
        if (semicolon + 1 >= line.size())
            continue;
        if (semicolon < line.find_last_not_of(' ')) {
            add({piece.line, static_cast<uint32_t>(semicolon + 1)}, CheckSeverity::error,
                "';' ends no phrase here: only a ';' at the end of a line does, so the phrase "
                "goes on into the next line");
            found = true;
        }
    }
    return found;
}

constexpr std::string_view ignoredLine = "line outside any phrase is not read";

std::string scanMessage(MmlNotice notice, CheckSeverity& severity) {
    severity = CheckSeverity::warning;
    switch (notice) {
        case MmlNotice::phraseCut:
            severity = CheckSeverity::error;
            return "phrase longer than 255 characters once its lines are joined: the rest is not "
                   "read";
        case MmlNotice::lineIgnored:
            return std::string(ignoredLine);
        case MmlNotice::headerDropped:
            return "text before the phrase's start is not read";
        case MmlNotice::secondVoice:
            severity = CheckSeverity::error;
            return "',' is not a command of this MML: the rest of the phrase after it is not read";
        default:
            break;
    }
    return {};
}

// What the line reader and the phrase scan found before the body now read.
bool reportScan() {
    bool voiceCut = false;
    for (uint64_t line : check.cutLines)
        add({line, static_cast<uint32_t>(melodyLineBytes + 1)}, CheckSeverity::error,
            "line longer than 255 bytes: the rest is not read");
    check.cutLines.clear();
    for (const MmlNoticeAt& n : check.trace->notices) {
        CheckSeverity severity{};
        const std::string message = scanMessage(n.notice, severity);
        add(n.origin, severity, message);
        if (n.notice == MmlNotice::phraseCut) {
            check.cutPending = true;
            check.cutProblem = check.problems->size() - 1;
        }
        voiceCut = voiceCut || n.notice == MmlNotice::secondVoice;
    }
    check.trace->notices.clear();
    return voiceCut;
}

// A ',' with nothing after it still ends its phrase there: what the next lines hold is not part
// of it. A body cut at a ',' holds none, and a marker line's body keeps its own.
void phraseEndedByComma(std::string_view body) {
    if (holdsAnyOf<voiceSeparator>(body.data(), body.size()))
        return;
    for (const TracedLine& piece : check.trace->lines) {
        const std::string_view line =
            std::string_view(check.trace->bytes).substr(piece.start, piece.size);
        const std::size_t comma = findFirstOf<voiceSeparator>(line.data(), line.size());
        if (comma == line.size())
            continue;
        add({piece.line, static_cast<uint32_t>(comma + 1)}, CheckSeverity::error,
            "',' is not a command of this MML: the phrase ends at it");
        return;
    }
}

// A phrase still open at the end of the file: none of its notes are read.
void reportPending() {
    MmlOrigin start;
    if (!pendingOrigin(check.stream->scan, start))
        return;
    std::string why = "no line ending in ';' follows";
    if (check.cutPending && check.cutProblem < check.problems->size()) {
        // One mistake, one message: the cut is why it never closes.
        const CheckProblem cut = (*check.problems)[check.cutProblem];
        check.problems->erase(check.problems->begin() +
                              static_cast<std::ptrdiff_t>(check.cutProblem));
        why =
            "its lines joined are longer than the 255 characters the reader keeps of a phrase, "
            "from " +
            sourceAt(cut.line, cut.column) + " on, so its ';' is lost";
    } else {
        for (const TracedLine& piece : check.trace->lines) {
            const std::string_view line =
                std::string_view(check.trace->bytes).substr(piece.start, piece.size);
            const std::size_t semicolon = line.find(phraseEnd);
            if (semicolon != std::string_view::npos) {
                why = "the ';' at " + sourceAt(piece.line, static_cast<uint32_t>(semicolon + 1)) +
                      " is not the last character of its line, and only such a ';' ends a phrase";
                break;
            }
        }
    }
    add(start, CheckSeverity::error, "phrase never closed: " + why + "; none of its notes are read",
        2);
    check.pendingProblem = check.problems->size() - 1;
    check.pendingStart = start;
}

void reportTempos() {
    if (check.tempos.empty())
        return;
    const TempoAt last = check.tempos.back();
    const auto effective = static_cast<uint16_t>(last.value);
    for (const TempoAt& t : check.tempos)
        if (static_cast<uint16_t>(t.value) != effective)
            add(t.origin, CheckSeverity::error,
                "tempo " + std::to_string(t.value) +
                    " has no effect: the last tempo of the file, " + std::to_string(effective) +
                    " at " + sourceAt(last.origin.line, last.origin.column) +
                    ", times the whole melody");
    if (effective == 0)
        add(last.origin, CheckSeverity::warning, "tempo 0 is timed as 60");
}

// Whether a byte of the text is above 7Fh, eight bytes at a time.
bool holdsHighByte(std::string_view text) {
    constexpr uint64_t highBits = 0x8080808080808080u;
    uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        seen |= word;
    }
    for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
    return (seen & highBits) != 0;
}

// Whether a note of each kind (noteKindOf) sounds as written or is a rest: one observe only
// counts. Made once the tuning is built.
std::array<bool, noteKinds> countedKinds{};

// The keyboard octaves (from noteKindLowestOctave) in which every note the reader gives, a letter
// with any sign or a rest, is of a counted kind.
std::array<bool, noteKindOctaves> countedOctaves{};

void findCountedKinds() {
    for (std::size_t kind = 0; kind < noteKinds; ++kind) {
        const NoteSound sound = soundOf(noteOfKind(kind));
        countedKinds[kind] = sound == NoteSound::asWritten || sound == NoteSound::rest;
    }
    for (std::size_t octave = 0; octave < noteKindOctaves; ++octave) {
        bool all = true;
        for (const std::size_t step : {1, 2, 3, 4, 5, 6, 7, 9})
            for (std::size_t sign = 0; sign < 3; ++sign)
                all = all && countedKinds[(octave * 10 + step) * 3 + sign];
        countedOctaves[octave] = all;
    }
}

// Whether the notes of the body just read, all of them, would only be counted by observe, read
// straight from the note list: by their octaves where those tell, else by each note's kind.
bool onlyCounted() {
    if (check.beyondAscii || check.run.count != 0 || noteCount > noteListSize ||
        (!check.pastEditorNotes && check.notes + noteCount > editorNotes))
        return false;
    const int lowest = editorState.leftOctave - 1 + noteKindLowestOctave;
    // Nearly always the notes' octaves alone tell.
    int16_t low = std::numeric_limits<int16_t>::max();
    int16_t high = std::numeric_limits<int16_t>::min();
    for (std::size_t k = 1; k <= static_cast<std::size_t>(noteCount); ++k) {
        low = std::min(low, noteList.octave[k]);
        high = std::max(high, noteList.octave[k]);
    }
    bool octavesCounted = low - lowest >= 0 && high - lowest < static_cast<int>(noteKindOctaves);
    for (int octave = low; octavesCounted && octave <= high; ++octave)
        octavesCounted = countedOctaves[static_cast<std::size_t>(octave - lowest)];
    if (octavesCounted || noteCount == 0)
        return true;
    bool counted = true;
    bool outside = false;
    for (std::size_t k = 1; k <= static_cast<std::size_t>(noteCount); ++k) {
        const auto octave = static_cast<unsigned>(noteList.octave[k] - lowest);
        const auto step =
            static_cast<unsigned>(noteList.step[k] == -1 ? restStep : noteList.step[k]);
        const auto sign = static_cast<unsigned>(noteList.accidental[k] + 1);
        const bool known = (octave < noteKindOctaves) & (step <= restStep) & (sign <= 2);
        outside |= !known;
        const std::size_t kind = known ? (octave * 10 + step) * 3 + sign : 0;
        counted &= !known | countedKinds[kind];
    }
    if (!outside)
        return counted;
    // A note of no kind, rare, is worked out on its own.
    for (int32_t k = 1; k <= noteCount && counted; ++k) {
        const NoteSound sound = soundOf(bufferNoteOf(k));
        counted = sound == NoteSound::asWritten || sound == NoteSound::rest;
    }
    return counted;
}

// Reads the body as parseBody does. Nearly every body has nothing to explain: it is read without
// the observer first, and again with it, from the same state, only when it may have.
void readQuietly(MelodyStream& stream) {
    const MmlReadingState before = mmlReading;
    const uint16_t tempo = editorState.tempo;
    ++stream.phrases;
    noteCount = 0;
    stream.next = 1;
    if (!parsePhraseLineNoticing(stream.body) && onlyCounted()) {
        check.notes += noteCount;
        return;
    }
    mmlReading = before;
    editorState.tempo = tempo;
    noteCount = 0;
    parsePhraseLine(stream.body);
}

// What the scan found up to a body comes before what its reading finds.
void checkBody(MelodyStream& stream, void*) {
    if (!reportScan())
        phraseEndedByComma(stream.body);
    check.events.clear();
    check.noteSounds.clear();
    check.beyondAscii = holdsHighByte(stream.body);
    readQuietly(stream);
    reportBody(stream.body, strayPhraseEnds(stream.lineNumber));
    check.cutPending = false;
}

// Nothing waits to be told of that a piece's reading could not tell in its place, and the notes
// past the editor's 1000 are only counted: so a piece read on its own that told of nothing is
// read as the whole reading reads it.
bool nothingPending() {
    return check.pastEditorNotes && check.run.count == 0 && check.cutLines.empty() &&
           check.trace->notices.empty() && !check.cutPending;
}

void startCheckPiece(void*) {
    check.pastEditorNotes = true;
    check.notes = 0;
    check.cutLines.clear();
    check.trace->notices.clear();
}

// A piece's reader stops at the first thing it would tell of.
bool checkPieceLost() {
    return !check.problems->empty() || !check.tempos.empty();
}

bool finishCheckPiece(void* result) {
    *static_cast<int64_t*>(result) = check.notes;
    return nothingPending();
}

}  // namespace

bool checkMelody(const std::string& path, const BgxSettings& settings,
                 std::vector<CheckProblem>& problems, std::string& reason) {
    problems.clear();
    MelodyStream stream;
    if (!openMelody(stream, path, settings, reason))
        return false;
    PhraseTrace trace;
    stream.scan.trace = &trace;
    check = CheckState{};
    kindSounds = {};
    check.problems = &problems;
    check.settings = settings;
    check.stream = &stream;
    check.trace = &trace;
    stream.cutLines = &check.cutLines;
    findCountedKinds();
    mmlObserver = observe;
    // The notes are not needed here: the observer sees each one as it is read.
    PieceWork work;
    int64_t notes = 0;  // a piece's
    work.resultBytes = sizeof notes;
    work.result = &notes;
    work.body = checkBody;
    work.startPiece = startCheckPiece;
    work.pieceLost = checkPieceLost;
    work.finishPiece = finishCheckPiece;
    work.canTake = nothingPending;
    work.take = [](void*, const void* piece) {
        check.notes += *static_cast<const int64_t*>(piece);
    };
    readInPieces(stream, work);
    reportScan();
    flushRun();
    reportPending();
    reportTempos();
    mmlObserver = nullptr;
    const bool markSeen = stream.lines.markSeen;
    closeMelody(stream);

    // A line outside phrases is a comment, unless it ends as a phrase does: then its notes were
    // meant to be read.
    SourceLines source;
    source.findMark = markSeen;
    for (const CheckProblem& p : problems)
        if (p.message == ignoredLine && (source.numbers.empty() || source.numbers.back() != p.line))
            source.numbers.push_back(p.line);
    if (!readSourceLines(path, source, reason))
        return false;
    std::size_t k = 0;
    for (CheckProblem& p : problems) {
        if (p.message != ignoredLine)
            continue;
        while (k < source.numbers.size() && source.numbers[k] < p.line) ++k;
        if (k == source.numbers.size() || source.numbers[k] != p.line)
            continue;
        const std::string_view text = source.texts[k];
        const std::size_t end = text.find_last_not_of(' ');
        if (end != std::string_view::npos && text[end] == phraseEnd) {
            p.severity = CheckSeverity::error;
            p.message += ": it ends with ';' as a phrase does, but no 'p:' opens it";
        }
    }
    if (source.markHidesText) {
        std::string message = "end-of-file mark (Ctrl-Z, byte 1Ah): the reader stops here";
        // A phrase open at the mark is lost by it: one mistake, one message.
        const bool inPhrase = check.pendingProblem < problems.size();
        if (inPhrase) {
            problems.erase(problems.begin() + static_cast<std::ptrdiff_t>(check.pendingProblem));
            message += ", inside the phrase that starts at " +
                       sourceAt(check.pendingStart.line, check.pendingStart.column) +
                       ", which is not read, and the text after it";
        } else {
            message += ", and the text after it";
        }
        message += source.markHidesPhrase ? ", phrases included, is not read" : " is not read";
        add({source.markLine, source.markColumn},
            source.markHidesPhrase || inPhrase ? CheckSeverity::error : CheckSeverity::warning,
            message);
    }
    std::stable_sort(problems.begin(), problems.end(), [](const auto& a, const auto& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return true;
}

ShownLine showLine(std::string_view bytes, uint32_t column, uint32_t span) {
    // Long lines are shown around the place only.
    constexpr std::size_t before = 60;
    constexpr std::size_t after = 100;
    ShownLine shown;
    std::vector<ShownCharacter> characters;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < bytes.size();) {
        characters.push_back(shownCharacterAt(bytes, i));
        starts.push_back(i);
        i += characters.back().bytes;
    }
    const std::size_t place = column > 0 ? column - 1 : 0;
    std::size_t screen = 0;
    std::size_t caret = 0;
    std::size_t caretEnd = 0;
    bool found = false;
    std::size_t firstShown = 0;
    for (std::size_t k = 0; k < characters.size(); ++k) {
        const std::size_t end = starts[k] + characters[k].bytes;
        if (!found && end > place) {
            found = true;
            caret = screen;
        }
        screen += characters[k].width;
        if (found && starts[k] < place + std::max<uint32_t>(span, 1))
            caretEnd = screen;
    }
    if (!found) {
        caret = screen + (place - bytes.size());
        caretEnd = caret + 1;
    }
    // The start of the shown part: far enough back to show what comes before the place.
    std::size_t skipped = 0;
    if (caret > before) {
        screen = 0;
        for (std::size_t k = 0; k < characters.size(); ++k) {
            if (screen + characters[k].width > caret - before + 3)
                break;
            screen += characters[k].width;
            firstShown = k + 1;
        }
        skipped = screen;
        shown.text = "...";
    }
    std::size_t width = shown.text.size();
    bool cut = false;
    for (std::size_t k = firstShown; k < characters.size(); ++k) {
        if (width + characters[k].width > caret - skipped + shown.text.size() + after &&
            k + 1 < characters.size()) {
            cut = true;
            break;
        }
        shown.text += characters[k].text;
        width += characters[k].width;
    }
    if (cut)
        shown.text += "...";
    const std::size_t lead = skipped > 0 ? 3 : 0;
    shown.caretColumn = caret - skipped + lead;
    shown.caretWidth = std::max<std::size_t>(caretEnd > caret ? caretEnd - caret : 1, 1);
    return shown;
}

bool readSourceLines(const std::string& path, SourceLines& lines, std::string& reason) {
    const int fd = openFileToRead(path);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    // The lines are counted up to the mark only in a file that holds one.
    const bool markPossible = lines.findMark;
    lines.texts.assign(lines.numbers.size(), {});
    std::vector<char> buffer(64 * 1024);
    uint64_t line = 1;
    uint32_t column = 1;
    std::size_t wanted = 0;
    bool afterCarriageReturn = false;
    bool markSeen = false;
    // After the mark: the last bytes, to find a phrase's start across reads.
    std::string tail;
    bool finished = lines.numbers.empty() && !markPossible;
    while (!finished) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        std::size_t i = 0;
        while (i < chunk.size()) {
            if (markSeen) {
                // What follows the mark: only whether it holds text and a phrase.
                for (; i < chunk.size(); ++i) {
                    const char c = chunk[i];
                    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != endOfFileMark)
                        lines.markHidesText = true;
                    tail.push_back(c);
                    if (tail.size() > 3)
                        tail.erase(0, 1);
                    if (tail.ends_with(phraseHeader) || tail.ends_with(capitalPhraseHeader) ||
                        tail.ends_with(markerLine))
                        lines.markHidesPhrase = true;
                }
                break;
            }
            const char c = chunk[i];
            if (afterCarriageReturn) {
                afterCarriageReturn = false;
                if (c == '\n') {
                    ++i;
                    continue;
                }
            }
            if (c == '\r' || c == '\n') {
                if (wanted < lines.numbers.size() && lines.numbers[wanted] == line)
                    ++wanted;
                if (wanted == lines.numbers.size() && !markPossible) {
                    finished = true;
                    break;
                }
                ++line;
                column = 1;
                afterCarriageReturn = c == '\r';
                ++i;
                continue;
            }
            if (c == endOfFileMark && !markSeen) {
                markSeen = true;
                lines.markLine = line;
                lines.markColumn = column;
            }
            while (wanted < lines.numbers.size() && lines.numbers[wanted] < line) ++wanted;
            if (wanted < lines.numbers.size() && lines.numbers[wanted] == line)
                lines.texts[wanted].push_back(c);
            ++column;
            ++i;
        }
    }
    ::close(fd);
    return true;
}

namespace {

std::string severityName(CheckSeverity severity) {
    return severity == CheckSeverity::error ? "error" : "warning";
}

std::string messageWithFix(const CheckProblem& p) {
    return p.fix.empty() ? p.message : p.message + "; did you mean " + p.fix + "?";
}

// The problem as a compiler writes one: the place, the message, the line and a caret under it.
void printProblem(const std::string& name, const CheckProblem& p, std::string_view line) {
    std::printf("%s:%llu:%u: %s: %s\n", visibleText(name).c_str(),
                static_cast<unsigned long long>(p.line), p.column, severityName(p.severity).c_str(),
                visibleText(messageWithFix(p)).c_str());
    const ShownLine shown = showLine(line, p.column, p.span);
    const std::string number = std::to_string(p.line);
    const std::string gutter(std::max<std::size_t>(number.size(), 5), ' ');
    std::printf("%*s | %s\n", static_cast<int>(gutter.size()), number.c_str(), shown.text.c_str());
    std::string caret(shown.caretColumn, ' ');
    caret += '^';
    caret.append(shown.caretWidth - 1, '~');
    std::printf("%s | %s\n", gutter.c_str(), caret.c_str());
    if (!p.fix.empty())
        std::printf("%s | %s%s\n", gutter.c_str(), std::string(shown.caretColumn, ' ').c_str(),
                    p.fix.c_str());
}

// A JSON string of UTF-8 text; a byte that is no UTF-8 becomes U+FFFD.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b == '"' || b == '\\') {
                out += '\\';
                out += static_cast<char>(b);
            } else if (b < 0x20 || b == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
                out += escaped;
            } else {
                out += static_cast<char>(b);
            }
            ++i;
            continue;
        }
        const std::size_t size = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        bool valid = size > 0 && b < 0xF5 && i + size <= text.size();
        for (std::size_t k = 1; valid && k < size; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid) {
            out.append(text.substr(i, size));
            i += size;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

void printJson(const std::string& name, const CheckProblem& p, bool& firstProblem) {
    std::printf(
        "%s\n  {\"file\": %s, \"line\": %llu, \"column\": %u, \"endColumn\": %u, "
        "\"severity\": \"%s\", \"message\": %s",
        firstProblem ? "" : ",", jsonString(name).c_str(), static_cast<unsigned long long>(p.line),
        p.column, p.column + p.span, severityName(p.severity).c_str(),
        jsonString(p.message).c_str());
    if (!p.fix.empty())
        std::printf(", \"fix\": %s", jsonString(p.fix).c_str());
    std::printf("}");
    firstProblem = false;
}

}  // namespace

int runCheck(const BgxArguments& arguments) {
    bool failing = false;
    bool firstProblem = true;
    const bool json = arguments.format == CheckFormat::json;
    if (json)
        std::printf("[");
    for (const std::string& input : arguments.inputs) {
        const std::string name = inputName(input);
        std::string path;
        std::string reason;
        std::vector<CheckProblem> problems;
        if (!inputPath(input, path, reason) ||
            !checkMelody(path, arguments.settings, problems, reason)) {
            reportError(name + ": " + reason);
            failing = true;
            continue;
        }
        for (const CheckProblem& p : problems)
            if (p.severity == CheckSeverity::error || arguments.strict)
                failing = true;
        if (json) {
            for (const CheckProblem& p : problems) printJson(name, p, firstProblem);
            continue;
        }
        SourceLines source;
        source.findMark = false;
        for (const CheckProblem& p : problems)
            if (source.numbers.empty() || source.numbers.back() != p.line)
                source.numbers.push_back(p.line);
        if (!readSourceLines(path, source, reason)) {
            reportError(name + ": " + reason);
            failing = true;
            continue;
        }
        std::size_t k = 0;
        for (const CheckProblem& p : problems) {
            while (source.numbers[k] != p.line) ++k;
            printProblem(name, p, source.texts[k]);
        }
    }
    if (json)
        std::printf("%s]\n", firstProblem ? "" : "\n");
    if (std::fflush(stdout) != 0) {
        reportError("standard output: write failed");
        return 1;
    }
    return failing ? 1 : 0;
}
