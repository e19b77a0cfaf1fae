// SPDX-License-Identifier: GPL-2.0-or-later
// A file read in pieces by forked readers against the same file read from its start to its end:
// bgx info's summary and bgx check's problems, on melodies cut into many small pieces, where the
// guessed state at a piece's start is right (plain phrases) and where it is often wrong (relative
// octaves, tempos, lengths), and on random mixtures of phrases, comments, mistakes, long lines,
// every line end and end-of-file marks.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bgx/check.h"
#include "bgx/melody_pieces.h"
#include "bgx/melody_stream.h"
#include "tests/bgx/piece_sizes.h"
#include "tests/support/temp_folder.h"

namespace {

auto fieldsOf(const MelodySummary& s) {
    return std::tuple(s.phrases, s.notes, s.rests, s.silent, s.tempo, s.lowest, s.highest,
                      s.milliseconds);
}

auto fieldsOf(const CheckProblem& p) {
    return std::tuple(p.line, p.column, p.span, p.severity, p.message, p.fix);
}

// Compares both readings of the file; gives how many pieces the pieced ones took.
std::size_t compareReadings(const std::string& path, const std::string& what) {
    SCOPED_TRACE(what);
    BgxSettings settings;
    std::string reason;
    std::size_t taken = 0;
    MelodySummary whole;
    MelodySummary pieced;
    std::vector<CheckProblem> wholeProblems;
    std::vector<CheckProblem> piecedProblems;
    {
        const PieceSizesFor sizes(wholeFile);
        EXPECT_TRUE(summarizeMelody(path, settings, whole, reason)) << reason;
        EXPECT_TRUE(checkMelody(path, settings, wholeProblems, reason)) << reason;
    }
    {
        const PieceSizesFor sizes(smallPieces);
        EXPECT_TRUE(summarizeMelody(path, settings, pieced, reason)) << reason;
        taken += melodyPiecesTaken;
        EXPECT_TRUE(checkMelody(path, settings, piecedProblems, reason)) << reason;
        taken += melodyPiecesTaken;
    }
    EXPECT_EQ(fieldsOf(whole), fieldsOf(pieced));
    EXPECT_EQ(wholeProblems.size(), piecedProblems.size());
    for (std::size_t k = 0; k < std::min(wholeProblems.size(), piecedProblems.size()); ++k)
        EXPECT_EQ(fieldsOf(wholeProblems[k]), fieldsOf(piecedProblems[k])) << "problem " << k;
    return taken;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// About 64 KB of phrases of three lines each, the notes made by note(n) for the n-th phrase.
template <class Note>
std::string phrases(std::string_view lineEnd, Note note) {
    std::string text =
        "p:" + std::string(lineEnd) + "T150" + std::string(lineEnd) + ";" + std::string(lineEnd);
    for (int n = 0; text.size() < 64 * 1024; ++n)
        text += "p:" + std::string(lineEnd) + note(n) + std::string(lineEnd) + ";" +
                std::string(lineEnd);
    return text;
}

TEST(MelodyPieces, PiecesReadAsTheWholeFile) {
    const TempFolder dir("bgx-pieces");
    const std::string path = (dir / "P.BGX").string();
    struct Case {
        const char* what;
        std::string text;
        bool taken;  // the state at pieces' starts is guessed right
    };
    const auto plain = [](int) { return std::string("O4C4D4.E+8R4O5G8A16B-32C16"); };
    const std::vector<Case> cases = {
        {"plain phrases, CR LF", phrases("\r\n", plain), true},
        {"plain phrases, LF", phrases("\n", plain), true},
        {"plain phrases, CR: no piece starts", phrases("\r", plain), false},
        {"relative octaves only",
         phrases("\r\n", [](int n) { return std::string(n % 3 == 0 ? "C>D" : "E<<F>"); }), false},
        {"tempos in every piece",
         phrases("\r\n", [](int n) { return "O4C8T" + std::to_string(60 + n % 200) + "D"; }), true},
        {"lengths and repeats carried over",
         phrases("\r\n",
                 [](int n) {
                     return n % 50 == 0 ? "L" + std::to_string(n % 7 + 1) + "C^"
                                        : std::string("O5^DE^");
                 }),
         true},
        // The sign "^" repeats, set once at the start and carried over every piece: each
        // piece's reader guesses it wrong.
        {"a sign carried far",
         phrases("\r\n", [](int n) { return std::string(n == 0 ? "C+" : "CD^8E^8"); }), false},
        // Notes that sound nothing from the middle to the end: one message for them all, whose
        // run is still open at the end of every piece it goes through.
        {"a run of silent notes to the end",
         phrases("\r\n", [](int n) { return std::string(n < 1000 ? "O4C4D8E8" : "O9C"); }), true},
        {"a mistake in every phrase", phrases("\r\n", [](int) { return std::string("O4C4#&D"); }),
         false},
        {"long lengths",
         phrases("\r\n", [](int n) { return "O3C" + std::to_string(250 + n % 10); }), true},
    };
    for (const Case& c : cases) {
        write(path, c.text);
        const std::size_t taken = compareReadings(path, c.what);
        if (c.taken && manyProcessors()) {
            EXPECT_GT(taken, 0u) << c.what;
        }
    }
    // A mark in the middle ends the file there, in a piece read by the main reader or another.
    for (const std::size_t at : {std::size_t{1000}, std::size_t{20000}, std::size_t{40000}}) {
        std::string text = phrases("\r\n", plain);
        text.insert(text.find("p:", at), 1, '\x1a');
        write(path, text);
        compareReadings(path, "end-of-file mark at " + std::to_string(at));
    }
}

TEST(MelodyPieces, RandomMixturesReadAsTheWholeFile) {
    const std::vector<std::string> tokens = {
        "C",  "D4", "E+8", "F-16.", "G#2", "A.",  "B32", "R4",       "^",      "O3",
        "O5", "O9", ">",   "<",     "L8",  "T90", "c",   "d+",       "@5",     "&",
        "V3", "X",  "C4#", "O",     ",",   "  ",  ";C",  "\x82\xa0", "O32000", "L0"};
    const std::vector<std::string> plainNotes = {"E", "R4F+", "O5C", "L4"};
    const std::vector<std::string> lineEnds = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
    std::mt19937 random(20261221);
    const auto pick = [&](const auto& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    const TempFolder dir("bgx-pieces");
    const std::string path = (dir / "R.BGX").string();
    std::size_t taken = 0;
    for (int file = 0; file < 24; ++file) {
        // Mostly plain phrases, so that pieces are taken, between rarer lines of every kind.
        const int rare = file % 2 == 0 ? 3 : 30;
        std::string text;
        while (text.size() < 40 * 1024) {
            if (std::uniform_int_distribution<int>(0, 99)(random) >= rare) {
                text += "p:\r\nO4C8D" + pick(plainNotes) + "\r\n;\r\n";
                continue;
            }
            const auto kind = std::uniform_int_distribution<int>(0, 99)(random);
            std::string line;
            if (kind < 20) {
                line = "p:";
            } else if (kind < 60) {
                for (int t = std::uniform_int_distribution<int>(1, 12)(random); t > 0; --t)
                    line += pick(tokens);
            } else if (kind < 80) {
                line = ";";
            } else if (kind < 88) {
                line = "p:O5C4E4G4;";
            } else if (kind < 93) {
                line = "a comment";
            } else if (kind < 97) {
                line = std::string(300, 'C') + ";";
            } else if (kind < 99) {
                line = "p:C," + pick(tokens) + ";";
            } else {
                line = file % 4 == 0 ? "\x1a" : "";
            }
            text += line + pick(lineEnds);
        }
        write(path, text);
        taken += compareReadings(path, "mixture " + std::to_string(file));
    }
    if (manyProcessors()) {
        EXPECT_GT(taken, 0u);
    }
}

}  // namespace
