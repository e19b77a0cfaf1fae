// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "bgx/commands.h"

namespace {

// Turns the words of the command line into a filled BgxArguments, and builds the --help text from
// the same two constant tables. Parsing reads the words from left to right: the first plain word
// is looked up as the command, later ones become inputs, and an option's row checks its value and
// stores it through a small function. Rules that depend on the command wait until every word is
// read, because options may stand before it. The usage text takes its ranges, word lists and
// command names from the rows, so a change to a row alters parsing and help together.
constexpr std::array commandTable = {
    BgxCommandSpec{"play", BgxCommand::play, "FILE", "play through the sound device (Ctrl-C stops)",
                   false, false, runPlay},
    BgxCommandSpec{"wav", BgxCommand::wav, "FILE [-o OUT] [--rate HZ]",
                   "render to WAV (44100 Hz mono 16-bit)", false, true, runWav},
    BgxCommandSpec{"midi", BgxCommand::midi, "FILE [-o OUT]",
                   "export a Standard MIDI File (format 0)", false, true, runMidi},
    BgxCommandSpec{"import", BgxCommand::import,
                   "IN.mid [-o OUT] [--track N] [--channel N] [--transpose N]",
                   "make a melody file of a MIDI file's highest voice", false, true, runImport},
    BgxCommandSpec{"check", BgxCommand::check, "FILE... [--strict] [--format=json]",
                   "report what the editor's reader drops or changes", true, true, runCheck},
    BgxCommandSpec{"info", BgxCommand::info, "FILE...",
                   "phrases, notes, rests, tempo, duration, range", true, true, runInfo},
    BgxCommandSpec{"roll", BgxCommand::roll, "FILE [-o OUT.png|OUT.svg]",
                   "draw the melody as a piano roll", false, true, runRoll},
    BgxCommandSpec{"musicxml", BgxCommand::musicxml, "FILE [-o OUT] [--time 3/4]",
                   "write a MusicXML 4.0 score", false, true, runMusicXml},
};

// The commands an option applies to.
constexpr std::array<BgxCommand, 0> everyCommand{};
// The commands that accept --output and --force. The lists are compared with the parsed command in
// appliesTo, and usageText prints them in brackets in this order, so each command named in one
// needs its row in commandTable.
constexpr std::array writingCommands = {BgxCommand::wav, BgxCommand::midi, BgxCommand::import,
                                        BgxCommand::roll, BgxCommand::musicxml};
constexpr std::array wavCommand = {BgxCommand::wav};
constexpr std::array importCommand = {BgxCommand::import};
constexpr std::array musicXmlCommand = {BgxCommand::musicxml};
constexpr std::array checkCommand = {BgxCommand::check};

// The rows appear in --help in this order. The two numbers after the value kind are inclusive
// bounds used for number options, and the string after them holds the choices of a word option,
// parted by bars. The flag and number that follow are read by usageText alone: parsing never
// stores a default, so an option that is not given leaves what BgxArguments{} starts with.
constexpr std::array optionTable = {
    BgxOption{"--output", "-o", "OUT", OptionValue::text, 0, 0, "", false, 0,
              "output file, '-' for standard output (default: the input's name with .wav, .mid, "
              ".BGX, .png or .musicxml; standard output when the input is standard input)",
              writingCommands,
              [](BgxArguments& a, int64_t, std::string_view text) { a.output = text; }},
    BgxOption{"--force", "-f", "", OptionValue::none, 0, 0, "", false, 0,
              "replace an existing output file", writingCommands,
              [](BgxArguments& a, int64_t, std::string_view) { a.force = true; }},
    BgxOption{"--tempo", "", "N", OptionValue::number, 0, 65535, "", true, startSettings.tempo,
              "starting tempo, quarter notes a minute (0 is timed as 60)", everyCommand,
              [](BgxArguments& a, int64_t n, std::string_view) {
                  // The row's bounds are what keep this cast from losing anything: store runs
                  // after numberIn has refused values outside 0 to 65535. Widening the bounds
                  // means widening the field as well.
                  a.settings.tempo = static_cast<uint16_t>(n);
              }},
    BgxOption{"--left-octave", "", "N", OptionValue::number, 3, 6, "", true,
              startSettings.leftOctave, "octave of the keyboard's left end", everyCommand,
              [](BgxArguments& a, int64_t n, std::string_view) {
                  a.settings.leftOctave = static_cast<int16_t>(n);
              }},
    BgxOption{"--base-length", "", "N", OptionValue::number, 0, 65535, "", true,
              startSettings.baseLength, "length of a note that gives none", everyCommand,
              [](BgxArguments& a, int64_t n, std::string_view) {
                  a.settings.baseLength = static_cast<uint16_t>(n);
              }},
    BgxOption{"--sound-time", "", "MS", OptionValue::number, 0, 65535, "", true,
              startSettings.soundTime, "gap after each note", everyCommand,
              [](BgxArguments& a, int64_t n, std::string_view) {
                  a.settings.soundTime = static_cast<uint16_t>(n);
              }},
    BgxOption{"--base-frequency", "", "HZ", OptionValue::number, 0, 65535, "", true,
              startSettings.baseFrequency, "frequency of the A of octave 3", everyCommand,
              [](BgxArguments& a, int64_t n, std::string_view) {
                  a.settings.baseFrequency = static_cast<uint16_t>(n);
              }},
    BgxOption{"--rate", "", "HZ", OptionValue::number, 8000, 192000, "", true, 44100,
              "sample rate of the WAV file", wavCommand,
              [](BgxArguments& a, int64_t n, std::string_view) { a.rate = static_cast<int>(n); }},
    BgxOption{"--track", "", "N", OptionValue::number, 1, 65535, "", false, 0,
              "the MIDI track to take (default: every track)", importCommand,
              [](BgxArguments& a, int64_t n, std::string_view) { a.track = static_cast<int>(n); }},
    BgxOption{
        "--channel", "", "N", OptionValue::number, 1, 16, "", false, 0,
        "the MIDI channel to take (default: every channel but the drums', 10)", importCommand,
        [](BgxArguments& a, int64_t n, std::string_view) { a.channel = static_cast<int>(n); }},
    BgxOption{
        "--transpose", "", "N", OptionValue::number, -96, 96, "", true, 0,
        "semitones every note moves", importCommand,
        [](BgxArguments& a, int64_t n, std::string_view) { a.transpose = static_cast<int>(n); }},
    BgxOption{"--time", "", "B/T", OptionValue::word, 0, 0,
              "2/2|3/2|2/4|3/4|4/4|5/4|6/4|3/8|6/8|9/8|12/8", false, 0,
              "the time signature (default 4/4)", musicXmlCommand,
              [](BgxArguments& a, int64_t, std::string_view text) { a.time = text; }},
    BgxOption{"--strict", "", "", OptionValue::none, 0, 0, "", false, 0,
              "exit 1 on warnings too, not only on errors", checkCommand,
              [](BgxArguments& a, int64_t, std::string_view) { a.strict = true; }},
    BgxOption{"--format", "", "FORMAT", OptionValue::word, 0, 0, "text|json", false, 0,
              "how check writes its problems: FILE:LINE:COLUMN lines with the source (text, the "
              "default) or one JSON array (json)",
              checkCommand,
              [](BgxArguments& a, int64_t,
                 std::string_view
                     text) { a.format = text == "json" ? CheckFormat::json : CheckFormat::text; }},
    BgxOption{"--help", "-h", "", OptionValue::none, 0, 0, "", false, 0, "show this help",
              everyCommand, [](BgxArguments& a, int64_t, std::string_view) { a.help = true; }},
    BgxOption{"--version", "", "", OptionValue::none, 0, 0, "", false, 0, "show the version",
              everyCommand, [](BgxArguments& a, int64_t, std::string_view) { a.version = true; }},
};

// Stands for a blank where the lines of --help must not break.
constexpr char keepTogether = '\x01';

// A whole decimal number within the bounds.
bool numberIn(std::string_view text, int64_t low, int64_t high, int64_t& value) {
    // On success the value lies within both bounds, ends included.
    if (text.empty())
        return false;
    // from_chars skips no blanks and takes no plus sign, but does take a minus, which --transpose
    // needs. Requiring the end to be reached refuses "44100x", and a number too large for int64_t
    // comes back as an error instead of wrapping.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value >= low &&
           value <= high;
}

// Compares the word with each piece between bars, whole and case-sensitive. With "text|json",
// "json" fails against the first piece and matches the second, while "js" matches neither.
bool wordIn(std::string_view word, std::string_view words) {
    while (!words.empty()) {
        const std::size_t bar = words.find('|');
        // When no bar is left, find gives npos and substr takes the rest, so the last choice needs
        // no bar after it.
        if (words.substr(0, bar) == word)
            return true;
        words = bar == std::string_view::npos ? std::string_view{} : words.substr(bar + 1);
    }
    return false;
}

// What the option takes, as its refusal and --help say it: "0 to 65535", "text or json".
std::string valueText(const BgxOption& option) {
    switch (option.value) {
        case OptionValue::number:
            return std::to_string(option.low) + " to " + std::to_string(option.high);
        case OptionValue::word: {
            std::string text(option.words);
            const std::size_t bar = text.rfind('|');
            // The last bar goes first, while it can still be told from the others; the remaining
            // ones then become commas. "2/4|3/4|4/4" would read "2/4,3/4 or 4/4". A single choice
            // has no bar and stays as it is.
            if (bar != std::string::npos)
                text.replace(bar, 1, " or ");
            std::replace(text.begin(), text.end(), '|', ',');
            return text;
        }
        case OptionValue::text:
            return "a file name";
        case OptionValue::none:
            break;
    }
    return {};
}

// Matches the long or the short name exactly, so abbreviations such as "--out" are not found. The
// pointer leads into the constant table and stays valid for the whole run; null means no such
// option.
const BgxOption* optionNamed(std::string_view word) {
    for (const BgxOption& option : optionTable)
        if (word == option.name || (!option.shortName.empty() && word == option.shortName))
            return &option;
    return nullptr;
}

// An empty list stands for every command, which is how everyCommand works.
bool appliesTo(const BgxOption& option, BgxCommand command) {
    return option.commands.empty() || std::find(option.commands.begin(), option.commands.end(),
                                                command) != option.commands.end();
}

// Gives null for BgxCommand::none, which has no row; parseArguments relies on that to notice that
// no command was given.
const BgxCommandSpec* commandSpec(BgxCommand command) {
    for (const BgxCommandSpec& c : commandTable)
        if (c.command == command)
            return &c;
    return nullptr;
}

}  // namespace

std::span<const BgxCommandSpec> bgxCommands() {
    return commandTable;
}

std::span<const BgxOption> bgxOptions() {
    return optionTable;
}

// Returns false with a message at the first problem found. On true, the caller must look at help
// and version before the command, since those two return early, when the command may still be none
// and the inputs empty.
bool parseArguments(const std::vector<std::string>& words, BgxArguments& arguments,
                    std::string& message) {
    arguments = BgxArguments{};
    // Options seen so far, kept until the command is known: in "--rate 8000 wav a.BGX" the option
    // comes before the word that decides whether it applies.
    std::vector<const BgxOption*> given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        // A lone '-' is a plain word here, not an option, so it can name standard input. After
        // "--" every word is plain, even one that begins with a dash.
        if (optionsEnded || word == standardStream || word.empty() || word[0] != '-') {
            // Only a word before "--" can be the command. With "-- wav a.BGX" both words become
            // inputs and the parse ends with "no command given".
            if (arguments.command == BgxCommand::none && !optionsEnded) {
                for (const BgxCommandSpec& c : commandTable)
                    if (word == c.name)
                        arguments.command = c.command;
                if (arguments.command == BgxCommand::none) {
                    message = "unknown command '" + word + "'";
                    return false;
                }
                continue;
            }
            arguments.inputs.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name value" or "--name=value".
        std::string value;
        const std::size_t equals = word.find('=');
        // Only long options may carry their value after '='. "-o=a.wav" is looked up whole and
        // refused as unknown. The split is at the first '=', so the value itself may hold more of
        // them.
        const bool joined = equals != std::string::npos && word.starts_with("--");
        if (joined) {
            value = word.substr(equals + 1);
            word.resize(equals);
        }
        const BgxOption* option = optionNamed(word);
        if (option == nullptr) {
            message = "unknown option " + word;
            return false;
        }
        if (option->value == OptionValue::none) {
            if (joined) {
                message = "option " + word + " takes no value";
                return false;
            }
            // Storing at once lets --help and --version end the parse here, before the later words
            // and the checks on command and files. A mistake in an earlier word has already been
            // reported.
            option->store(arguments, 0, {});
            if (arguments.help || arguments.version)
                return true;
            given.push_back(option);
            continue;
        }
        if (!joined) {
            if (i + 1 >= words.size()) {
                message = "option " + word + " needs a value";
                return false;
            }
            // The next word is the value whatever it begins with, which lets "--transpose -3" and
            // "-o -" work. Advancing i keeps it from being read again as an option or an input.
            value = words[++i];
        }
        int64_t n = 0;
        // A text value need only be non-empty, so "--output=" is refused. The number n stays 0 for
        // word and text options, whose store functions ignore it.
        const bool taken = option->value == OptionValue::number
                               ? numberIn(value, option->low, option->high, n)
                           : option->value == OptionValue::word ? wordIn(value, option->words)
                                                                : !value.empty();
        if (!taken) {
            message = "option " + word + " takes " + valueText(*option) + ", not '" + value + "'";
            return false;
        }
        // A repeated option overwrites the earlier value, so the last one counts.
        option->store(arguments, n, value);
        given.push_back(option);
    }
    const BgxCommandSpec* spec = commandSpec(arguments.command);
    // Unknown names were refused in the loop, so null here means that no command word came at all.
    if (spec == nullptr) {
        message = "no command given";
        return false;
    }
    const std::vector<std::string>& files = arguments.inputs;
    if (files.empty()) {
        message = "no input file given";
        return false;
    }
    if (files.size() > 1 && !spec->manyInputs) {
        message = "one input file only";
        return false;
    }
    // Names are compared as text, so a '-' after "--" counts as standard input too. Commands that
    // take many files could otherwise be told to read it twice.
    if (std::count(files.begin(), files.end(), standardStream) > 1) {
        message = "standard input ('-') can be read only once";
        return false;
    }
    // Looking at the first file is enough: play alone refuses standard input, and it takes a
    // single file.
    if (!spec->standardInput && files.front() == standardStream) {
        message = "the input of " + std::string(spec->name) + " must be a file, not standard input";
        return false;
    }
    arguments.input = files.front();
    arguments.name = arguments.input;
    // Options that mean nothing to the command are refused rather than passed over.
    for (const BgxOption* option : given)
        if (!appliesTo(*option, arguments.command)) {
            message = std::string(option->name) + " does not apply to " + std::string(spec->name);
            return false;
        }
    // Standard input has no name to derive an output name from. This comes after the check on
    // options and does not touch the given list, so check and info reading '-' are not refused for
    // an output they never asked for.
    if (arguments.input == standardStream && arguments.output.empty())
        arguments.output = standardStream;
    return true;
}

std::string usageText() {
    std::string text =
        "usage: bgx COMMAND [OPTIONS] FILE\n"
        "\n"
        "Plays, renders, converts and checks melody files (.BGX) as the Tonvera editor reads\n"
        "and plays them. FILE '-' is standard input.\n"
        "\n"
        "commands:\n";
    // The name at the left, its help in a column to the right, wrapped at 79 characters.
    const auto column = [&](const std::string& left, std::string_view right, std::size_t width) {
        std::string line = "  " + left;
        // At least one blank must part the left text from its help; otherwise the left text gets a
        // line of its own and the help starts below. "--base-frequency HZ" with its indents takes
        // 25 characters and just fits a width of 26.
        if (line.size() + 1 > width) {
            text += line + "\n";
            line.clear();
        }
        line.resize(width, ' ');
        std::size_t shown = 0;
        while (!right.empty()) {
            const std::size_t room = 79 - width;
            std::size_t cut = right.size();
            if (cut > room) {
                // The blank found may lie at index room itself, since it is not part of the piece.
                // With a width of 26 a piece holds up to 53 characters. Without a usable blank the
                // text is cut at room, so that each pass removes something and the loop ends.
                cut = right.rfind(' ', room);
                if (cut == std::string_view::npos || cut == 0)
                    cut = room;
            }
            if (shown++ > 0)
                line.assign(width, ' ');
            std::string piece(right.substr(0, cut));
            std::replace(piece.begin(), piece.end(), keepTogether, ' ');
            text += line + piece + "\n";
            right.remove_prefix(cut);
            while (!right.empty() && right.front() == ' ') right.remove_prefix(1);
        }
    };
    for (const BgxCommandSpec& c : commandTable)
        column(std::string(c.name) + " " + std::string(c.synopsis), c.help, 34);
    text += "\noptions:\n";
    for (const BgxOption& o : optionTable) {
        // Four blanks take the place of "-o, ", so the long names line up.
        std::string left = o.shortName.empty() ? "    " : std::string(o.shortName) + ", ";
        left += o.name;
        if (!o.argument.empty())
            left += " " + std::string(o.argument);
        std::string help(o.help);
        // A range and a default are never broken across lines.
        const auto together = [](std::string words) {
            std::replace(words.begin(), words.end(), ' ', keepTogether);
            return words;
        };
        // For --rate the help grows to "sample rate of the WAV file; 8000 to 192000 (default
        // 44100) [wav]". The blank between range and default is an ordinary one, so a line may
        // break there but not inside either.
        if (o.value == OptionValue::number || o.value == OptionValue::word)
            help += "; " + together(valueText(o));
        if (o.hasDefault)
            help += " " + together("(default " + std::to_string(o.defaultValue) + ")");
        if (!o.commands.empty()) {
            help += " [";
            for (std::size_t k = 0; k < o.commands.size(); ++k) {
                if (k > 0)
                    help += ", ";
                // The pointer is used without a null check, which holds as long as each command in
                // an option's list has its row in commandTable.
                help += commandSpec(o.commands[k])->name;
            }
            help += "]";
        }
        column(left, help, 26);
    }
    text +=
        "\nexit status: 0 done, 1 a file problem (check: errors found, or warnings with\n"
        "--strict), 2 usage, 130 Ctrl-C\n";
    return text;
}
