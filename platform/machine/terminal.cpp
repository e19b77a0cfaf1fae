// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/machine/terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine/sjis.h"

namespace {

uint8_t pendingLead = 0;

bool stdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

void put(std::string_view s) {
    // Once the reader has gone (a closed pipe), nothing more is written; the program goes on.
    if (std::ferror(stdout) != 0)
        return;
    std::fwrite(s.data(), 1, s.size(), stdout);
}

void putSjis(std::string_view sjis) {
    // A byte below 80h is the same character in both encodings.
    if (terminalLocaleIsUtf8() && !(sjis.size() == 1 && static_cast<uint8_t>(sjis[0]) < 0x80)) {
        put(sjisToUtf8(sjis));
    } else {
        put(sjis);
    }
}

}  // namespace

void resetTerminal() {
    pendingLead = 0;
}

bool terminalLocaleIsUtf8() {
    static const bool utf8 = [] {
        std::setlocale(LC_CTYPE, "");
        const char* codeset = nl_langinfo(CODESET);
        return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }();
    return utf8;
}

void terminalOutput(uint8_t byte) {
    if (pendingLead != 0) {
        const char pair[2] = {static_cast<char>(pendingLead), static_cast<char>(byte)};
        pendingLead = 0;
        putSjis(std::string_view(pair, 2));
        return;
    }
    if (isSjisLeadByte(byte)) {
        pendingLead = byte;
        return;
    }
    const char one = static_cast<char>(byte);
    putSjis(std::string_view(&one, 1));
}

void terminalWriteRaw(std::string_view bytes) {
    if (pendingLead != 0) {
        const char lead = static_cast<char>(pendingLead);
        pendingLead = 0;
        put(std::string_view(&lead, 1));
    }
    put(bytes);
}

void terminalConsoleService(Regs& r) {
    switch (highByte(r.ax)) {
        case 0x00:  // reset: default colours, nothing else
            pendingLead = 0;
            if (stdoutIsTerminal())
                put("\x1b[0m");
            break;
        case 0x02:  // clear, only on a real terminal, so redirected output keeps just the text
            if (stdoutIsTerminal())
                put("\x1b[H\x1b[2J");
            break;
        default:
            break;
    }
    std::fflush(stdout);
    setHighByte(r.ax, 0);
}
