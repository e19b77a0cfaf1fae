// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The hosts that present the machine. Each reads its settings from the environment (TONVERA_SCRIPT,
// TONVERA_DUMP, TONVERA_FONT, TONVERA_RECORD), binds itself to the configured machine and returns
// 0; or it prints why it cannot run and returns the exit code to end with.
#include <span>
#include <string_view>

int startHeadlessHost();
int startSdlHost();
int startWebHost();

struct HostChoice {
    std::string_view name;
    int (*start)();
};
// The hosts this build has, the default first: sdl and headless natively; web and headless in
// the web build.
extern const std::span<const HostChoice> buildHosts;
