// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The console services: text screen, keyboard, tone, timer wait, and small file and string
// services. Texts are Shift JIS bytes; a double-byte character takes two columns.
#include <cstdint>
#include <string>
#include <string_view>

// The console's own state (the saved text screen) as at program start.
void resetConsole();

// Text screen.
void consoleInit();
void locateCursor(int16_t column, int16_t row);
void setTextColour(int16_t code);
void clearScreen();
void clearToLineEnd();
void writeText(std::string_view text);
void writeAt(int16_t column, int16_t row, int16_t colour, std::string_view text);
void cursorOn();
void fillAttributes(int16_t firstColumn, int16_t row, uint8_t colour, int16_t kind, int16_t count);
void saveTextScreen();
void restoreTextScreen();
// Bytes written to standard output exactly as they are, never converted.
void writeRaw(std::string_view bytes);

// Typed input: one line read with echo at the cursor in the selected colour, editable with
// Backspace and ended by Enter, which moves the cursor to the start of the next row.
std::string readTypedLine();

// Keyboard, wait and tone.
void waitUnits(int16_t count);
void flushKeyboard();
bool keyAvailable();
uint8_t readKeyNoWait();
uint8_t waitKey();
void toneOn(uint16_t frequency);
void toneOff();

// Files and strings.
bool fileExists(std::string_view name);
// Whether the file can be read; used where reading is all that is needed. Only a regular file
// counts: a device, a FIFO or a directory is taken as missing.
bool fileReadable(std::string_view name);
// The file open for reading when it is a regular file, else -1 (errno EINVAL for another kind).
int openFileToRead(std::string_view name, int extraFlags = 0);
std::string upperCase(std::string_view text);
std::string removeSpaces(std::string_view text);
std::string removeChar(std::string_view text, char c);

// The longest start of a Shift JIS text that fits in the bytes without splitting a character.
std::string sjisPrefix(std::string_view text, std::size_t bytes);

// A text of the system, written in UTF-8 in the source, as the Shift JIS bytes it is shown as.
std::string toSjis(std::string_view utf8);
// Shift JIS text for a place that wants UTF-8, such as a file name on this system.
std::string fromSjis(std::string_view sjis);

// Formatting as the screen shows values: right-aligned in a width, a longer text written whole.
std::string rightAligned(std::string_view text, int width);
std::string rightAligned(long value, int width);

// Ends the program with the exit code; never returns.
[[noreturn]] void endProgram(int exitCode);
