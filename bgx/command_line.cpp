// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/command_line.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

namespace {

struct CommandName {
    std::string_view name;
    BgxCommand command;
};
constexpr CommandName commandNames[] = {
    {"play", BgxCommand::play},     {"wav", BgxCommand::wav},           {"midi", BgxCommand::midi},
    {"import", BgxCommand::import}, {"check", BgxCommand::check},       {"info", BgxCommand::info},
    {"roll", BgxCommand::roll},     {"musicxml", BgxCommand::musicxml},
};

// A whole decimal number within the bounds.
bool numberIn(std::string_view text, int64_t low, int64_t high, int64_t& value) {
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value >= low &&
           value <= high;
}

// "3/4": beats of a bar and the note that counts one.
bool parseTime(std::string_view text, int& beats, int& beatType) {
    const std::size_t slash = text.find('/');
    int64_t top = 0;
    int64_t bottom = 0;
    if (slash == std::string_view::npos || !numberIn(text.substr(0, slash), 1, 32, top) ||
        !numberIn(text.substr(slash + 1), 1, 32, bottom) || (bottom & (bottom - 1)) != 0)
        return false;
    beats = static_cast<int>(top);
    beatType = static_cast<int>(bottom);
    return true;
}

bool takesOutput(BgxCommand c) {
    return c == BgxCommand::wav || c == BgxCommand::midi || c == BgxCommand::import ||
           c == BgxCommand::roll || c == BgxCommand::musicxml;
}

}  // namespace

bool parseArguments(const std::vector<std::string>& words, BgxArguments& arguments,
                    std::string& message) {
    arguments = BgxArguments{};
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
            if (arguments.command == BgxCommand::none && !optionsEnded) {
                for (const CommandName& c : commandNames)
                    if (word == c.name)
                        arguments.command = c.command;
                if (arguments.command == BgxCommand::none) {
                    message = "unknown command '" + word + "'";
                    return false;
                }
                continue;
            }
            files.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "--help" || word == "-h") {
            arguments.help = true;
            return true;
        }
        if (word == "--version") {
            arguments.version = true;
            return true;
        }
        if (word == "--force" || word == "-f") {
            arguments.force = true;
            continue;
        }
        // An option with a value: "--name value" or "--name=value".
        std::string value;
        const std::size_t equals = word.find('=');
        const bool joined = equals != std::string::npos && word.starts_with("--");
        if (joined) {
            value = word.substr(equals + 1);
            word.resize(equals);
        }
        static constexpr std::string_view valueOptions[] = {"-o",
                                                            "--output",
                                                            "--tempo",
                                                            "--left-octave",
                                                            "--base-length",
                                                            "--sound-time",
                                                            "--base-frequency",
                                                            "--rate",
                                                            "--track",
                                                            "--channel",
                                                            "--transpose",
                                                            "--time"};
        if (std::find(std::begin(valueOptions), std::end(valueOptions), word) ==
            std::end(valueOptions)) {
            message = "unknown option " + word;
            return false;
        }
        if (!joined) {
            if (i + 1 >= words.size()) {
                message = "option " + word + " needs a value";
                return false;
            }
            value = words[++i];
        }
        int64_t n = 0;
        const auto bad = [&](std::string_view range) {
            message = "option " + word + " takes " + std::string(range) + ", not '" + value + "'";
            return false;
        };
        if (word == "-o" || word == "--output") {
            if (value.empty())
                return bad("a file name");
            arguments.output = value;
        } else if (word == "--tempo") {
            if (!numberIn(value, 0, 65535, n))
                return bad("0 to 65535");
            arguments.settings.tempo = static_cast<uint16_t>(n);
        } else if (word == "--left-octave") {
            if (!numberIn(value, 3, 6, n))
                return bad("3 to 6");
            arguments.settings.leftOctave = static_cast<int16_t>(n);
        } else if (word == "--base-length") {
            if (!numberIn(value, 0, 65535, n))
                return bad("0 to 65535");
            arguments.settings.baseLength = static_cast<uint16_t>(n);
        } else if (word == "--sound-time") {
            if (!numberIn(value, 0, 65535, n))
                return bad("0 to 65535");
            arguments.settings.soundTime = static_cast<uint16_t>(n);
        } else if (word == "--base-frequency") {
            if (!numberIn(value, 0, 65535, n))
                return bad("0 to 65535");
            arguments.settings.baseFrequency = static_cast<uint16_t>(n);
        } else if (word == "--rate") {
            if (!numberIn(value, 8000, 192000, n))
                return bad("8000 to 192000");
            arguments.rate = static_cast<int>(n);
        } else if (word == "--track") {
            if (!numberIn(value, 1, 65535, n))
                return bad("1 to 65535");
            arguments.track = static_cast<int>(n);
        } else if (word == "--channel") {
            if (!numberIn(value, 1, 16, n))
                return bad("1 to 16");
            arguments.channel = static_cast<int>(n);
        } else if (word == "--transpose") {
            if (!numberIn(value, -96, 96, n))
                return bad("-96 to 96");
            arguments.transpose = static_cast<int>(n);
        } else if (word == "--time") {
            if (!parseTime(value, arguments.beats, arguments.beatType))
                return bad("BEATS/BEAT_TYPE, 1 to 32 beats of 1, 2, 4, 8, 16 or 32");
        }
    }
    const BgxCommand c = arguments.command;
    if (c == BgxCommand::none) {
        message = "no command given";
        return false;
    }
    if (files.size() != 1) {
        message = files.empty() ? "no input file given" : "one input file only";
        return false;
    }
    arguments.input = files.front();
    if (arguments.input == "-") {
        message = "the input must be a file (it is read twice)";
        return false;
    }
    // Options that mean nothing to the command are refused rather than passed over.
    const auto refuse = [&](bool given, std::string_view option) {
        if (given)
            message = std::string(option) + " does not apply to this command";
        return given;
    };
    if (refuse(!takesOutput(c) && !arguments.output.empty(), "-o") ||
        refuse(!takesOutput(c) && arguments.force, "--force") ||
        refuse(c != BgxCommand::wav && arguments.rate != 44100, "--rate") ||
        refuse(c != BgxCommand::import && (arguments.track != 0 || arguments.channel != 0),
               "--track and --channel") ||
        refuse(c != BgxCommand::import && arguments.transpose != 0, "--transpose") ||
        refuse(c != BgxCommand::musicxml && (arguments.beats != 4 || arguments.beatType != 4),
               "--time"))
        return false;
    return true;
}

std::string usageText() {
    return "usage: bgx COMMAND [OPTIONS] FILE\n"
           "\n"
           "Plays, renders, converts and checks melody files (.BGX) as the Tonvera editor reads\n"
           "and plays them.\n"
           "\n"
           "commands:\n"
           "  play FILE                    play through the sound device (Ctrl-C stops)\n"
           "  wav FILE [-o OUT] [--rate HZ]  render to WAV (44100 Hz mono 16-bit)\n"
           "  midi FILE [-o OUT]           export a Standard MIDI File (format 0)\n"
           "  import IN.mid [-o OUT] [--track N] [--channel N]\n"
           "         [--transpose N]       make a melody file of a MIDI file's highest voice\n"
           "  check FILE                   report what the editor's reader drops or changes\n"
           "  info FILE                    phrases, notes, rests, tempo, duration, range\n"
           "  roll FILE [-o OUT.png|.svg]  draw the melody as a piano roll\n"
           "  musicxml FILE [-o OUT] [--time 3/4]  write a MusicXML score\n"
           "\n"
           "options:\n"
           "  -o, --output OUT     output file; '-' for standard output (default: the input's\n"
           "                       name with .wav, .mid, .BGX, .png or .musicxml)\n"
           "  -f, --force          replace an existing output file\n"
           "  --tempo N            starting tempo, quarter notes a minute (default 120)\n"
           "  --left-octave N      octave of the keyboard's left end, 3 to 6 (default 4)\n"
           "  --base-length N      length of a note that gives none (default 4)\n"
           "  --sound-time MS      gap after each note (default 5)\n"
           "  --base-frequency HZ  frequency of the A of octave 3 (default 110)\n"
           "  --transpose N        import: move every note N semitones (default 0)\n"
           "  --time B/T           musicxml: the time signature (default 4/4)\n"
           "  -h, --help           show this help;  --version  show the version\n"
           "\n"
           "exit status: 0 done, 1 a file problem (check: problems found), 2 usage, 130 Ctrl-C\n";
}
