// SPDX-License-Identifier: GPL-2.0-or-later
// The reader against the one it replaced (kept in previous_reader/ as the reference): on a corpus
// of melody files with every kind of line end, end marks, long lines and phrases, damaged bytes
// and generated text, both give the same lines, phrase bodies, origins, notices, notes and
// reading state, in reader blocks of every size.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "editor/editor_state.h"
#include "music/line_reader.h"
#include "music/mml_reader.h"
#include "tests/music/music_fixture.h"
#include "tests/music/previous_reader/previous_line_reader.h"
#include "tests/music/previous_reader/previous_mml_reader.h"

namespace {

// Feeds the same texts to two melody readers, the current one and the one in namespace previous,
// and compares what they give. readNow and readBefore run the same steps, from lines to phrase
// bodies to notes, and each fills a Reading of plain types that can be compared. Both readers keep
// their state in globals and share editorState, so each run first calls startState, then resets
// and starts its reader. Two further tests hold the current reader's noticing and counting passes
// against its full parse, and the last compares single token arguments.
struct NoticeSeen {
    int notice;
    std::size_t offset;
    int32_t value;
    bool operator==(const NoticeSeen&) const = default;
};
// The observers are called without any context of the test's, so they store into these lists. A
// run clears its list before it starts, and the list must be compared before the next run.
std::vector<NoticeSeen> seenNow;
std::vector<NoticeSeen> seenBefore;

void observeNow(MmlNotice notice, std::size_t offset, int32_t value) {
    seenNow.push_back({static_cast<int>(notice), offset, value});
}
void observeBefore(previous::MmlNotice notice, std::size_t offset, int32_t value) {
    seenBefore.push_back({static_cast<int>(notice), offset, value});
}

// The corpus: hand-made files for each rule, then generated ones.
std::vector<std::string> corpus() {
    // Some literals are split because a hex escape takes in every hex digit after it: D and E
    // written right after 1A would become part of the escape. The text with a NUL byte is given
    // its length, 17, since it would otherwise end at the NUL. The 254 spaces before "p:" leave
    // room for the "p" alone in a line of 255 bytes, so its ":" is lost; with 253 "x" the header
    // just fits and the line joined to it is cut.
    std::vector<std::string> files = {
        "",
        "p:\r\nT120\r\n;\r\np:\r\nO4C4D4.E+8^R4O5G8A16B-32\r\n;\r\n",
        "p:\nO4CDE\n;\n",
        "p:\rO4CDE\r;\r",
        "p:\n\rO4CDE\n\r;\n\r",
        "p:\r\nCDE\r\n;",
        "p:\r\nCDE\r\n;\x1A",
        "p:\r\nC\x1A"
        "DE\r\n;\r\n",
        "p:\r\x1A\n;",
        "\x1Ap:CDE;",
        "p:CDE;\r\n\x1A\r\n",
        "p:CDE,EGB;\r\n",
        "p:CDE\r\n",
        "FM1O4CDE\r\n",
        "xFM1CDE\r\n",
        "O4C4^8\r\n",
        "p:O4C4^8;p:O4C+4^;\r\n",
        "p:L0CL101D;\r\n",
        "p:C200^200;\r\n",
        "p:O8>C<O3<D;\r\n",
        "p:O9C;\r\n",
        "p : c d e ;\r\n",
        "P:cde;\r\nP:\r\nfga\r\n\r\nb;\r\n",
        "p:C+4.C#4C4&C4.&C.4C+.C4+C-;\r\n",
        "p:T0C;p:T65537D;p:T4+E;p:TC;\r\n",
        "p:^C^;\r\n",
        "p:@1V15CDE;\r\n",
        "p:C123456789012D;\r\n",
        "a:p:CDE;\r\n",
        "p:C;D;E\r\n;\r\n",
        "p:CDE;;,F;\r\n",
        "p:\r\n" + std::string(300, 'C') + "\r\n;\r\n",
        "p:\r\n" + std::string(200, 'D') + "\r\n" + std::string(200, 'E') + "\r\n;\r\n",
        std::string(254, ' ') + "p:\r\nCDE;\r\n",
        std::string(253, 'x') + "p:\r\nC,D\r\n",
        std::string("p:\r\nC\0D\x81\x40"
                    "E\xFF"
                    "F\t4;\r\n",
                    17),
        "p:\r\nO5C8&R8.^16\r\n;\r\n; O6 closed\r\ndropped O2\r\n",
        "\r\n\r\n\n\n\r\r",
    };
    // Generated files: pieces of melody text, line ends of every kind and stray bytes.
    const std::vector<std::string> pieces = {
        "p:",
        "P:",
        ";",
        ",",
        "FM1",
        "C",
        "D4",
        "E+8",
        "F-16.",
        "G#2",
        "A.",
        "B32&",
        "R4",
        "^",
        "^8",
        "O3",
        "O9",
        ">",
        "<",
        ">5",
        "L8",
        "L0",
        "T90",
        "T70000",
        "@5",
        "V12",
        "c",
        "d+",
        "e4.",
        " ",
        "  ",
        ":",
        "x",
        "99",
        "+",
        "-",
        ".",
        "&",
        "\t",
        "\x81\x40",
        "\xA5",
        "\x1A",
        "\r",
        "\n",
        "\r\n",
        "\n\r",
        std::string(1, '\0'),
    };
    // The seed is fixed, so with the same standard library a file number in a failure message
    // means the same text in the next run.
    std::mt19937 random(20261220);
    // The limit counts the hand-made files too: the generated ones only fill up the rest.
    while (files.size() < 320) {
        std::string text;
        const auto count = std::uniform_int_distribution<int>(0, 400)(random);
        for (int i = 0; i < count; ++i) {
            const auto pick =
                std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random);
            const std::string& piece = pieces[pick];
            // The end mark is kept rare, so most files are read to their end.
            if (piece == "\x1A" && std::uniform_int_distribution<int>(0, 9)(random) != 0)
                continue;
            text += piece;
            // About one piece in 41 is followed by a run of up to 300 notes, which alone can pass
            // the 255 bytes kept of a line.
            if (std::uniform_int_distribution<int>(0, 40)(random) == 0)
                text +=
                    std::string(std::uniform_int_distribution<std::size_t>(1, 300)(random), 'C');
            // About one piece in 61 is followed by a byte of any value, which reaches bytes that
            // no piece contains.
            if (std::uniform_int_distribution<int>(0, 60)(random) == 0)
                text += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        }
        files.push_back(text);
    }
    return files;
}

// Puts the text in an anonymous memory file and rewinds it, since writing and reading share one
// file offset. The caller owns the descriptor; the tests hand it to a line reader, whose close
// function closes it.
int memoryFile(std::string_view text) {
    const int fd = ::memfd_create("melody", 0);
    std::string_view rest = text;
    while (!rest.empty()) {
        // One write may take only part of the text, so the loop goes on with what is left.
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

using Origins = std::vector<std::tuple<uint64_t, uint32_t>>;

// One run's results, with enums stored as int and origins as line and column, so that runs of two
// readers with their own types compare with ==. Parts a run does not fill stay empty and compare
// equal.
struct Reading {
    std::vector<std::string> lines;
    std::vector<bool> cuts;
    std::vector<std::string> bodies;
    std::vector<Origins> bodyOrigins;
    // Notice, line and column of what was found while lines were joined into phrases. Notices from
    // parsing the bodies go to the observers' lists instead.
    std::vector<std::tuple<int, uint64_t, uint32_t>> scanNotices;
    std::vector<std::vector<int16_t>> notes;   // per body: every field of every note kept
    std::vector<std::vector<int32_t>> states;  // per body: the reading state and the tempo
    // Whether the text ended inside a phrase, and where that phrase began. Only a traced run can
    // tell.
    bool pending = false;
    uint64_t pendingLine = 0;
    uint32_t pendingColumn = 0;
    bool operator==(const Reading&) const = default;
};

// A template because each reader has its own note list and state types; only the field names need
// to agree.
template <typename NoteListT, typename StateT>
void keepNotes(Reading& reading, const NoteListT& list, int32_t count, const StateT& state) {
    std::vector<int16_t> notes;
    // Notes are stored from index 1, and the count goes on rising once the list is full, so the
    // loop is capped. The uncapped count is kept in the states below.
    for (int32_t k = 1; k <= std::min(count, 1000); ++k) {
        const auto i = static_cast<std::size_t>(k);
        for (int16_t field : {list.octave[i], list.step[i], list.accidental[i], list.length[i],
                              list.dot[i], list.tie[i]})
            notes.push_back(field);
    }
    reading.notes.push_back(notes);
    // loadTempo and the editor's tempo are both kept because they can differ: after T70000 the
    // first is 70000, while the 16-bit tempo holds 70000 - 65536 = 4464.
    reading.states.push_back({count, state.loadOctave, state.loadLength, state.loadTempo,
                              state.repeatStep, state.repeatAccidental, editorState.tempo});
}

// Must run before startReading, which copies these values into the reading state. A "T" command
// writes editorState.tempo, so without this a run would begin with the tempo the last one left.
void startState() {
    editorState.tempo = 120;
    editorState.leftOctave = 4;
    editorState.baseLength = 8;
}

// Reads the text with the current reader. A block of 0 keeps the reader's own buffer size; traced
// asks for origins and scan notices, observed for the notices of the parse. Any change to the
// steps here needs the same change in readBefore, or the comparison fails for a reason outside the
// readers.
Reading readNow(std::string_view text, std::size_t block, bool traced, bool observed) {
    Reading reading;
    startState();
    resetMusicReading();
    startReading();
    seenNow.clear();
    mmlObserver = observed ? observeNow : nullptr;
    MelodyLineReader reader;
    attachLineReader(reader, memoryFile(text));
    if (block != 0)
        reader.buffer.resize(block);
    PhraseScan scan;
    PhraseTrace trace;
    if (traced)
        scan.trace = &trace;
    // Line and body are views here, so what is kept of them is copied into strings before the next
    // line is read.
    std::string_view line;
    std::string_view body;
    uint64_t number = 0;
    while (nextLine(reader, line)) {
        reading.lines.emplace_back(line);
        reading.cuts.push_back(reader.lineCut);
        trace.line = ++number;
        if (!nextPhraseBody(scan, line, body))
            continue;
        reading.bodies.emplace_back(body);
        if (traced) {
            Origins origins;
            for (std::size_t i = 0; i < body.size(); ++i) {
                const MmlOrigin o = bodyOrigin(trace, i);
                origins.emplace_back(o.line, o.column);
            }
            reading.bodyOrigins.push_back(origins);
        }
        // The notes of each body are kept apart, so the count starts again at 0. Octave, length
        // and tempo are not reset: an O5 in one phrase still holds in the next.
        noteCount = 0;
        parsePhraseLine(body);
        keepNotes(reading, noteList, noteCount, mmlReading);
    }
    closeLineReader(reader);
    for (const MmlNoticeAt& n : trace.notices)
        reading.scanNotices.emplace_back(static_cast<int>(n.notice), n.origin.line,
                                         n.origin.column);
    MmlOrigin start;
    reading.pending = pendingOrigin(scan, start);
    reading.pendingLine = start.line;
    reading.pendingColumn = start.column;
    // The whole text as one body, as the fuzz target reads it.
    noteCount = 0;
    // The raw text still has its line ends, headers and small letters, which a phrase body does
    // not, and it is parsed with the state the last body left.
    parsePhraseLine(text);
    keepNotes(reading, noteList, noteCount, mmlReading);
    mmlObserver = nullptr;
    return reading;
}

// The same steps as readNow with the previous reader, whose globals are separate except for
// editorState.
Reading readBefore(std::string_view text, std::size_t block, bool traced, bool observed) {
    Reading reading;
    startState();
    previous::resetMusicReading();
    previous::startReading();
    seenBefore.clear();
    previous::mmlObserver = observed ? observeBefore : nullptr;
    previous::MelodyLineReader reader;
    previous::attachLineReader(reader, memoryFile(text));
    // The previous reader asks for as many bytes as its buffer holds, so the new size sets the
    // block of every read. It must be set before the first readLine.
    if (block != 0)
        reader.buffer.resize(block);
    previous::PhraseScan scan;
    previous::PhraseTrace trace;
    if (traced)
        scan.trace = &trace;
    std::string line;
    std::string body;
    uint64_t number = 0;
    while (previous::readLine(reader, line)) {
        reading.lines.push_back(line);
        reading.cuts.push_back(reader.lineCut);
        // Lines count from 1. The number must be set before phraseBodyOfLine, which stores it with
        // the line for later origins.
        trace.line = ++number;
        if (!previous::phraseBodyOfLine(scan, line, body))
            continue;
        reading.bodies.push_back(body);
        if (traced) {
            Origins origins;
            // The first call works out the origins of the whole body and the others look them up.
            // They must be asked for before the next line goes in, as that may clear the traced
            // lines.
            for (std::size_t i = 0; i < body.size(); ++i) {
                const previous::MmlOrigin o = previous::bodyOrigin(trace, i);
                origins.emplace_back(o.line, o.column);
            }
            reading.bodyOrigins.push_back(origins);
        }
        previous::noteCount = 0;
        previous::parsePhraseLine(body);
        keepNotes(reading, previous::noteList, previous::noteCount, previous::mmlReading);
    }
    previous::closeLineReader(reader);
    for (const previous::MmlNoticeAt& n : trace.notices)
        reading.scanNotices.emplace_back(static_cast<int>(n.notice), n.origin.line,
                                         n.origin.column);
    previous::MmlOrigin start;
    // Without a trace pendingOrigin returns false even when a phrase is open, so start keeps its
    // default value.
    reading.pending = previous::pendingOrigin(scan, start);
    reading.pendingLine = start.line;
    reading.pendingColumn = start.column;
    previous::noteCount = 0;
    previous::parsePhraseLine(text);
    keepNotes(reading, previous::noteList, previous::noteCount, previous::mmlReading);
    previous::mmlObserver = nullptr;
    return reading;
}

using ReaderComparison = MusicFileTest;

TEST_F(ReaderComparison, EveryFileReadsAsThePreviousReaderReadIt) {
    const std::vector<std::string> files = corpus();
    ASSERT_GE(files.size(), 305u);
    // Blocks of one byte up to the reader's own: lines and line ends meet a block's end in every
    // way. The editor reads untraced and unobserved, bgx check traced and observed.
    const std::size_t blocks[] = {0, 1, 2, 7, 64};
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (const std::size_t block : blocks) {
            for (const bool traced : {false, true}) {
                SCOPED_TRACE("file " + std::to_string(f) + ", block " + std::to_string(block) +
                             (traced ? ", traced and observed" : ""));
                const Reading now = readNow(files[f], block, traced, traced);
                const Reading before = readBefore(files[f], block, traced, traced);
                // The parts are compared one by one, so a failure names the part that differs, and
                // the first difference ends the test.
                ASSERT_EQ(now.lines, before.lines);
                ASSERT_EQ(now.cuts, before.cuts);
                ASSERT_EQ(now.bodies, before.bodies);
                ASSERT_EQ(now.bodyOrigins, before.bodyOrigins);
                ASSERT_EQ(now.scanNotices, before.scanNotices);
                ASSERT_EQ(now.notes, before.notes);
                ASSERT_EQ(now.states, before.states);
                ASSERT_EQ(now.pending, before.pending);
                ASSERT_EQ(now.pendingLine, before.pendingLine);
                ASSERT_EQ(now.pendingColumn, before.pendingColumn);
                // In the unobserved runs both lists are empty, as each run clears its own at the
                // start.
                ASSERT_EQ(seenNow, seenBefore);
            }
        }
    }
}

// The file read as one body, as the fuzz target reads it, then each of its phrase bodies.
std::vector<std::string> fileAndBodies(const std::string& file) {
    // The file itself comes first, so a caller that parses the list in order carries the state of
    // that reading into the phrase bodies.
    std::vector<std::string> bodies{file};
    MelodyLineReader reader;
    attachLineReader(reader, memoryFile(file));
    PhraseScan scan;
    std::string_view line;
    std::string_view body;
    while (nextLine(reader, line))
        if (nextPhraseBody(scan, line, body))
            bodies.emplace_back(body);
    closeLineReader(reader);
    return bodies;
}

// The reading that only tells whether there is anything to tell: the same notes and state as the
// observed reading of every body of the corpus (and of each file read as one body), and true
// whenever the observer is told of anything but a note.
TEST_F(ReaderComparison, TheNoticingReadingReadsAsTheObservedOne) {
    std::size_t noticedBodies = 0;
    std::size_t quietBodies = 0;
    for (const std::string& file : corpus()) {
        SCOPED_TRACE(::testing::PrintToString(file.substr(0, 200)));
        const std::vector<std::string> bodies = fileAndBodies(file);
        startState();
        resetMusicReading();
        startReading();
        for (const std::string& b : bodies) {
            // Each body is parsed twice from the same starting point, so the state and the tempo
            // are saved before the first parse and put back before the second. The state is reset
            // once per file only, so later bodies start from what earlier ones left.
            const MmlReadingState before = mmlReading;
            const uint16_t tempo = editorState.tempo;
            seenNow.clear();
            mmlObserver = observeNow;
            noteCount = 0;
            parsePhraseLine(b);
            mmlObserver = nullptr;
            Reading observed;
            keepNotes(observed, noteList, noteCount, mmlReading);
            // noteRead is told for ordinary notes too, so it does not count as something to
            // report.
            const bool told = std::any_of(seenNow.begin(), seenNow.end(), [](const NoticeSeen& n) {
                return n.notice != static_cast<int>(MmlNotice::noteRead);
            });
            mmlReading = before;
            editorState.tempo = tempo;
            noteCount = 0;
            seenNow.clear();
            const bool noticed = parsePhraseLineNoticing(b);
            // No observer is set during this pass, so nothing may have reached the list.
            EXPECT_TRUE(seenNow.empty());
            Reading quiet;
            keepNotes(quiet, noteList, noteCount, mmlReading);
            EXPECT_EQ(quiet, observed) << b;
            // Holds in one direction only: the noticing pass may return true where the observer
            // was told nothing, but it must not return false where it was told something.
            EXPECT_TRUE(noticed || !told) << b;
            ++(noticed ? noticedBodies : quietBodies);
        }
    }
    // The corpus has bodies of both kinds.
    EXPECT_GT(noticedBodies, 0u);
    // Were every body noticed, a pass that simply returned true would go undetected above.
    EXPECT_GT(quietBodies, 0u);
}

// A load that has filled its note list only counts its bodies: every body of the corpus (and
// each file read as one body), counted, leaves the count, the tempo and the "^" repeats as its
// full reading does, whether "^" had a note to repeat before it or not.
TEST_F(ReaderComparison, CountingAFullListReadsAsTheFullReading) {
    std::size_t counted = 0;
    std::vector<std::string> files = corpus();
    // More note bytes than a body of 255 characters has.
    files.push_back("p:" + std::string(4200, 'E') + "R^;\r\n");
    // The line reader cuts the long line before its ";", so of the last file only the whole text,
    // first in bodies, has the full length.
    for (const std::string& file : files) {
        SCOPED_TRACE(::testing::PrintToString(file.substr(0, 200)));
        const std::vector<std::string> bodies = fileAndBodies(file);
        // Step 0 means no letter note came before, so "^" adds no note until one does; step 3 is
        // an E that "^" can repeat at once.
        for (const int16_t step : {int16_t{0}, int16_t{3}}) {
            // Runs all bodies in order from one fixed start, either counting or parsing, and
            // returns the state after each, so a difference shows at the body where it begins.
            const auto outcome = [&](bool counting) {
                startState();
                resetMusicReading();
                startReading();
                mmlReading.repeatStep = step;
                mmlReading.repeatAccidental = -1;
                // The list starts out full, so further notes raise the count but are not stored.
                noteCount = noteListSize;
                std::vector<std::vector<int32_t>> states;
                for (const std::string& b : bodies) {
                    if (counting)
                        countPhraseLine(b);
                    else
                        parsePhraseLine(b);
                    // loadOctave and loadLength are left out: counting is not held to them here.
                    states.push_back({noteCount, mmlReading.loadTempo, mmlReading.repeatStep,
                                      mmlReading.repeatAccidental, editorState.tempo});
                }
                return states;
            };
            EXPECT_EQ(outcome(true), outcome(false));
            counted += bodies.size();
        }
    }
    EXPECT_GT(counted, 1000u);
}

TEST_F(ReaderComparison, EveryTokenArgumentAsBefore) {
    // Every token of up to four characters from the bytes that matter to an argument.
    const std::string_view bytes = "C^O+-#.&9X";
    // Eleven characters are one more than a token keeps: "C1234567890" is read as 123456789, and
    // "C+12345678." loses its dot and so is not dotted. "^-9.&" takes the sign set below, not its
    // own "-".
    std::vector<std::string> tokens = {"", "C1234567890", "C+12345678.", "^-9.&"};
    // Each token is a "C" followed by four of the ten bytes, 10000 in all.
    for (const char a : bytes)
        for (const char b : bytes)
            for (const char c : bytes)
                for (const char d : bytes) tokens.push_back(std::string{'C', a, b, c, d});
    for (const std::string& token : tokens) {
        SCOPED_TRACE(token);
        // Reading an argument overwrites the sign that "^" repeats, so both readers get the same
        // one before each token. It is 1 rather than 0 so that a "^" that fails to take it shows.
        mmlReading.repeatAccidental = 1;
        previous::mmlReading.repeatAccidental = 1;
        const TokenArgument now = readArgument(token);
        const previous::TokenArgument before = previous::readArgument(token);
        EXPECT_EQ(now.accidental, before.accidental);
        EXPECT_EQ(now.hasNumber, before.hasNumber);
        EXPECT_EQ(now.number, before.number);
        EXPECT_EQ(now.dotted, before.dotted);
        // The sign left behind is a second result of the call, used by the next "^". The empty
        // token must leave it at 1.
        EXPECT_EQ(mmlReading.repeatAccidental, previous::mmlReading.repeatAccidental);
    }
}

}  // namespace
