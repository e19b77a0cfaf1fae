#pragma once
// Reading a melody file into the note buffer at the grid cursor.
#include <cstdint>
#include <string>
#include <string_view>

// Written in the current directory by every load, one phrase body a line, and left there.
inline constexpr std::string_view phraseFileName = "snd_tmp.$$$";

// path: the melody file's name as Shift JIS bytes, at most 14. Fills cells from cursorIndex up
// to 76, follows the file's tempo, shows the completion message. Returns the notes read.
int32_t loadMelody(std::string_view path);

// The steps of a load. extractPhrases is false when the phrase file cannot be created or
// written, parsePhraseFile when it cannot be opened; the load then reads the bodies straight from
// the melody file instead.
bool extractPhrases(const std::string& melodyName, const std::string& phraseName);
bool parsePhraseFile(const std::string& phraseName);
void copyToBuffer();

// Note k of the note list (1..1000) as the cell the load puts it in: the keyboard octave at the
// present leftOctave, a rest as step 9, tie 0.
struct BufferNote {
    int16_t octave = 0;
    int16_t step = 0;
    int16_t accidental = 0;
    int16_t length = 0;
    int16_t dot = 0;
};
BufferNote bufferNoteOf(int32_t k);
