#pragma once
void drawPianoPanel();
void drawOctaveLabels();
void hitTestPiano();
void soundKey();
void pressRestKey();
void releaseKeys();
