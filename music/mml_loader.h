#pragma once
// Reading a melody file into the note buffer at the grid cursor.
#include <cstdint>
#include <string_view>

// path: the melody file's name as Shift JIS bytes, at most 14. Returns the notes read.
int32_t loadMelody(std::string_view path);
