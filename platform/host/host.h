#pragma once
// The hosts that present the machine. Each reads its settings from the environment (TONVERA_SCRIPT,
// TONVERA_DUMP, TONVERA_FONT, TONVERA_RECORD), binds itself to the configured machine and returns
// 0; or it prints why it cannot run and returns the exit code to end with.
int startHeadlessHost();
int startSdlHost();
