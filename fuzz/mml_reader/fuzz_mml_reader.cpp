// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary bytes as a melody file: read line by line into phrase bodies, the bodies into notes,
// the notes into the buffer; and the same bytes once more as one body. The lines read are those
// a plain statement of the line rule gives, whatever the size of the reader's blocks.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor_state.h"
#include "music/line_reader.h"
#include "music/melody_format.h"
#include "music/mml_loader.h"
#include "music/mml_reader.h"

namespace {

// A line ends at CR, LF or CR LF; the byte 1Ah ends the file; a line keeps its first 255 bytes;
// a last line without an end counts when it has bytes.
std::vector<std::string> linesByRule(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    bool any = false;
    bool afterCr = false;
    for (const char c : text) {
        const bool lfOfCrLf = afterCr && c == '\n';
        afterCr = false;
        if (lfOfCrLf)
            continue;
        if (c == endOfFileMark)
            break;
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            any = false;
            afterCr = c == '\r';
            continue;
        }
        any = true;
        if (line.size() < melodyLineBytes)
            line += c;
    }
    if (any)
        lines.push_back(line);
    return lines;
}

// Block sizes of the reader, from one byte to its own: small ones cross every line end.
constexpr std::array<std::size_t, 4> blockSizes{1, 2, 13, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // Every input starts from the state of a freshly started program.
    resetEditorRecords();
    resetMusicReading();
    // The first two bytes choose where the load goes, as the editor's state would.
    editorState.cursorIndex = static_cast<int16_t>(1 + data[0] % 76);
    editorState.leftOctave = static_cast<int16_t>(3 + data[1] % 4);
    editorState.baseLength = static_cast<uint16_t>(data[1]);
    editorState.tempo = 120;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    const int fd = ::memfd_create("melody", 0);
    if (fd < 0)
        return 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::lseek(fd, 0, SEEK_SET);

    startReading();
    MelodyLineReader reader;
    attachLineReader(reader, fd);
    if (const std::size_t block = blockSizes[data[1] >> 6]; block != 0)
        reader.buffer.resize(block);
    const std::vector<std::string> expected = linesByRule(text);
    std::size_t lines = 0;
    PhraseScan scan;
    std::string_view line;
    std::string_view body;
    while (nextLine(reader, line)) {
        if (lines >= expected.size() || line != expected[lines])
            std::abort();
        ++lines;
        if (nextPhraseBody(scan, line, body))
            parsePhraseLine(body);
    }
    closeLineReader(reader);
    if (lines != expected.size())
        std::abort();
    parsePhraseLine(text);
    copyToBuffer();

    // Once the note list is full, counting the text leaves what reading it leaves.
    const auto outcome = [&](void (*read)(std::string_view)) {
        noteCount = noteListSize;
        mmlReading.repeatStep = static_cast<int16_t>(data[0] % 8);
        read(text);
        return std::array<int32_t, 5>{noteCount, mmlReading.loadTempo, mmlReading.repeatStep,
                                      mmlReading.repeatAccidental, editorState.tempo};
    };
    const MmlReadingState before = mmlReading;
    const uint16_t tempo = editorState.tempo;
    const auto read = outcome(parsePhraseLine);
    mmlReading = before;
    editorState.tempo = tempo;
    if (outcome(countPhraseLine) != read)
        std::abort();
    return 0;
}
