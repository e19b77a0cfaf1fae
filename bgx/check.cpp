// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/check.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "bgx/commands.h"
#include "music/playback.h"
#include "platform/visible_text/visible_text.h"

namespace {

constexpr int64_t editorNotes = 1000;

// What the observer needs while one body is read.
struct CheckState {
    CheckReport report = nullptr;
    const std::string* body = nullptr;
    int16_t leftOctave = 4;
    int64_t notes = 0;
    bool pastEditorNotes = false;
    // The latest tempo command, reported when a later one overrides it.
    bool tempoSeen = false;
    MmlOrigin tempoAt;
    int32_t tempoValue = 0;
    PhraseTrace* scanTrace = nullptr;
    std::vector<uint64_t> cutLines;
};
CheckState check;

std::string shown(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7F)
        return std::string("'") + c + "'";
    char text[16];
    std::snprintf(text, sizeof text, "byte %02Xh", byte);
    return text;
}

void reportAt(MmlOrigin origin, std::string message) {
    check.report({origin.line, origin.column, std::move(message)});
}

// Lengths as the reader changes them: letters and rests keep the low 16 bits when they are
// above 0, "^" and "L" keep 1..100; everything else is 4.
std::string lengthMessage(char command, int32_t value) {
    const auto low = static_cast<int16_t>(static_cast<uint16_t>(value));
    const bool keepsLow = command != '^' && command != 'L' && low > 0;
    return "length " + std::to_string(value) + " is read as " +
           std::to_string(keepsLow ? low : int16_t{4});
}

std::string noticeMessage(MmlNotice notice, char at, char command, int32_t value) {
    switch (notice) {
        case MmlNotice::phraseCut:
            return "phrase longer than 255 characters once its lines are joined: the rest is not "
                   "read";
        case MmlNotice::lineIgnored:
            return "line outside any phrase: not read";
        case MmlNotice::headerDropped:
            return "text before the phrase's start is not read";
        case MmlNotice::secondVoice:
            return "a second voice after ',' is not read";
        case MmlNotice::tokenCut:
            return "command longer than 10 characters: the rest is not read";
        case MmlNotice::ignoredCommand:
            return shown(at) + " is no command: skipped with what follows it";
        case MmlNotice::absorbed:
            return shown(at) + " means nothing here and is absorbed";
        case MmlNotice::dotHidden:
            return "'.' not at the end of its note: no dot";
        case MmlNotice::tieDropped:
            return "'&' (tie) is not read";
        case MmlNotice::invalidNumber:
            return "not a number (a sign after its digits): read as 0";
        case MmlNotice::numberIgnored:
            return std::string("a number after '") + command + "' is ignored";
        case MmlNotice::noNumber:
            return std::string("'") + command + "' without a number does nothing";
        case MmlNotice::lengthChanged:
            return lengthMessage(command, value);
        case MmlNotice::octaveOutOfRange:
            return "octave " + std::to_string(value) + " is outside 3..8";
        case MmlNotice::octaveLimit:
            return std::string("'") + command + "' beyond octave " + (command == '>' ? "8" : "3") +
                   " does nothing";
        case MmlNotice::nothingToRepeat:
            return "'^' with no note before it to repeat: no note";
        case MmlNotice::tempoChanged:
            return "tempo " + std::to_string(value) + " is read as " +
                   std::to_string(static_cast<uint16_t>(value));
        case MmlNotice::tempoSet:
        case MmlNotice::noteRead:
            break;
    }
    return {};
}

MmlOrigin originAt(std::size_t offset) {
    return bodyOrigin(*check.scanTrace, offset);
}

void noteRead(std::size_t offset) {
    ++check.notes;
    if (check.notes > editorNotes && !check.pastEditorNotes) {
        check.pastEditorNotes = true;
        reportAt(originAt(offset),
                 "notes from here on are beyond the editor's 1000: it does not load them");
    }
    // The note list's last note is this one: the reader hands bodies over one at a time.
    const BufferNote note = bufferNoteOf(noteCount);
    if (note.step == 9)
        return;
    uint16_t frequency = 0;
    if (!cellFrequency(note.octave, note.step, note.accidental, frequency)) {
        reportAt(originAt(offset), "note outside the keyboard at left octave " +
                                       std::to_string(check.leftOctave) + ": sounds nothing");
    } else if (note.octave == 4 && note.step != 1) {
        reportAt(originAt(offset), "note above the keyboard at left octave " +
                                       std::to_string(check.leftOctave) + ": sounds as its top C");
    }
}

void tempoSet(MmlOrigin origin, int32_t value) {
    const auto effective = static_cast<uint16_t>(value);
    if (check.tempoSeen && static_cast<uint16_t>(check.tempoValue) != effective)
        reportAt(check.tempoAt, "tempo " + std::to_string(check.tempoValue) +
                                    " is overridden by a later one: one tempo, the last, times "
                                    "the whole file");
    if (effective == 0)
        reportAt(origin, "tempo 0 is timed as 60");
    check.tempoSeen = true;
    check.tempoAt = origin;
    check.tempoValue = value;
}

// What the line reader and the phrase scan found before the body now read.
void reportFoundScan() {
    std::vector<CheckProblem> problems;
    for (uint64_t line : check.cutLines)
        problems.push_back({line, static_cast<uint32_t>(melodyLineBytes + 1),
                            "line longer than 255 bytes: the rest is not read"});
    check.cutLines.clear();
    for (const MmlNoticeAt& n : check.scanTrace->notices)
        problems.push_back({n.origin.line, n.origin.column, noticeMessage(n.notice, 0, 0, 0)});
    check.scanTrace->notices.clear();
    std::stable_sort(problems.begin(), problems.end(), [](const auto& a, const auto& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    for (const CheckProblem& p : problems) check.report(p);
}

void reportScan() {
    if (!check.cutLines.empty() || !check.scanTrace->notices.empty())
        reportFoundScan();
}

void observe(MmlNotice notice, std::size_t offset, int32_t value) {
    const std::string& body = *check.body;
    if (offset >= body.size())
        return;
    if (notice == MmlNotice::noteRead) {
        noteRead(offset);
        return;
    }
    if (notice == MmlNotice::tempoSet) {
        tempoSet(originAt(offset), value);
        return;
    }
    const MmlOrigin origin = originAt(offset);
    // The command is the token's first character: the nearest token start at or before offset.
    char command = body[offset];
    for (std::size_t i = offset + 1; i-- > 0;) {
        const char c = body[i];
        if (std::string_view("<>@ABCDEFGLORTV^").find(c) != std::string_view::npos) {
            command = c;
            break;
        }
    }
    reportAt(origin, noticeMessage(notice, body[offset], command, value));
}

}  // namespace

bool checkMelody(const std::string& path, const BgxSettings& settings, CheckReport report,
                 std::string& reason) {
    MelodyStream stream;
    if (!openMelody(stream, path, settings, reason))
        return false;
    PhraseTrace trace;
    stream.scan.trace = &trace;
    check = CheckState{};
    check.report = report;
    check.scanTrace = &trace;
    check.body = &stream.body;
    stream.cutLines = &check.cutLines;
    check.leftOctave = settings.leftOctave;
    mmlObserver = observe;
    // The notes are not needed here: the observer sees each one as it is read. What the scan
    // found up to a body comes before what its reading finds.
    while (readBody(stream)) {
        reportScan();
        parseBody(stream);
    }
    reportScan();
    if (MmlOrigin start; pendingOrigin(stream.scan, start))
        reportAt(start, "phrase never closed: none of its notes are read");
    mmlObserver = nullptr;
    closeMelody(stream);
    return true;
}

namespace {

const std::string* checkedName = nullptr;
bool anyProblem = false;

void printProblem(const CheckProblem& problem) {
    anyProblem = true;
    std::printf("%s:%llu:%u: %s\n", visibleText(*checkedName).c_str(),
                static_cast<unsigned long long>(problem.line), problem.column,
                problem.message.c_str());
}

}  // namespace

int runCheck(const BgxArguments& arguments) {
    std::string reason;
    checkedName = &arguments.input;
    anyProblem = false;
    if (!checkMelody(arguments.input, arguments.settings, printProblem, reason)) {
        reportError(arguments.input + ": " + reason);
        return 1;
    }
    if (std::fflush(stdout) != 0) {
        reportError("standard output: write failed");
        return 1;
    }
    return anyProblem ? 1 : 0;
}
