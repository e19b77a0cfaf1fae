// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sdl host's input: window events into the real-time core's input entries, a script playing
// in real time, and the record of what the user did (TONVERA_RECORD, input.log of the dumps).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Reads TONVERA_SCRIPT and opens TONVERA_RECORD, and takes the input log (null: none); the
// script's times count from now on the given real clock (microseconds). False with the message
// to print when the script cannot be read or the recording written.
bool startInput(std::string& error, std::FILE* inputLog, uint64_t now);
// Takes every waiting window event and every script event that is due; true when one was input
// for the program.
bool pumpEvents();
// Notes an input the core took, at its moment of machine time.
void noteInput(uint64_t machineMicroseconds, std::string_view line);
// Milliseconds until the next script event, at most the given limit.
int untilScriptDue(int limit);
void finishInput();
