// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: what is taken, what is refused and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "bgx/command_line.h"

namespace {

// Gives parseArguments lists of words, as a shell would split them, and checks the fields it fills
// or the message it leaves when it refuses them. Two further tests walk the option table from
// bgxOptions, so that parsing, the help text and the manual page are all held against the same
// ranges, defaults and commands. An option added to the table is thereby tested without a new case
// here. Several tests pass the same BgxArguments to call after call, which also shows that a new
// parse replaces what an earlier one left.
TEST(CommandLine, TakesTheOptionsOfEachCommand) {
    BgxArguments a;
    std::string message;
    // Both ways to give a value are mixed, "--tempo=90" as one word and "--rate 22050" as two,
    // with options before and after the input file. The "-" after -o is its value, not a second
    // input.
    ASSERT_TRUE(parseArguments(
        {"wav", "--tempo=90", "S.BGX", "-o", "-", "--rate", "22050", "--left-octave", "3",
         "--base-length", "8", "--sound-time", "0", "--base-frequency", "220", "--force"},
        a, message))
        << message;
    EXPECT_EQ(a.command, BgxCommand::wav);
    EXPECT_EQ(a.input, "S.BGX");
    EXPECT_EQ(a.output, "-");
    EXPECT_EQ(a.rate, 22050);
    EXPECT_TRUE(a.force);
    EXPECT_EQ(a.settings.tempo, 90);
    EXPECT_EQ(a.settings.leftOctave, 3);
    EXPECT_EQ(a.settings.baseLength, 8);
    EXPECT_EQ(a.settings.soundTime, 0);
    EXPECT_EQ(a.settings.baseFrequency, 220);
    // After "--" a word is no longer taken as an option, so a file whose name starts with a dash
    // can be given.
    ASSERT_TRUE(
        parseArguments({"import", "--track", "2", "--channel", "10", "--", "-in.mid"}, a, message));
    EXPECT_EQ(a.input, "-in.mid");
    EXPECT_EQ(a.track, 2);
    EXPECT_EQ(a.channel, 10);
}

TEST(CommandLine, RefusesWithAReason) {
    const struct {
        std::vector<std::string> words;
        // Only a part of the expected message, enough to tell one reason from another, so the
        // words around it can change. The number cases lie just past a limit, as 65536 for a
        // tempo, or have a tail that is no digit, as "12x".
        const char* message;
    } cases[] = {
        {{}, "no command"},
        {{"sing", "A.BGX"}, "unknown command"},
        {{"play"}, "no input file"},
        {{"play", "A.BGX", "B.BGX"}, "one input file"},
        {{"play", "-"}, "must be a file"},
        {{"play", "A.BGX", "--left-octave", "7"}, "3 to 6"},
        {{"play", "A.BGX", "--tempo", "65536"}, "0 to 65535"},
        {{"play", "A.BGX", "--tempo", "12x"}, "0 to 65535"},
        {{"play", "A.BGX", "--tempo"}, "needs a value"},
        {{"play", "A.BGX", "-o", "x.wav"}, "does not apply"},
        {{"midi", "A.BGX", "--rate", "8000"}, "does not apply"},
        {{"wav", "A.BGX", "--channel", "1"}, "does not apply"},
        {{"import", "A.mid", "--channel", "17"}, "1 to 16"},
        {{"info", "A.BGX", "--loud"}, "unknown option"},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so neither values nor a message from the case before can make this
        // one pass.
        BgxArguments a;
        std::string message;
        EXPECT_FALSE(parseArguments(c.words, a, message)) << c.message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

}  // namespace

namespace {

TEST(CommandLine, StandardInputAndSeveralFiles) {
    BgxArguments a;
    std::string message;
    ASSERT_TRUE(
        parseArguments({"check", "A.BGX", "-", "B.BGX", "--strict", "--format=json"}, a, message))
        << message;
    EXPECT_EQ(a.inputs, (std::vector<std::string>{"A.BGX", "-", "B.BGX"}));
    EXPECT_TRUE(a.strict);
    EXPECT_EQ(a.format, CheckFormat::json);
    ASSERT_TRUE(parseArguments({"info", "A.BGX", "B.BGX"}, a, message)) << message;
    // The arguments still hold three inputs from the check command above; a count of 2 shows that
    // the list is replaced and not added to.
    EXPECT_EQ(a.inputs.size(), 2u);
    // Read from standard input, a command writes to standard output unless told otherwise.
    for (const char* command : {"wav", "midi"}) {
        ASSERT_TRUE(parseArguments({command, "-"}, a, message)) << message;
        EXPECT_EQ(a.input, "-");
        // When the loop comes to midi, the output is still "x" from the last parse of wav, so "-"
        // has to be set anew.
        EXPECT_EQ(a.output, "-");
        ASSERT_TRUE(parseArguments({command, "-", "-o", "x"}, a, message)) << message;
        EXPECT_EQ(a.output, "x");
    }
    const struct {
        std::vector<std::string> words;
        const char* message;
    } refused[] = {
        {{"wav", "A.BGX", "B.BGX"}, "one input file"},
        {{"check", "-", "-"}, "only once"},
        {{"check", "A.BGX", "--format", "xml"}, "takes text or json, not 'xml'"},
        {{"info", "A.BGX", "--strict"}, "--strict does not apply to info"},
        {{"check", "A.BGX", "--strict=1"}, "takes no value"},
        {{"midi", "A.BGX", "--rate", "44100"}, "--rate does not apply to midi"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(parseArguments(c.words, a, message)) << c.message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// Every option of the table is taken as the table says, and --help names it with its range and
// its default.
TEST(CommandLine, TheTableDrivesParsingAndHelp) {
    const std::string help = usageText();
    for (const BgxOption& option : bgxOptions()) {
        EXPECT_NE(help.find(std::string(option.name)), std::string::npos) << option.name;
        if (option.value == OptionValue::number) {
            EXPECT_NE(help.find(std::to_string(option.low) + " to " + std::to_string(option.high)),
                      std::string::npos)
                << option.name;
            // An option that lists no commands is tried with check. Any other is tried with the
            // first command it lists, since a command outside its list would refuse it for that
            // reason and not for its value.
            const BgxCommand command =
                option.commands.empty() ? BgxCommand::check : option.commands.front();
            std::string commandName;
            for (const BgxCommandSpec& c : bgxCommands())
                if (c.command == command)
                    commandName = c.name;
            BgxArguments a;
            std::string message;
            // Both ends of the range belong to it. The loop below goes one step past each end, for
            // a range of 0 to 65535 to -1 and 65536, and both must be refused.
            for (int64_t value : {option.low, option.high})
                EXPECT_TRUE(parseArguments(
                    {commandName, "A", std::string(option.name), std::to_string(value)}, a,
                    message))
                    << message;
            for (int64_t value : {option.low - 1, option.high + 1})
                EXPECT_FALSE(parseArguments(
                    {commandName, "A", std::string(option.name), std::to_string(value)}, a,
                    message))
                    << option.name << " " << value;
        }
        if (option.hasDefault) {
            EXPECT_NE(help.find("(default " + std::to_string(option.defaultValue) + ")"),
                      std::string::npos)
                << option.name;
        }
    }
    // The settings start as the editor's do.
    const BgxArguments a;
    EXPECT_EQ(a.settings.tempo, startSettings.tempo);
    EXPECT_EQ(a.settings.leftOctave, startSettings.leftOctave);
    EXPECT_EQ(a.settings.baseLength, startSettings.baseLength);
    EXPECT_EQ(a.settings.soundTime, startSettings.soundTime);
    EXPECT_EQ(a.settings.baseFrequency, startSettings.baseFrequency);
}

}  // namespace

namespace {

// The manual page lists the options of the table, each with its value, range, default and the
// commands it applies to: an option added to the table and not to the page fails here.
TEST(CommandLine, TheManualPageListsTheTablesOptions) {
    std::ifstream in(BGX_MAN_PAGE);
    ASSERT_TRUE(in) << BGX_MAN_PAGE;
    std::string line;
    bool inOptions = false;
    // How many lists are open at this line: .Bl opens one and .El closes one. Only items of the
    // outermost list are options; an .It in a list inside it, such as one of an option's values,
    // stays part of that option's text.
    int depth = 0;
    std::map<std::string, std::string> entries;  // ".It" line: the text up to the next one
    // Points into the map, which is fine while more entries are added, as std::map does not move
    // its elements. It is null outside an entry, and the lines read then are dropped.
    std::string* entry = nullptr;
    while (std::getline(in, line)) {
        if (line.starts_with(".Sh ")) {
            inOptions = line == ".Sh OPTIONS";
            continue;
        }
        if (!inOptions)
            continue;
        if (line.starts_with(".Bl"))
            ++depth;
        // The depth goes down only on an .El line, because && does not evaluate its right side
        // otherwise. Once the outermost list closes, the text after it must not be added to the
        // last option.
        if (line.starts_with(".El") && --depth == 0)
            entry = nullptr;
        if (depth == 1 && line.starts_with(".It ")) {
            entry = &entries[line];
            continue;
        }
        if (entry != nullptr)
            *entry += line + "\n";
    }
    std::set<std::string> expected;
    for (const BgxOption& option : bgxOptions()) {
        // Builds the .It line exactly as the page must spell it. Fl prints one dash itself, so a
        // short name loses its dash, and a long name loses both and gets the second back as "\-".
        // An option "--force" with no short name and no argument would give ".It Fl \-force".
        std::string header = ".It ";
        if (!option.shortName.empty())
            header += "Fl " + std::string(option.shortName.substr(1)) + " , ";
        header += "Fl \\-" + std::string(option.name.substr(2));
        if (!option.argument.empty()) {
            std::string argument(option.argument);
            for (char& c : argument) c = static_cast<char>(std::tolower(c));
            header += " Ar " + argument;
        }
        expected.insert(header);
        const auto found = entries.find(header);
        // An ASSERT, because the next line reads through the iterator and must not do so at the
        // end of the map.
        ASSERT_NE(found, entries.end()) << "the page has no entry " << header;
        const std::string& text = found->second;
        if (option.value == OptionValue::number) {
            EXPECT_NE(text.find(std::to_string(option.low) + " to " + std::to_string(option.high)),
                      std::string::npos)
                << header;
        }
        if (option.hasDefault) {
            EXPECT_NE(text.find("default " + std::to_string(option.defaultValue)),
                      std::string::npos)
                << header;
        }
        // Takes the words apart at each '|'. From "text|json" it takes "text" and removes five
        // characters, then takes "json", where no '|' is left; min then keeps the removal at four,
        // as removing more than the view holds is undefined.
        for (std::string_view words = option.words; !words.empty();) {
            const std::string word(words.substr(0, words.find('|')));
            EXPECT_NE(text.find(".Ar " + word), std::string::npos) << header << " " << word;
            words.remove_prefix(std::min(words.size(), word.size() + 1));
        }
        for (BgxCommand command : option.commands)
            for (const BgxCommandSpec& c : bgxCommands())
                if (c.command == command) {
                    EXPECT_NE(text.find(".Cm " + std::string(c.name)), std::string::npos)
                        << header << " " << c.name;
                }
    }
    std::set<std::string> listed;
    for (const auto& [header, text] : entries) listed.insert(header);
    // The loop has shown that each option has its entry; comparing the sets also catches an entry
    // on the page that no option of the table stands for.
    EXPECT_EQ(listed, expected);
}

}  // namespace
