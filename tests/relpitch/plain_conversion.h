// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The conversion done the plain way, a byte and a rule at a time on whole strings, for the tests
// to hold the fast converter's output and echo against; and melody files of every kind of line
// to feed both.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace plain {

inline constexpr std::size_t lineBytes = 255;

// The lines of a melody file: a Ctrl-Z ends it; a line end just before the end starts no further
// line, yet an empty file has one empty line; the CR before a line end goes; lines are cut.
inline std::vector<std::string> lines(std::string_view file) {
    file = file.substr(0, file.find('\x1a'));
    std::vector<std::string> result;
    std::size_t start = 0;
    do {
        const std::size_t end = std::min(file.find('\n', start), file.size());
        std::string line(file.substr(start, end - start));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        result.push_back(line.substr(0, lineBytes));
        start = end + 1;
    } while (start < file.size());
    return result;
}

// Each command replaced in turn, the line cut at 255 after each replacement, the scan going on
// where the command stood.
inline std::string convertLine(std::string line, int& octave) {
    int prev = octave;
    for (std::size_t i = 0; i + 1 < line.size();) {
        if (line[i] != 'O' && line[i] != 'o') {
            ++i;
            continue;
        }
        const char next = line[i + 1];
        const int now = next >= '0' && next <= '9' ? next - '0' : 0;
        const int d = now - prev;
        line.replace(i, 2,
                     std::string(static_cast<std::size_t>(d < 0 ? -d : d), d < 0 ? '<' : '>'));
        if (line.size() > lineBytes)
            line.resize(lineBytes);
        prev = now;
    }
    octave = prev;
    return line;
}

struct Conversion {
    std::string output;  // the file written
    std::string echo;    // what the screen gets after the banner, when it is no terminal
};

inline Conversion convert(std::string_view file) {
    Conversion c{"p:\r\nO4\r\n;\r\n", ""};
    const auto write = [&c](const std::string& line) {
        c.output += line + "\r\n";
        c.echo += line + "\n";
    };
    int octave = 4;
    int16_t count = 0;  // wraps as the 16-bit counter does
    for (const std::string& line : lines(file)) {
        if (line.find("p:") != std::string::npos || line.find("P:") != std::string::npos) {
            count = 0;
            write("p:");
        } else {
            count = static_cast<int16_t>(count + 1);
        }
        if (count != 1)
            continue;
        if (line.starts_with(';')) {
            write(";");
        } else if (!line.starts_with(',')) {
            const std::string converted = convertLine(line, octave);
            write(converted);
            if (converted.find(',') == std::string::npos ||
                converted.find(';') == std::string::npos)
                count = static_cast<int16_t>(count - 1);
        }
    }
    return c;
}

// A melody file of about size bytes with lines of every kind: headers anywhere in a line, phrase
// ends and separators, octave commands with every second byte and at line ends, lines that grow
// beyond 255 bytes or are longer to begin with, control and high bytes, every line end (LF, CR
// LF, a CR inside), and now and then a Ctrl-Z with bytes after it.
inline std::string variedMelody(uint32_t seed, std::size_t size) {
    std::mt19937 random(seed);
    const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::vector<std::string> tokens = {
        "c",        "d4",   "e8.",  "f+",   "g-16", "a^",    "b&", "r",  "l8",  "t120",
        " ",        ">",    "<",    "O",    "o",    "O0",    "O9", "o5", "O4",  "O3",
        "O10",      "O ",   "O;",   "o,",   "O,",   "Oc",    "P",  "p",  ":",   "\r",
        "\x83\x5c", "\xb1", "\xff", "\x80", "\x01", "\x1b[", "\t", "OO", "oO5", "O\x9f"};
    const std::vector<std::string> fixedLines = {"p:",
                                                 "P:",
                                                 "p: comment O5",
                                                 "x p:y",
                                                 "pp::",
                                                 ";",
                                                 "; O6 closed",
                                                 ";;",
                                                 ",",
                                                 ",O5c",
                                                 "",
                                                 "cde,f;",
                                                 "cde;",
                                                 "cde,f",
                                                 ",;",
                                                 "O",
                                                 "cO",
                                                 "o9",
                                                 "O0O9O0O9O0O9",
                                                 "p",
                                                 ":"};
    const std::vector<std::string> ends = {"\r\n", "\r\n", "\r\n", "\n", "\n", "\r\r\n"};
    std::string file;
    while (file.size() < size) {
        std::string line;
        switch (pick(8)) {
            case 0:
            case 1:
                line = fixedLines[pick(fixedLines.size())];
                break;
            case 2:
                // Long enough to be cut, or to grow beyond 255 bytes.
                while (line.size() < 200 + pick(500))
                    line += pick(2) ? "O0O9" : tokens[pick(tokens.size())];
                break;
            default:
                for (std::size_t n = pick(40); n > 0; --n) line += tokens[pick(tokens.size())];
                break;
        }
        if (pick(8) == 0)
            line += pick(2) ? "O" : "o";  // a letter as the last byte
        file += line + ends[pick(ends.size())];
    }
    if (pick(4) == 0)
        file += std::string("\x1a") + "p:\r\nO5c\r\n";
    else if (pick(3) == 0)
        file += "cO";  // no line end at the end
    return file;
}

}  // namespace plain
