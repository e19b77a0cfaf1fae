// Arbitrary bytes as a melody file: read line by line into phrase bodies, the bodies into notes,
// the notes into the buffer; and the same bytes once more as one body.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/editor_state.h"
#include "music/line_reader.h"
#include "music/mml_loader.h"
#include "music/mml_reader.h"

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
    PhraseScan scan;
    std::string line;
    std::string body;
    while (readLine(reader, line)) {
        if (line.size() > melodyLineBytes)
            __builtin_trap();
        if (phraseBodyOfLine(scan, line, body))
            parsePhraseLine(body);
    }
    closeLineReader(reader);
    parsePhraseLine(text);
    copyToBuffer();
    return 0;
}
