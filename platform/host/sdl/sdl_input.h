// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sdl host's input: window events into the machine's keyboard and mouse, a script playing in
// real time, and the record of what the user did (TONVERA_RECORD, input.log of the dumps).
#include <chrono>
#include <cstdio>
#include <string>

// Reads TONVERA_SCRIPT and opens TONVERA_RECORD, and takes the input log (null: none). False
// with the message to print when the script cannot be read or the recording written.
bool startInput(std::string& error, std::FILE* inputLog);
// Takes every waiting window event and every script event that is due; true when one was input
// for the program.
bool pumpEvents();
// When the last input came, and when the last pump ran.
std::chrono::steady_clock::time_point lastInput();
std::chrono::steady_clock::time_point lastPump();
// Milliseconds until the next script event, at most the given limit.
int untilScriptDue(int limit);
void finishInput();
