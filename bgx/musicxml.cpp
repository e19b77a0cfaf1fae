// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/musicxml.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <numeric>

#include "bgx/commands.h"
#include "bgx/heard_notes.h"
#include "bgx/import_midi.h"
#include "version.h"

namespace {

// Where no division makes every length whole, durations are rounded at this one.
constexpr int64_t roundedDivisions = 10080;  // 2^5 * 3^2 * 5 * 7
// Caps the least common multiple in exactDivisions. It also keeps that arithmetic in range: the
// multiple so far is at most a million and the next denominator fits an int, so their product
// stays far below the int64_t limit.
constexpr int64_t largestDivisions = 1'000'000;

// A length's share of a quarter as a fraction: 4/length, or 6/length dotted.
struct Fraction {
    int64_t numerator;
    int64_t denominator;
};
// The fraction is reduced, so its denominator is the smallest division that makes this length
// whole: 24 gives 1/6, a dotted 8 gives 3/4. The length must be above zero, because it ends up as
// the divisor in durationOf.
Fraction quartersOf(int length, bool dotted) {
    const int64_t n = dotted ? 6 : 4;
    const int64_t d = length;
    const int64_t g = std::gcd(n, d);
    return {n / g, d / g};
}

// Rounds to the nearest division by adding half a denominator before dividing. Length 11 at 10080
// divisions is 3665.45 and becomes 3665. With a division from exactDivisions the quotient is
// already whole and the rounding changes nothing.
int64_t durationOf(int length, bool dotted, int64_t divisions) {
    const Fraction q = quartersOf(length, dotted);
    return (q.numerator * divisions * 2 + q.denominator) / (2 * q.denominator);
}

constexpr std::array<const char*, 11> typeNames = {"whole", "half",  "quarter", "eighth",
                                                   "16th",  "32nd",  "64th",    "128th",
                                                   "256th", "512th", "1024th"};

// The written value of a length: its note type (the power of two 2^type at or below it) and,
// for lengths that are no power of two, the tuplet that makes it: length = odd * 2^k plays odd
// notes in the time of the largest power of two below odd.
struct Notation {
    int type = -1;  // index into typeNames; -1 when there is none
    int64_t actual = 1;
    int64_t normal = 1;
};
// Length 24 stops at power 4, a 16th; its odd part is 3 and normal becomes 2, so three 16ths are
// played in the time of two. Length 20 gives five 16ths in the time of four. From 2048 up there is
// no name and type stays -1. The length must be above zero, as halving a zero would not end.
Notation notationOf(int length) {
    Notation n;
    int power = 0;
    while ((int64_t{2} << power) <= length) ++power;
    if (power < static_cast<int>(typeNames.size()))
        n.type = power;
    int64_t odd = length;
    while (odd % 2 == 0) odd /= 2;
    if (odd > 1) {
        n.actual = odd;
        n.normal = 1;
        while (n.normal * 2 < odd) n.normal *= 2;
    }
    return n;
}

constexpr std::array<char, 7> stepLetters = {'C', 'D', 'E', 'F', 'G', 'A', 'B'};
constexpr std::array<int, 7> stepSemitones = {0, 2, 4, 5, 7, 9, 11};

// The state of the score being written. barLength and position are counted in divisions, so
// divisions must be set before barLength, and both before the first openBar. A place missing from
// altersInBar counts as natural, which holds because the key signature written has no sharps or
// flats.
struct Writer {
    std::string out;
    int64_t divisions = 1;
    int64_t barLength = 1;
    int64_t position = 0;  // within the bar
    int bar = 0;
    ScoreSetup setup;
    std::map<int, int> altersInBar;  // step * 16 + octave: the alter last shown
};

// Starts the next measure and forgets the accidentals shown, since an accidental lasts until the
// bar line. The counter is raised first, so measures are numbered from 1.
void openBar(Writer& w) {
    ++w.bar;
    w.position = 0;
    w.altersInBar.clear();
    w.out += "    <measure number=\"" + std::to_string(w.bar) + "\">\n";
    // Divisions, key, time, clef and tempo go into the first measure alone; a MusicXML reader
    // keeps them in force for the measures that follow.
    if (w.bar > 1)
        return;
    w.out += "      <attributes>\n        <divisions>" + std::to_string(w.divisions) +
             "</divisions>\n        <key><fifths>0</fifths></key>\n        <time><beats>" +
             std::to_string(w.setup.beats) + "</beats><beat-type>" +
             std::to_string(w.setup.beatType) + "</beat-type></time>\n" +
             (w.setup.bassClef ? "        <clef><sign>F</sign><line>4</line></clef>\n"
                               : "        <clef><sign>G</sign><line>2</line></clef>\n") +
             "      </attributes>\n";
    const std::string tempo = std::to_string(w.setup.tempo);
    w.out +=
        "      <direction placement=\"above\">\n        <direction-type><metronome>"
        "<beat-unit>quarter</beat-unit><per-minute>" +
        tempo + "</per-minute></metronome></direction-type>\n        <sound tempo=\"" + tempo +
        "\"/>\n      </direction>\n";
}

void closeBar(Writer& w) {
    w.out += "    </measure>\n";
}

// One written note or rest of the duration; tied to the one before and after as asked.
void writeNote(Writer& w, const ScoreNote& note, int64_t duration, const Notation& notation,
               int dots, bool tiedBefore, bool tiedAfter, bool whole) {
    // The children of a note have a fixed order in the MusicXML format: pitch or rest, duration,
    // tie, voice, type, dots, accidental, time modification, notations. A new element has to be
    // put at its own place in that order.
    w.out += "      <note>\n";
    if (note.key < 0) {
        w.out += "        <rest/>\n";
    } else {
        w.out += "        <pitch><step>";
        w.out += stepLetters[static_cast<std::size_t>(note.step)];
        w.out += "</step>";
        if (note.alter != 0)
            w.out += "<alter>" + std::to_string(note.alter) + "</alter>";
        w.out += "<octave>" + std::to_string(note.octave) + "</octave></pitch>\n";
    }
    w.out += "        <duration>" + std::to_string(duration) + "</duration>\n";
    // A tie is written twice: here as tie, which concerns the sound, and below as tied within
    // notations, which is the curve drawn.
    if (tiedBefore)
        w.out += "        <tie type=\"stop\"/>\n";
    if (tiedAfter)
        w.out += "        <tie type=\"start\"/>\n";
    w.out += "        <voice>1</voice>\n";
    // A note without a named value still has its duration, which keeps the bar's sum right.
    if (notation.type >= 0)
        w.out += std::string("        <type>") +
                 typeNames[static_cast<std::size_t>(notation.type)] + "</type>\n";
    for (int i = 0; i < dots; ++i) w.out += "        <dot/>\n";
    // The later parts of a tied note show no accidental and leave the map alone. An F sharp held
    // over a bar line is therefore not marked again, but a new F sharp later in that bar is,
    // because openBar emptied the map.
    if (note.key >= 0 && !tiedBefore) {
        // An accidental where the bar has not yet shown this alter for the note's letter.
        const int place = note.step * 16 + note.octave;
        // The key keeps letter and octave apart: G in octave 4 is 4 * 16 + 4 = 68. Octave -1 gives
        // the number just below its letter's block, which would clash only with octave 15 of the
        // letter before.
        const auto shown = w.altersInBar.find(place);
        const int current = shown == w.altersInBar.end() ? 0 : shown->second;
        // Compares with what the bar shows, not with the plain letter: after an F sharp, an F
        // natural in the same octave gets a natural sign and a second F sharp gets nothing.
        if (current != note.alter) {
            w.out += note.alter > 0   ? "        <accidental>sharp</accidental>\n"
                     : note.alter < 0 ? "        <accidental>flat</accidental>\n"
                                      : "        <accidental>natural</accidental>\n";
        }
        w.altersInBar[place] = note.alter;
    }
    if (notation.actual > 1)
        w.out += "        <time-modification><actual-notes>" + std::to_string(notation.actual) +
                 "</actual-notes><normal-notes>" + std::to_string(notation.normal) +
                 "</normal-notes></time-modification>\n";
    // Brackets belong to notes written in one go; placeNote passes whole as false for the parts of
    // a cut note, and these carry no tuplet ratio either.
    const bool tupletStart = whole && note.tupletStart;
    const bool tupletStop = whole && note.tupletStop;
    if (tiedBefore || tiedAfter || tupletStart || tupletStop) {
        w.out += "        <notations>";
        if (tiedBefore)
            w.out += "<tied type=\"stop\"/>";
        if (tiedAfter)
            w.out += "<tied type=\"start\"/>";
        if (tupletStart)
            w.out += "<tuplet type=\"start\" bracket=\"yes\"/>";
        if (tupletStop)
            w.out += "<tuplet type=\"stop\"/>";
        w.out += "</notations>\n";
    }
    w.out += "      </note>\n";
}

// The plain and dotted values, longest first, that make up a piece cut by a bar line.
struct Piece {
    int64_t duration;
    Notation notation;
    int dots;
};
// Takes the largest value that fits, again and again. At 4 divisions a duration of 7 becomes a
// dotted quarter (6) and a 16th (1). The durations of the pieces add up to the duration asked for,
// whatever the division.
std::vector<Piece> piecesOf(int64_t duration, int64_t divisions) {
    std::vector<Piece> pieces;
    for (int type = 0; type < static_cast<int>(typeNames.size()) && duration > 0; ++type) {
        const int length = 1 << type;
        for (const bool dotted : {true, false}) {
            const Fraction q = quartersOf(length, dotted);
            // A value that is no whole number of divisions is passed over, since it could not be
            // written exactly: at 4 divisions a dotted 16th would be 1.5.
            if (divisions * q.numerator % q.denominator != 0)
                continue;
            const int64_t value = divisions * q.numerator / q.denominator;
            while (value > 0 && duration >= value) {
                pieces.push_back({value, Notation{type, 1, 1}, dotted ? 1 : 0});
                duration -= value;
            }
        }
    }
    // What no plain or dotted value can fill, such as 2 divisions of 6, goes out as one piece
    // without a note type, so the bar still adds up.
    if (duration > 0)
        pieces.push_back({duration, Notation{}, 0});
    return pieces;
}

// Writes a note that fits its bar with its own notation, dot and tuplet ratio. Any other is split
// at each bar line and the parts are spelled by piecesOf. In 3/4 at 1 division, a half note
// starting on the third beat becomes a quarter tied to a quarter in the next bar.
void placeNote(Writer& w, const ScoreNote& note) {
    const int64_t whole = durationOf(note.length, note.dotted, w.divisions);
    int64_t left = whole;
    bool tiedBefore = false;
    while (left > 0) {
        // The bar line is drawn when the next note needs room, not when the bar fills up. A melody
        // that ends exactly on a bar line thus gets no empty measure after it.
        if (w.position == w.barLength) {
            closeBar(w);
            openBar(w);
        }
        const int64_t room = w.barLength - w.position;
        if (left == whole && whole <= room) {
            writeNote(w, note, whole, notationOf(note.length), note.dotted ? 1 : 0, false, false,
                      true);
            w.position += whole;
            return;
        }
        const int64_t piece = std::min(left, room);
        const std::vector<Piece> parts = piecesOf(piece, w.divisions);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Only the last part of the last piece ends the chain of ties. Each earlier part
            // starts a tie to the next one, also across the bar line; rests are never tied.
            const bool last = i + 1 == parts.size() && piece == left;
            writeNote(w, note, parts[i].duration, parts[i].notation, parts[i].dots, tiedBefore,
                      note.key >= 0 && !last, false);
            tiedBefore = note.key >= 0;
        }
        w.position += piece;
        left -= piece;
    }
}

}  // namespace

int64_t exactDivisions(const std::vector<ScoreNote>& notes, int beatType) {
    // The bar's beat must be whole too.
    int64_t divisions = quartersOf(beatType, false).denominator;
    for (const ScoreNote& n : notes) {
        const Fraction q = quartersOf(n.length, n.dotted);
        // Lengths 8 and 12 need 1/2 and 1/3 of a quarter, so the division becomes 6; a dotted 8
        // (3/4) raises it to 12. Past the cap the result is 0, and musicXmlOf then uses
        // roundedDivisions.
        divisions = std::lcm(divisions, q.denominator);
        if (divisions > largestDivisions)
            return 0;
    }
    return divisions;
}

// The written letters are used only if they name the key that sounds; otherwise they would put a
// different pitch into the score. The test of writtenStep also keeps the index into stepSemitones
// within its seven entries.
ScoreNote spelledNote(int key, int writtenStep, int writtenAccidental, int writtenKey) {
    ScoreNote note;
    note.key = key;
    if (key < 0)
        return note;
    if (key == writtenKey && writtenStep >= 1 && writtenStep <= 7) {
        note.step = writtenStep - 1;
        note.alter = writtenAccidental;
    } else {
        // Indexed by the semitone above C, this gives the letter at or below it, so alter comes
        // out as 0 or 1. Key 61 becomes step C with alter 1 in octave 4.
        static constexpr std::array<int, 12> steps = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
        note.step = steps[static_cast<std::size_t>(key % 12)];
        note.alter = key % 12 - stepSemitones[static_cast<std::size_t>(note.step)];
    }
    // The octave of the letter: C flat belongs to the octave above the B it sounds.
    note.octave = (key - note.alter - stepSemitones[static_cast<std::size_t>(note.step)]) / 12 - 1;
    return note;
}

std::string xmlText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte tells how long the UTF-8 sequence is; 0 marks a byte that cannot begin
        // one.
        std::size_t size = c < 0x80         ? 1
                           : (c >> 5) == 6  ? 2
                           : (c >> 4) == 14 ? 3
                           : (c >> 3) == 30 ? 4
                                            : 0;
        // The sequence must end within the text, and of the control characters below 0x20 only the
        // tab passes; a line break is replaced too.
        bool valid = size > 0 && i + size <= text.size() && (size > 1 || c >= 0x20 || c == '\t');
        for (std::size_t k = 1; valid && k < size; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // Moves on by a single byte, so that a good character behind a broken lead byte
            // survives: 0xC3 followed by a parenthesis becomes U+FFFD and the parenthesis.
            ++i;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.append(text, i, size);
        }
        i += size;
    }
    return out;
}

namespace {

// Tuplets bracketed as they are played: a run of as many notes of one tuplet length as make up
// the tuplet (3 for lengths 3, 6, 12 and 24), none of them cut by a bar line. Other tuplet
// notes keep their time modification without a bracket.
void groupTuplets(std::vector<ScoreNote>& notes, int64_t divisions, int64_t barLength) {
    std::vector<uint8_t> whole(notes.size());  // a tuplet note within its bar
    int64_t position = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const int64_t duration = durationOf(notes[i].length, notes[i].dotted, divisions);
        // Measures with durationOf, as placeNote does, so both agree on which notes a bar line
        // cuts. Dotted tuplet notes are left out of the grouping.
        whole[i] = notationOf(notes[i].length).actual > 1 && !notes[i].dotted &&
                   position % barLength + duration <= barLength;
        position += duration;
    }
    for (std::size_t i = 0; i < notes.size();) {
        const auto actual = static_cast<std::size_t>(notationOf(notes[i].length).actual);
        std::size_t run = 0;
        // The run stops at the tuplet's size, so seven notes of length 12 give two brackets of
        // three and leave the seventh without one. Rests count like notes. A run that is too short
        // is skipped as a whole.
        while (whole[i] != 0 && run < actual && i + run < notes.size() && whole[i + run] != 0 &&
               notes[i + run].length == notes[i].length)
            ++run;
        if (run == actual && actual > 1) {
            notes[i].tupletStart = true;
            notes[i + run - 1].tupletStop = true;
        }
        i += std::max<std::size_t>(run, 1);
    }
}

}  // namespace

std::string musicXmlOf(std::vector<ScoreNote> notes, const ScoreSetup& setup) {
    Writer w;
    w.setup = setup;
    const int64_t exact = exactDivisions(notes, setup.beatType);
    w.divisions = exact > 0 ? exact : roundedDivisions;
    // At 6 divisions a 3/4 bar is 6 * 4 * 3 / 4 = 18. exactDivisions starts from the beat, so an
    // exact division leaves no remainder here.
    w.barLength = w.divisions * 4 * setup.beats / setup.beatType;
    groupTuplets(notes, w.divisions, w.barLength);
    w.out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
        "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
        "<score-partwise version=\"4.0\">\n  <work><work-title>" +
        xmlText(setup.title) +
        "</work-title></work>\n  <identification><encoding><software>bgx (Tonvera) " +
        std::string(tonveraVersion) +
        "</software></encoding></identification>\n  <part-list>\n"
        "    <score-part id=\"P1\">\n      <part-name>Melody</part-name>\n"
        "      <score-instrument id=\"P1-I1\"><instrument-name>Square lead</instrument-name>"
        "</score-instrument>\n"
        "      <midi-instrument id=\"P1-I1\"><midi-channel>1</midi-channel>"
        "<midi-program>81</midi-program></midi-instrument>\n"
        "    </score-part>\n  </part-list>\n  <part id=\"P1\">\n";
    // The first bar is opened before any note, so an empty melody still gives one measure, which
    // the code below fills with rests.
    openBar(w);
    for (const ScoreNote& note : notes) placeNote(w, note);
    // The last bar filled with rests.
    if (w.position < w.barLength) {
        const std::vector<Piece> parts = piecesOf(w.barLength - w.position, w.divisions);
        for (const Piece& p : parts)
            writeNote(w, ScoreNote{}, p.duration, p.notation, p.dots, false, false, false);
    }
    closeBar(w);
    w.out += "  </part>\n</score-partwise>\n";
    return w.out;
}

int runMusicXml(const BgxArguments& arguments) {
    std::string reason;
    HeardMelody melody;
    if (!readHeardMelody(arguments.input, arguments.settings, melody, reason)) {
        reportError(arguments.name + ": " + reason);
        return 1;
    }
    const int shift = keyShiftOf(arguments.settings.baseFrequency);
    std::vector<ScoreNote> notes;
    notes.reserve(melody.notes.size());
    for (const HeardNote& h : melody.notes) {
        // The written pitch is moved by the same shift that baseFrequency gives, so spelledNote
        // can compare it with the key heard.
        const auto written = static_cast<int>(writtenPitch(h.octave, h.step, h.accidental)) + shift;
        ScoreNote note = spelledNote(h.key, h.step, h.accidental, written);
        note.length = h.length;
        note.dotted = h.dotted;
        notes.push_back(note);
    }
    ScoreSetup setup;
    const std::size_t slash = arguments.name.find_last_of('/');
    setup.title = slash == std::string::npos ? arguments.name : arguments.name.substr(slash + 1);
    setup.tempo = melody.tempo == 0 ? 60 : melody.tempo;
    // "3/4", one of the time signatures the command line takes.
    const std::string_view time = arguments.time;
    // No result is checked from here on: the text must hold a number, a slash and a number, or
    // beats and beatType are not set from it.
    const std::size_t over = time.find('/');
    std::from_chars(time.data(), time.data() + over, setup.beats);
    std::from_chars(time.data() + over + 1, time.data() + time.size(), setup.beatType);
    // A melody that lies mostly below middle C reads best in the bass clef.
    int64_t keys = 0;
    int64_t below = 0;
    for (const ScoreNote& n : notes)
        if (n.key >= 0) {
            ++keys;
            below += n.key < 60 ? 1 : 0;
        }
    // Needs a strict majority: two of four notes below middle C keep the treble clef, and so does
    // a melody of rests alone. Middle C itself does not count as below.
    setup.bassClef = below * 2 > keys;
    // The score is complete in memory before the output is opened, so a melody that cannot be read
    // leaves the output untouched.
    const std::string text = musicXmlOf(std::move(notes), setup);

    OutputFile out;
    if (!openOutputOf(out, arguments, ".musicxml")) {
        reportError(outputMessage(out));
        return 1;
    }
    writeOutput(out, text);
    if (!closeOutput(out)) {
        reportError(outputMessage(out));
        return 1;
    }
    return 0;
}
