// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The subcommands of bgx. Each returns the exit code: 0 done, 1 a file problem (with a message on
// standard error naming the file and the reason), 130 interrupted.
#include <string_view>

#include "bgx/command_line.h"
#include "platform/console/output_file.h"

int runPlay(const BgxArguments& arguments);
int runWav(const BgxArguments& arguments);
int runMidi(const BgxArguments& arguments);
int runImport(const BgxArguments& arguments);
int runCheck(const BgxArguments& arguments);
int runInfo(const BgxArguments& arguments);
int runRoll(const BgxArguments& arguments);
int runMusicXml(const BgxArguments& arguments);

// The whole program: the words after the program's name; writes help, version and usage errors.
int runBgx(const std::vector<std::string>& words);

// How messages name standard input.
inline constexpr std::string_view standardInputName = "<stdin>";
// The input as messages name it: standard input as standardInputName.
std::string inputName(const std::string& input);
// A path the readers can open as often as they need: the input's own, or for standard input that
// of a copy made at the first call. False with the reason when standard input cannot be copied.
bool inputPath(const std::string& input, std::string& path, std::string& reason);

// A time as minutes, seconds and tenths: "1:05.3".
std::string clockText(int64_t milliseconds);
// "bgx: " and the message, on standard error.
void reportError(const std::string& message);
// Removes the output being written and ends with 130 on Ctrl-C, SIGTERM or SIGHUP.
void removeOutputOnInterrupt();
// The command's output (-o, or the input's name with the extension): never the input itself, "-"
// for standard output; false with the problem in out, which outputMessage tells.
bool openOutputOf(OutputFile& out, const BgxArguments& arguments, std::string_view extension);
std::string outputMessage(const OutputFile& out);
