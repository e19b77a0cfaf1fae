#pragma once
// Playing the note buffer before the grid cursor at the tempo.
void playBuffer();
