#pragma once
#include <cstdint>

void runGroup3Command(int16_t button);
void rebuildScreen(bool loadMark);
