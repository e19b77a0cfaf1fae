// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/melody_stream.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "bgx/melody_pieces.h"
#include "editor/editor_state.h"
#include "music/playback.h"
#include "music/tuning.h"
#include "platform/console/output_file.h"

// Reads a melody file body by body through the editor's reader, hands out its notes, sums the file
// up, and times and names notes. openMelody sets the editor's state, readBody then finds a phrase
// body, parseBody fills the note list from it, and nextNote takes notes from that list and reads
// on when it runs out. The note list, its count and the editor's state are global, so reading two
// streams in turn would mix them. summarizeMelody has readInPieces call summarizeBody at each body
// and addCounts for each piece taken, and works out the time last, from the tempo the file ends
// with.
void applySettings(const BgxSettings& settings) {
    putSettings(settings);
    editorState.unitsPerSecond = 1000;
    buildTuning(settings.baseFrequency);
    loadKeyboardOctaves();
}

bool openMelody(MelodyStream& stream, const std::string& path, const BgxSettings& settings,
                std::string& reason) {
    // This also clears cutLines and stopAt, so a caller that wants them must set them after
    // opening.
    stream = MelodyStream{};
    if (!openLineReader(stream.lines, path)) {
        reason = readProblemText(path, errno);
        return false;
    }
    struct stat info {};
    // The open descriptor is checked, not the path, so the answer is about the very file that will
    // be read. When fstat itself fails, info is still zeroed and the reason is "not a regular
    // file".
    if (::fstat(stream.lines.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
        closeLineReader(stream.lines);
        return false;
    }
    applySettings(settings);
    // As at start-up: no letter note read yet, so "^" has nothing to repeat.
    resetMusicReading();
    startReading();
    return true;
}

// The scan keeps its state from line to line, so lines without a body are simply passed over.
// False with stopped set means stopAt was reached; false without it means the lines ran out. A
// body found here is not counted in phrases until parseBody takes it.
bool readBody(MelodyStream& stream) {
    for (;;) {
        if (lineStartReached(stream.lines, stream.stopAt)) {
            stream.stopped = true;
            return false;
        }
        std::string_view line;
        if (!nextLine(stream.lines, line))
            return false;
        ++stream.lineNumber;
        if (stream.cutLines != nullptr && stream.lines.lineCut)
            stream.cutLines->push_back(stream.lineNumber);
        if (stream.scan.trace != nullptr)
            stream.scan.trace->line = stream.lineNumber;
        std::string_view body;
        if (nextPhraseBody(stream.scan, line, body)) {
            stream.body = body;
            return true;
        }
    }
}

void parseBody(MelodyStream& stream) {
    ++stream.phrases;
    // The count goes back to 0 so that the list holds this body's notes alone; the list counts
    // from 1, hence next = 1 below.
    noteCount = 0;
    parsePhraseLine(stream.body);
    stream.next = 1;
}

bool nextBody(MelodyStream& stream) {
    if (!readBody(stream))
        return false;
    parseBody(stream);
    return true;
}

// The loop matters because a body may hold no notes, only commands: noteCount is then 0, next is
// 1, and the following body is read at once.
bool nextNote(MelodyStream& stream, BufferNote& note) {
    // The note list takes one body at a time: a body of 255 characters holds at most 255 notes.
    while (stream.next > noteCount)
        if (!nextBody(stream))
            return false;
    note = bufferNoteOf(stream.next++);
    return true;
}

void closeMelody(MelodyStream& stream) {
    closeLineReader(stream.lines);
}

// Step 8 is the C above, 12 semitones up; a step outside 1..8 adds nothing. O4 with step 5 and a
// sharp gives 48 + 7 + 1 = 56.
int64_t writtenPitch(int16_t absoluteOctave, int16_t step, int16_t accidental) {
    static constexpr int semitones[] = {0, 0, 2, 4, 5, 7, 9, 11, 12};
    const int s = step >= 1 && step <= 8 ? semitones[step] : 0;
    return int64_t{absoluteOctave} * 12 + s + accidental;
}

// Pitch 56 is octave 4 and 8 semitones within it, "O4G+". Flats come out under the name of the
// equal sharp.
std::string pitchName(int64_t pitch) {
    static constexpr const char* names[] = {"C",  "C+", "D",  "D+", "E",  "F",
                                            "F+", "G",  "G+", "A",  "A+", "B"};
    int64_t octave = pitch / 12;
    int64_t within = pitch % 12;
    // Division rounds towards zero, so a pitch below 0 needs moving down an octave: -1 gives
    // octave 0 and -1 within, which becomes "O-1B".
    if (within < 0) {
        within += 12;
        --octave;
    }
    return "O" + std::to_string(octave) + names[within];
}

namespace {

// Notes counted by length and dot: what each count comes to is worked out once at the end.
// Lengths beyond the table's, rare, are counted apart.
constexpr std::size_t tableLengths = 256;
// The room is fixed so that SummaryCounts stays trivially copyable, as PieceWork asks of a result.
constexpr std::size_t mostLongKinds = 16;

// What the bodies read so far add up to; a piece's reader keeps one of its own.
struct SummaryCounts {
    uint64_t notes = 0;
    uint64_t rests = 0;
    uint64_t silent = 0;
    int64_t lowest = 0;  // when notes > 0
    int64_t highest = 0;
    // The index is twice the length, plus 1 when dotted: length 4 with a dot is kind 9.
    std::array<uint64_t, 2 * tableLengths> kinds{};
    std::array<std::size_t, mostLongKinds> longKinds{};
    std::array<uint64_t, mostLongKinds> longCounts{};
    std::size_t longKindCount = 0;
};

struct SummaryReading {
    // The long kinds beyond those the counts hold; a piece that has any is read again by the
    // main reader.
    std::map<std::size_t, uint64_t> moreLongKinds;
    // The keyboard octaves (from noteKindLowestOctave) in which every letter note sounds.
    std::array<bool, noteKindOctaves> sounding{};
    int lowestKeyboard = 0;
};
SummaryReading summaryReading;

// A kind goes to its own slot, else to a free one, else to the map. Slots are never given back, so
// within one reading a kind is in the slots or in the map, not both, and is timed once.
void countLongKind(SummaryCounts& counts, std::size_t kind, uint64_t count) {
    for (std::size_t k = 0; k < counts.longKindCount; ++k)
        if (counts.longKinds[k] == kind) {
            counts.longCounts[k] += count;
            return;
        }
    if (counts.longKindCount < mostLongKinds) {
        counts.longKinds[counts.longKindCount] = kind;
        counts.longCounts[counts.longKindCount++] = count;
        return;
    }
    summaryReading.moreLongKinds[kind] += count;
}

// Of a body's notes only the rests, the lowest and highest pitch and the octaves of the letter
// notes are taken, straight from the note list (the reader gives steps 1..7 and -1 alone); those
// outside the keyboard are looked for one by one only where a body reaches beyond the octaves
// that all sound.
void summarizeBody(MelodyStream& stream, void* result) {
    SummaryCounts& counts = *static_cast<SummaryCounts*>(result);
    parseBody(stream);
    const auto count = static_cast<std::size_t>(std::min(noteCount, noteListSize));
    int32_t rests = 0;
    int32_t low = std::numeric_limits<int32_t>::max();
    int32_t high = std::numeric_limits<int32_t>::min();
    int32_t lowOctave = std::numeric_limits<int32_t>::max();
    int32_t highOctave = std::numeric_limits<int32_t>::min();
    for (std::size_t k = 1; k <= count; ++k) {
        // The length is taken as 16 unsigned bits so that a negative one still gives a valid
        // index: -1 becomes 65535, kind 131070, counted apart. summarizeMelody turns it back.
        const std::size_t kind = 2 * std::size_t{static_cast<uint16_t>(noteList.length[k])} +
                                 (noteList.dot[k] == 1 ? 1 : 0);
        if (kind < counts.kinds.size())
            ++counts.kinds[kind];
        else
            countLongKind(counts, kind, 1);
        const int32_t octave = noteList.octave[k];
        const int32_t step = noteList.step[k];
        const bool rest = step == -1;
        rests += rest ? 1 : 0;
        // Step s of C..B lies 2 (s - 1) semitones above C, less one from F on.
        const int32_t pitch =
            octave * 12 + 2 * step - 2 - (step > 3 ? 1 : 0) + noteList.accidental[k];
        // A rest gives the bound back unchanged, so the pitch worked out from its step of -1 never
        // counts.
        low = std::min(low, rest ? low : pitch);
        high = std::max(high, rest ? high : pitch);
        lowOctave = std::min(lowOctave, rest ? lowOctave : octave);
        highOctave = std::max(highOctave, rest ? highOctave : octave);
    }
    counts.rests += static_cast<uint64_t>(rests);
    const auto letters = count - static_cast<std::size_t>(rests);
    // With no letter notes, low and high still hold their starting extremes and must not reach the
    // counts.
    if (letters == 0)
        return;
    // The 0 in lowest and highest is no pitch until a note is counted, so these tests must come
    // before notes is raised.
    if (counts.notes == 0 || low < counts.lowest)
        counts.lowest = low;
    if (counts.notes == 0 || high > counts.highest)
        counts.highest = high;
    counts.notes += letters;
    const int lowest = summaryReading.lowestKeyboard;
    // Octaves here are as written, and lowestKeyboard shifts them to indexes of sounding. One
    // octave in the body's span that does not fully sound only leads to the slower loop below, not
    // to a different count.
    bool allSound =
        lowOctave - lowest >= 0 && highOctave - lowest < static_cast<int32_t>(noteKindOctaves);
    for (int32_t octave = lowOctave; allSound && octave <= highOctave; ++octave)
        allSound = summaryReading.sounding[static_cast<std::size_t>(octave - lowest)];
    for (std::size_t k = 1; !allSound && k <= count; ++k) {
        const BufferNote note = bufferNoteOf(static_cast<int32_t>(k));
        uint16_t frequency = 0;
        if (note.step != restStep &&
            !cellFrequency(note.octave, note.step, note.accidental, frequency))
            ++counts.silent;
    }
}

void addCounts(void* result, const void* piece) {
    SummaryCounts& to = *static_cast<SummaryCounts*>(result);
    const SummaryCounts& from = *static_cast<const SummaryCounts*>(piece);
    // A piece without letter notes has 0 as its lowest and highest, which would otherwise pass for
    // a pitch.
    if (from.notes > 0) {
        to.lowest = to.notes == 0 ? from.lowest : std::min(to.lowest, from.lowest);
        to.highest = to.notes == 0 ? from.highest : std::max(to.highest, from.highest);
    }
    to.notes += from.notes;
    to.rests += from.rests;
    to.silent += from.silent;
    for (std::size_t kind = 0; kind < to.kinds.size(); ++kind) to.kinds[kind] += from.kinds[kind];
    // The same kind may sit in different slots on the two sides, so slots are matched by kind and
    // not by position.
    for (std::size_t k = 0; k < from.longKindCount; ++k)
        countLongKind(to, from.longKinds[k], from.longCounts[k]);
}

}  // namespace

bool summarizeMelody(const std::string& path, const BgxSettings& settings, MelodySummary& summary,
                     std::string& reason) {
    MelodyStream stream;
    if (!openMelody(stream, path, settings, reason))
        return false;
    summaryReading = SummaryReading{};
    // An octave is marked only when all 21 pairs of step and sign have a tone. This comes after
    // openMelody, which builds the tuning for the settings.
    for (std::size_t octave = 0; octave < noteKindOctaves; ++octave) {
        bool all = true;
        for (int16_t step = 1; step <= 7; ++step)
            for (int16_t sign = -1; sign <= 1; ++sign) {
                uint16_t frequency = 0;
                all = all && cellFrequency(static_cast<int16_t>(static_cast<int>(octave) +
                                                                noteKindLowestOctave),
                                           step, sign, frequency);
            }
        summaryReading.sounding[octave] = all;
    }
    // With leftOctave 3 this is -14, so written octave 4 has index 18, which stands for keyboard
    // octave 2.
    summaryReading.lowestKeyboard = settings.leftOctave - 1 + noteKindLowestOctave;
    SummaryCounts counts;
    PieceWork work;
    work.resultBytes = sizeof counts;
    work.result = &counts;
    work.body = summarizeBody;
    work.startPiece = [](void* result) { *static_cast<SummaryCounts*>(result) = SummaryCounts{}; };
    // The map lives in the piece reader's own memory and is not part of the result, so a piece
    // that needs it cannot be handed over.
    work.pieceLost = [] { return !summaryReading.moreLongKinds.empty(); };
    work.finishPiece = [](void*) { return true; };
    // Sums, lowest and highest do not depend on what came before, so a piece can be added to any
    // counts.
    work.canTake = [] { return true; };
    work.take = addCounts;
    readInPieces(stream, work);
    summary = MelodySummary{};
    summary.phrases = stream.phrases;
    summary.notes = counts.notes;
    summary.rests = counts.rests;
    summary.silent = counts.silent;
    summary.lowest = counts.lowest;
    summary.highest = counts.highest;
    // The tempo is final only after the whole reading, which is why no note is timed before this.
    summary.tempo = editorState.tempo;
    // Undoes the kind: 9 is length 4 with a dot. The span is a whole number of ms for each note,
    // so multiplying gives the same total as adding note by note. Octave and step are left at
    // their defaults, as noteSpan uses the duration alone.
    const auto addTime = [&](std::size_t kind, uint64_t count) {
        BufferNote timed;
        timed.length = static_cast<int16_t>(static_cast<uint16_t>(kind / 2));
        timed.dot = static_cast<int16_t>(kind % 2);
        const int64_t span = noteSpan(timeNote(timed, summary.tempo), settings.soundTime);
        summary.milliseconds += static_cast<int64_t>(count) * span;
    };
    for (std::size_t kind = 0; kind < counts.kinds.size(); ++kind)
        if (counts.kinds[kind] != 0)
            addTime(kind, counts.kinds[kind]);
    for (std::size_t k = 0; k < counts.longKindCount; ++k)
        addTime(counts.longKinds[k], counts.longCounts[k]);
    for (const auto& [kind, count] : summaryReading.moreLongKinds) addTime(kind, count);
    closeMelody(stream);
    return true;
}

NoteTiming timeNote(const BufferNote& note, uint16_t tempo) {
    NoteTiming timing;
    timing.duration = noteDuration(tempo, note.length, note.dot == 1);
    timing.sounds = cellFrequency(note.octave, note.step, note.accidental, timing.frequency) &&
                    timing.duration > 0;
    return timing;
}

// A note without duration still takes its gap: duration -5 with soundTime 10 spans 10 ms.
int64_t noteSpan(const NoteTiming& timing, uint16_t soundTime) {
    return (timing.duration > 0 ? timing.duration : 0) + soundTime;
}

uint64_t sampleAtMs(int64_t milliseconds, int rate) {
    // Adding 500 rounds halves up: 5 ms at 44100 is 220.5 samples and gives 221. The time must not
    // be negative, as it is converted to unsigned.
    return (static_cast<uint64_t>(milliseconds) * static_cast<uint64_t>(rate) + 500) / 1000;
}
