#pragma once
// The note buffer's operations and the note grid that shows cells 1..76 on text rows 17..22.
#include <cstdint>
#include <string>

void resetCells(int16_t first, int16_t last);
void drawGridCursor(int16_t colour);
void gridCursorBack();
void gridCursorForward();
void recordNote();
void clearGrid();
void redrawGrid();
void deleteCell();
void insertCell();
void setCellLength(int16_t value, char shown);
void setCellDot(int16_t on);
void setCellTie(int16_t kind);
// The length character of a cell: 1..9, "A".."G" for 10..16, "H" for 32, "?" otherwise.
char lengthCharacter(uint16_t length);
// Text position of cell k (1..76): its first column and its first row.
int16_t cellColumn(int16_t k);
int16_t cellRow(int16_t k);
