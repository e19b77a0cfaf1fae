// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/import_midi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "bgx/commands.h"
#include "bgx/melody_stream.h"
#include "platform/console/console.h"

namespace {

// Turns the notes of a MIDI song into the text of a one-voice melody file. runImport reads the
// whole input, has it parsed, passes the song to importMidi and opens the output only when that
// succeeds. importMidi gets its voice from voiceOf, which picks a grid for each beat, moves the
// notes onto it and leaves highestVoice to keep the top key; cellsOfPart then splits the parts
// into note values. The grid voiceOf fills must be the one given to cellsOfPart, since the parts
// lie on its points.
constexpr uint64_t straightStep = 3;  // a 32nd
constexpr uint64_t tripletStep = 4;   // a triplet 16th

// A melody of a few days at most: a file whose ticks run further is refused, not written as
// millions of rests.
constexpr uint64_t largestImport = uint64_t{96} * 1'000'000;

// Keeps the fraction, so that snap and gridOf can measure how far a note lies from a grid point.
// At a division of 480 one unit is 20 ticks, and tick 160 is 8 units.
double unitsOf(uint64_t tick, uint16_t division) {
    return static_cast<double>(tick) * unitsPerQuarter / division;
}

// A choice counts channels from 1 and 0 means all, while a note's channel counts from 0: channel
// 10 is 9 here. The drums are left out only of "all"; asking for channel 10 still takes them.
bool chosen(const MidiNote& n, int track, int channel) {
    if (track != 0 && n.track != track)
        return false;
    return channel != 0 ? n.channel == channel - 1 : n.channel != 9;
}

uint64_t stepAt(const ImportGrid& grid, uint64_t unit) {
    return isTripletAt(grid, unit) ? tripletStep : straightStep;
}

// The nearest point of the grid of the beat a position lies in; the beat's ends belong to both
// grids.
uint64_t snap(const ImportGrid& grid, double units) {
    const auto beat = static_cast<uint64_t>(units / unitsPerQuarter);
    const uint64_t step = stepAt(grid, beat * unitsPerQuarter);
    const double within = units - static_cast<double>(beat * unitsPerQuarter);
    // Rounding can reach the end of the beat, which is the start of the next one. Both steps
    // divide 24, so that point is valid whatever grid the next beat has. 8 units become 9 in a
    // straight beat and stay 8 in a triplet one.
    return beat * unitsPerQuarter +
           static_cast<uint64_t>(std::llround(within / static_cast<double>(step))) * step;
}

// Each beat takes the grid its onsets lie nearer to; a tie stays straight.
ImportGrid gridOf(const std::vector<const MidiNote*>& notes, uint16_t division) {
    // Sums, for each beat, the distance of its onsets to the nearest point of either grid. An
    // onset 8 units into the beat adds 1 to straight (nearest 9) and 0 to triplet. The ends of
    // notes have no say.
    std::map<uint64_t, std::array<double, 2>> errors;  // beat: straight, triplet
    for (const MidiNote* n : notes) {
        const double units = unitsOf(n->on, division);
        const auto beat = static_cast<uint64_t>(units / unitsPerQuarter);
        const double within = units - static_cast<double>(beat * unitsPerQuarter);
        auto& e = errors[beat];
        e[0] += std::abs(within - std::round(within / straightStep) * straightStep);
        e[1] += std::abs(within - std::round(within / tripletStep) * tripletStep);
    }
    ImportGrid grid;
    for (const auto& [beat, e] : errors)
        if (e[1] < e[0] && beat < largestImport / unitsPerQuarter) {
            // Grows only as far as the last triplet beat. The limit on beat above bounds this
            // memory: a note starting beyond it makes the voice too long, and importMidi refuses
            // the song.
            if (grid.tripletBeats.size() <= beat)
                grid.tripletBeats.resize(beat + 1, 0);
            grid.tripletBeats[beat] = 1;
        }
    return grid;
}

// A note on the grid, in units. voiceOf makes off at least one step later than on, and
// highestVoice counts on that.
struct PlacedNote {
    uint64_t on = 0;
    uint64_t off = 0;
    int key = 0;
};

// A moment where a key starts or stops sounding, in units.
struct KeyEdge {
    uint64_t at = 0;
    int key = 0;
    bool on = false;
};

// The highest key that is held at least once, or -1, which is also the key of a rest.
int highestOf(const std::array<int, 128>& counts) {
    for (int key = 127; key >= 0; --key)
        if (counts[static_cast<std::size_t>(key)] > 0)
            return key;
    return -1;
}

// Sweeps the edges in time order, counting how often each key is held, and closes a part whenever
// the top key changes or is struck again. The parts adjoin, beginning at 0. Key 60 from 0 to 24
// with key 64 from 12 to 18 gives 60 for 12 units, 64 for 6, then 60 for 6.
std::vector<VoicePart> highestVoice(const std::vector<PlacedNote>& notes) {
    std::vector<KeyEdge> edges;
    edges.reserve(notes.size() * 2);
    for (const PlacedNote& n : notes) {
        edges.push_back({n.on, n.key, true});
        edges.push_back({n.off, n.key, false});
    }
    // At one moment, the stops come before the starts: a key struck again is a new note.
    std::sort(edges.begin(), edges.end(), [](const KeyEdge& a, const KeyEdge& b) {
        return a.at != b.at ? a.at < b.at : a.on < b.on;
    });
    std::vector<VoicePart> parts;
    // Counts, not flags: the same key may be held by two overlapping notes, and the end of one
    // must not silence the other.
    std::array<int, 128> counts{};
    int sounding = -1;
    uint64_t partStart = 0;
    std::size_t i = 0;
    while (i < edges.size()) {
        const uint64_t at = edges[i].at;
        std::array<bool, 128> started{};
        // Takes in all the edges of one moment before choosing a winner, so that a chord or a
        // change of key yields no parts of length zero.
        for (; i < edges.size() && edges[i].at == at; ++i) {
            auto& count = counts[static_cast<std::size_t>(edges[i].key)];
            if (edges[i].on) {
                ++count;
                started[static_cast<std::size_t>(edges[i].key)] = true;
            } else if (count > 0) {
                --count;
            }
        }
        const int winner = highestOf(counts);
        // Only a new start of the top key cuts the voice; a lower key struck beneath it goes
        // unheard.
        const bool struck = winner >= 0 && started[static_cast<std::size_t>(winner)];
        if (winner != sounding || struck) {
            // Nothing is written for a voice that starts at 0; a later first note gets a rest
            // before it, as sounding is still -1.
            if (at > partStart)
                parts.push_back({sounding, partStart, at - partStart});
            sounding = winner;
            partStart = at;
        }
    }
    // No part is left open here: each stop comes after its start, so the last edge is a stop that
    // leaves no key held and closes the last part.
    return parts;
}

// A note value: its length in units, and the length number and dot that a cell needs to name it.
// Both tables run from longest to shortest, as splitInto requires, and end with the step of their
// grid.
struct Value {
    uint64_t units;
    int16_t length;
    int16_t dot;
};
constexpr Value straightValues[] = {{144, 1, 1}, {96, 1, 0}, {72, 2, 1}, {48, 2, 0},
                                    {36, 4, 1},  {24, 4, 0}, {18, 8, 1}, {12, 8, 0},
                                    {9, 16, 1},  {6, 16, 0}, {3, 32, 0}};
// In triplet beats, the straight values that fall on the triplet grid too.
constexpr Value tripletValues[] = {{144, 1, 1}, {96, 1, 0}, {72, 2, 1}, {48, 2, 0},
                                   {36, 4, 1},  {32, 3, 0}, {24, 4, 0}, {16, 6, 0},
                                   {12, 8, 0},  {8, 12, 0}, {4, 24, 0}};

// Takes the longest value that fits until nothing is left, repeating one if need be: 30 straight
// units give a quarter and a 16th, 300 give two dotted wholes and an 8th. The cell is a copy whose
// pitch goes into each piece. Units that are not a multiple of the table's last value would lose
// their remainder.
template <std::size_t N>
void splitInto(uint64_t units, const Value (&values)[N], MelodyCell cell,
               std::vector<MelodyCell>& cells) {
    for (const Value& v : values) {
        while (units >= v.units) {
            cell.length = v.length;
            cell.dot = v.dot;
            cells.push_back(cell);
            units -= v.units;
        }
    }
}

std::string tempoName(uint32_t microsecondsPerQuarter) {
    return "T" + std::to_string(melodyTempoOf(microsecondsPerQuarter));
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// How the tempo changes of the song are kept; empty when it has one tempo for all the music.
std::string tempoWarning(const std::vector<MidiTempo>& tempos, uint16_t division, uint64_t endTick,
                         uint32_t kept) {
    // Both sums are in ticks times microseconds a quarter, for the file's own tempos and for the
    // kept one; toSeconds turns them into seconds at the end.
    double played = 0;
    double written = 0;
    uint64_t keptTicks = 0;
    std::string others;
    std::size_t named = 0;
    std::size_t unnamed = 0;
    for (std::size_t i = 0; i < tempos.size(); ++i) {
        const MidiTempo& t = tempos[i];
        // The tempos must be in order of tick: this ends the loop at the first one past the music,
        // and the length of each stretch is taken from the next entry.
        if (t.tick >= endTick)
            break;
        const uint64_t until =
            i + 1 < tempos.size() ? std::min(tempos[i + 1].tick, endTick) : endTick;
        const double ticks = static_cast<double>(until - t.tick);
        played += ticks * t.microsecondsPerQuarter;
        written += ticks * kept;
        if (t.microsecondsPerQuarter == kept) {
            keptTicks += until - t.tick;
            continue;
        }
        // Names at most four stretches and counts the rest. A tempo that comes back later is
        // another stretch.
        if (named == 4) {
            ++unnamed;
            continue;
        }
        ++named;
        // A bar is taken as four quarters, counted from 1: at a division of 480, tick 3840 is in
        // bar 3.
        const uint64_t bar = t.tick / (uint64_t{4} * division) + 1;
        others += (others.empty() ? "" : ", ") + tempoName(t.microsecondsPerQuarter) +
                  " from bar " + std::to_string(bar);
    }
    if (others.empty())
        return {};
    if (unnamed > 0)
        others += " and " + std::to_string(unnamed) + " more";
    const double toSeconds = 1e-6 / division;
    // Positive when the melody takes longer than the song. With 1440 ticks at 500000 and 480 at
    // 1000000, division 480, keeping the first gives 2.0 s instead of 2.5 s, and 75 % of the
    // music.
    const double difference = (written - played) * toSeconds;
    const auto share = static_cast<int>(
        std::lround(100.0 * static_cast<double>(keptTicks) / static_cast<double>(endTick)));
    std::string text = "the tempo changes; the melody keeps " + tempoName(kept) + " (" +
                       std::to_string(share) + " % of the music) and not " + others +
                       ", so it plays ";
    // A smaller difference would be printed as 0.0 s.
    if (std::abs(difference) < 0.05)
        return text + "as long as the original (" + secondsText(played * toSeconds) + ")";
    return text + secondsText(std::abs(difference)) + (difference > 0 ? " longer" : " shorter") +
           " (" + secondsText(written * toSeconds) + " instead of " +
           secondsText(played * toSeconds) + ")";
}

}  // namespace

bool isTripletAt(const ImportGrid& grid, uint64_t unit) {
    const uint64_t beat = unit / unitsPerQuarter;
    return beat < grid.tripletBeats.size() && grid.tripletBeats[beat] != 0;
}

std::vector<VoicePart> voiceOf(const MidiSong& song, int track, int channel, ImportGrid& grid) {
    std::vector<const MidiNote*> notes;
    for (const MidiNote& n : song.notes)
        if (chosen(n, track, channel))
            notes.push_back(&n);
    // The grid is settled from all the chosen notes before the first is placed, since snap and
    // stepAt read it below.
    grid = gridOf(notes, song.division);
    // Time order is what the grouping below relies on; it compares each note with the group before
    // it only.
    std::stable_sort(notes.begin(), notes.end(), [](const MidiNote* a, const MidiNote* b) {
        return a->on != b->on ? a->on < b->on : a->key > b->key;
    });
    std::vector<PlacedNote> placed;
    placed.reserve(notes.size());
    // Notes that start within half a step of each other while the first still sounds form a
    // chord and share one point; a later note never shares its point with the one before.
    double groupStart = 0;
    uint64_t groupEnd = 0;  // ticks: the last end of the chord's notes
    uint64_t groupPoint = 0;
    bool first = true;
    for (const MidiNote* n : notes) {
        const double on = unitsOf(n->on, song.division);
        uint64_t point = snap(grid, on);
        if (first || groupEnd <= n->on ||
            on - groupStart >= static_cast<double>(stepAt(grid, point)) / 2) {
            // Two notes in a row at 6 and 7 units both snap to 6 in a straight beat; the second
            // moves on to 9. Further close notes are pushed on in the same way, so the points of
            // the groups keep rising.
            if (!first && point < groupPoint + stepAt(grid, groupPoint))
                point = groupPoint + stepAt(grid, groupPoint);
            // The time as played, not the moved point: whether the next note belongs to the chord
            // depends on when the notes were struck.
            groupStart = on;
            groupEnd = n->off;
            groupPoint = point;
            first = false;
        }
        groupEnd = std::max(groupEnd, n->off);
        // The end is snapped by the grid of its own beat, which may differ from that of the start.
        // A note too short to reach the next point is stretched to one step.
        const uint64_t off = snap(grid, unitsOf(n->off, song.division));
        placed.push_back(
            {groupPoint, std::max(off, groupPoint + stepAt(grid, groupPoint)), n->key});
    }
    return highestVoice(placed);
}

int keyShiftOf(uint16_t baseFrequency) {
    // Zero has no logarithm to round, so it counts as no shift.
    if (baseFrequency == 0)
        return 0;
    // Twelve semitones for each doubling of 110: 220 gives 12, 440 gives 24 and 55 gives -12.
    return static_cast<int>(std::lround(12 * std::log2(baseFrequency / 110.0)));
}

int keyboardLowest(int16_t leftOctave) {
    return leftOctave * 12;
}

int keyboardHighest(int16_t leftOctave) {
    // The top key is the C three octaves up; an octave command names octaves up to 8.
    return std::min(leftOctave * 12 + 36, 8 * 12 + 11);
}

// From 48 to 84, 40 becomes 52 and 90 becomes 78. The range must span twelve semitones, or the
// second loop can take a pitch below lowest again; left octave 8, from 96 to 107, just does.
int foldedInto(int pitch, int lowest, int highest) {
    while (pitch < lowest) pitch += 12;
    while (pitch > highest) pitch -= 12;
    return pitch;
}

void cellsOfPart(const VoicePart& part, int pitch, const ImportGrid& grid,
                 std::vector<MelodyCell>& cells) {
    static constexpr int16_t steps[] = {1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7};
    static constexpr int16_t sharps[] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
    MelodyCell cell;
    if (part.key < 0) {
        cell.step = 9;
        cell.octave = restOctave;
    } else {
        // Division rounded down, so that within stays from 0 to 11 below octave 0 too: pitch -1 is
        // octave -1 with within 11, and -12 is octave -1 with within 0.
        const int octave = pitch >= 0 ? pitch / 12 : -((-pitch + 11) / 12);
        const int within = pitch - octave * 12;
        cell.octave = static_cast<int16_t>(octave);
        cell.step = steps[within];
        cell.accidental = sharps[within];
    }
    // Pieces of straight or of triplet beats, each split by its own values. Every point of the
    // voice lies on the grid of its beat, so a straight piece is a whole number of 32nds and a
    // triplet piece of triplet 16ths: the values leave nothing over.
    uint64_t at = part.start;
    const uint64_t end = part.start + part.length;
    // A part from 18 to 54 whose middle beat is a triplet one is cut at 24 and 48, giving a 16th,
    // a quarter and a 16th.
    while (at < end) {
        const bool triplet = isTripletAt(grid, at);
        uint64_t pieceEnd = (at / unitsPerQuarter + 1) * unitsPerQuarter;
        // Beats of the same kind are joined, so that a long note is not cut at each quarter.
        while (pieceEnd < end && isTripletAt(grid, pieceEnd) == triplet)
            pieceEnd += unitsPerQuarter;
        pieceEnd = std::min(pieceEnd, end);
        if (triplet)
            splitInto(pieceEnd - at, tripletValues, cell, cells);
        else
            splitInto(pieceEnd - at, straightValues, cell, cells);
        at = pieceEnd;
    }
}

std::vector<MidiTempo> temposFrom(const MidiSong& song, uint16_t startTempo) {
    std::vector<MidiTempo> tempos = song.tempos;
    if (song.startTempoSet)
        return tempos;
    // Replaces the tempo at the front, so the list must not be empty.
    tempos.front().microsecondsPerQuarter = midiTempoOf(startTempo);
    // A second entry with the same tempo is no change any more; dropped, it does not show up as a
    // stretch of its own.
    if (tempos.size() > 1 && tempos[1].microsecondsPerQuarter == tempos[0].microsecondsPerQuarter)
        tempos.erase(tempos.begin() + 1);
    return tempos;
}

uint32_t mainTempoOf(const std::vector<MidiTempo>& tempos, uint64_t endTick) {
    // Adds up separate stretches of the same tempo. It weighs them by ticks, not seconds, so a
    // slow passage counts no more than a fast one of as many beats.
    std::map<uint32_t, uint64_t> ticks;
    for (std::size_t i = 0; i < tempos.size() && tempos[i].tick < endTick; ++i) {
        const uint64_t until =
            i + 1 < tempos.size() ? std::min(tempos[i + 1].tick, endTick) : endTick;
        ticks[tempos[i].microsecondsPerQuarter] += until - tempos[i].tick;
    }
    // The tempo of the start wins a tie.
    uint32_t best = tempos.front().microsecondsPerQuarter;
    for (const auto& [tempo, held] : ticks)
        if (held > ticks[best])
            best = tempo;
    return best;
}

uint16_t melodyTempoOf(uint32_t microsecondsPerQuarter) {
    // 500000 gives 120. The clamp keeps a very slow tempo from rounding to 0, and the cast within
    // 16 bits.
    const double tempo = std::round(60'000'000.0 / microsecondsPerQuarter);
    return static_cast<uint16_t>(std::clamp(tempo, 1.0, 65535.0));
}

bool importMidi(const MidiSong& song, const ImportChoice& choice, ImportResult& result,
                std::string& reason) {
    // Clears what a reused result holds, so a refusal leaves no text or warnings behind.
    result = ImportResult{};
    ImportGrid grid;
    const std::vector<VoicePart> voice = voiceOf(song, choice.track, choice.channel, grid);
    uint64_t endTick = 0;
    uint64_t unended = 0;
    for (const MidiNote& n : song.notes)
        if (chosen(n, choice.track, choice.channel)) {
            // The end of the chosen notes as played, in ticks; the tempos are weighed up to here,
            // not to the end of other tracks.
            endTick = std::max(endTick, n.off);
            unended += n.ended ? 0 : 1;
        }
    if (voice.empty() ||
        std::none_of(voice.begin(), voice.end(), [](const VoicePart& p) { return p.key >= 0; })) {
        reason = "no notes on ";
        reason += choice.track != 0 ? "track " + std::to_string(choice.track) : "any track";
        reason += choice.channel != 0 ? ", channel " + std::to_string(choice.channel)
                                      : " (the drums of channel 10 left out)";
        return false;
    }
    // Must come before any text is written: the length of the voice decides how many cells follow.
    if (voice.back().start + voice.back().length > largestImport) {
        reason = "lasts too long to import (over " + std::to_string(largestImport / 96) +
                 " whole notes)";
        return false;
    }

    const std::vector<MidiTempo> tempos = temposFrom(song, choice.startTempo);
    // At least 1, so that the first tempo has some ticks and tempoWarning does not divide by zero.
    const uint32_t kept = mainTempoOf(tempos, std::max<uint64_t>(endTick, 1));
    appendHeaderText(result.text, melodyTempoOf(kept));
    PhraseWriting writing;
    startPhraseText(result.text, writing);
    // Subtracted from the key, so a positive transpose raises the pitch. At a base frequency of
    // 440 without transposing, key 72 becomes pitch 48, the C of octave 4.
    const int shift = keyShiftOf(choice.baseFrequency) - choice.transpose;
    const int lowest = keyboardLowest(choice.leftOctave);
    const int highest = keyboardHighest(choice.leftOctave);
    uint64_t notes = 0;
    uint64_t moved = 0;
    int below = 0;  // the lowest and highest pitch before folding
    int above = 0;
    std::vector<MelodyCell> cells;
    for (const VoicePart& part : voice) {
        int pitch = part.key - shift;
        if (part.key >= 0) {
            below = notes == 0 ? pitch : std::min(below, pitch);
            above = notes == 0 ? pitch : std::max(above, pitch);
            ++notes;
            const int folded = foldedInto(pitch, lowest, highest);
            moved += folded != pitch ? 1 : 0;
            pitch = folded;
        }
        cells.clear();
        cellsOfPart(part, pitch, grid, cells);
        for (const MelodyCell& cell : cells)
            appendCellText(result.text, writing, cell, writtenLeftOctave);
    }
    endPhraseText(result.text);

    if (moved > 0) {
        std::string warning = std::to_string(moved) + " of " + std::to_string(notes) +
                              " notes lay outside the keyboard at left octave " +
                              std::to_string(choice.leftOctave) + " (" + pitchName(lowest) +
                              " to " + pitchName(highest) + ") and were moved by octaves into it";
        // A shift by whole octaves that keeps every note in place, if there is one.
        const int gap = lowest - below;
        // The fewest octaves up, or the most down, that keep the lowest note on the keyboard: a
        // gap of 8 gives 1 and -30 gives -2. With notes from 40 to 70 and keys from 48 to 84, one
        // octave up reaches 82, so --transpose 12 is offered.
        const int octaves = gap >= 0 ? (gap + 11) / 12 : -(-gap / 12);  // rounded up
        if (above + octaves * 12 <= highest)
            warning += "; --transpose " + std::to_string(choice.transpose + octaves * 12) +
                       " keeps the melody's shape";
        result.warnings.push_back(warning);
    }
    if (unended > 0)
        result.warnings.push_back(
            std::to_string(unended) + (unended == 1 ? " note is" : " notes are") +
            " never switched off: ended with " + (unended == 1 ? "its track" : "their tracks"));
    const std::string tempo =
        tempoWarning(tempos, song.division, std::max<uint64_t>(endTick, 1), kept);
    if (!tempo.empty())
        result.warnings.push_back(tempo);
    return true;
}

namespace {

constexpr std::size_t largestMidiFile = 256u << 20;

bool readWholeFile(const std::string& path, std::string& bytes, std::string& reason) {
    // Never waiting on a FIFO for a writer: only a regular file is read.
    const int fd = openFileToRead(path);
    if (fd < 0) {
        // errno is used at once, before another call can change it; the failures below likewise
        // take their text before closing the file.
        reason = readProblemText(path, errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Checked before the buffer is sized, so the file's size never asks for more memory than this
    // limit.
    if (static_cast<uint64_t>(info.st_size) > largestMidiFile) {
        reason = "larger than 256 MB";
        ::close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    // A read may return less than asked, or be interrupted by a signal, so it goes on until the
    // size found by fstat is reached. A read of 0 before that means the file has shrunk meanwhile.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = n < 0 ? std::strerror(errno) : "shorter than its size";
            ::close(fd);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

// Returns the command's exit status, so that a caller can report and leave in one statement.
int importFailed(const std::string& message) {
    reportError(message);
    return 1;
}

}  // namespace

int runImport(const BgxArguments& arguments) {
    std::string reason;
    std::string bytes;
    if (!readWholeFile(arguments.input, bytes, reason))
        return importFailed(arguments.name + ": " + reason);
    MidiSong song;
    if (!readMidi(bytes, song, reason))
        return importFailed(arguments.name + ": " + reason);
    // Only the parsed song is used from here on, so it must hold no pointers into the bytes.
    bytes = std::string();
    // Track 0, meaning all, always passes.
    if (arguments.track > song.tracks)
        return importFailed(arguments.name + ": has " + std::to_string(song.tracks) +
                            " tracks, no track " + std::to_string(arguments.track));
    ImportChoice choice;
    choice.track = arguments.track;
    choice.channel = arguments.channel;
    choice.transpose = arguments.transpose;
    choice.leftOctave = arguments.settings.leftOctave;
    choice.baseFrequency = arguments.settings.baseFrequency;
    choice.startTempo = arguments.settings.tempo;
    ImportResult result;
    if (!importMidi(song, choice, result, reason))
        return importFailed(arguments.name + ": " + reason);

    OutputFile out;
    if (!openOutputOf(out, arguments, ".BGX"))
        return importFailed(outputMessage(out));
    writeOutput(out, result.text);
    // Closing tells whether the output succeeded, so its result decides the exit status.
    if (!closeOutput(out))
        return importFailed(outputMessage(out));
    // Warnings come only once the melody is written, and leave the exit status at 0.
    for (const std::string& warning : result.warnings) reportError(arguments.name + ": " + warning);
    return 0;
}
