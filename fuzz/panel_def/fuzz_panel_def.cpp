// Arbitrary bytes as the text of a panel.def: no crash, no read or write out of bounds, only the
// twelve button flags can be set, and a comment gives no code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/command_panel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    resetCommandPanel();
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!text.empty()) {
        std::FILE* file = fmemopen(text.data(), text.size(), "rb");
        if (file != nullptr) {
            readPanelDefFrom(file);
            std::fclose(file);
        }
    }
    for (int b = 0; b <= 4; ++b)
        if (buttonEnabled[0][b])
            std::abort();
    for (int g = 1; g <= 3; ++g)
        if (buttonEnabled[g][0])
            std::abort();
    // A comment line never gives a code.
    if (!text.empty() && text.front() == '*' && panelDefValue(text) != 0)
        std::abort();
    return 0;
}
