// Any text given as a script is read or refused with a line number; read events replay as keys.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/common/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptEvent> events;
    std::string error;
    if (!readScript(text, "f", events, error)) {
        if (error.rfind("f:", 0) != 0 || !events.empty())
            std::abort();
        return 0;
    }
    uint64_t last = 0;
    for (const ScriptEvent& e : events) {
        if (e.atMilliseconds < last)
            std::abort();  // script time never goes back
        last = e.atMilliseconds;
        if (e.action == ScriptAction::keys) {
            std::string tokens = "key";
            for (char c : e.bytes) tokens += " " + scriptKeyToken(static_cast<uint8_t>(c));
            std::vector<ScriptEvent> again;
            if (!readScript(tokens, "f", again, error) || again.size() != 1 ||
                again[0].bytes != e.bytes)
                std::abort();
        }
    }
    return 0;
}
