// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The note buffer's operations and the note grid that shows cells 1..76 on text rows 17..22.
#include <cstdint>
#include <string>

// A cell is two text columns wide and three rows high; cells 1..38 lie on the upper grid row,
// 39..76 on the lower one.
inline constexpr int16_t cellColumns = 2;
inline constexpr int16_t cellRows = 3;
inline constexpr int16_t cellsPerGridRow = 38;
inline constexpr int16_t gridFirstColumn = 3;
inline constexpr int16_t gridLastColumn = gridFirstColumn + (cellsPerGridRow - 1) * cellColumns;
inline constexpr int16_t gridUpperRow = 17;
inline constexpr int16_t gridLowerRow = gridUpperRow + cellRows;
inline constexpr int16_t gridLastTextRow = gridLowerRow + cellRows - 1;

void resetCells(int16_t first, int16_t last);
void drawGridCursor(int16_t colour);
void gridCursorBack();
void gridCursorForward();
void recordNote();
void clearGrid();
void redrawGrid();
// Clears the grid's text rows from its first column to the line end.
void blankGridRows();
// Shows the loaded cells from the cursor on, the cursor advancing over each: noteCount cells, or
// up to the last cell of the grid.
void showLoadedNotes(int32_t noteCount);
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
