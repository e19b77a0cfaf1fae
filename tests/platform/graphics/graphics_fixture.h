// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A fresh machine of a model with the graphics driver in its start-up state, and helpers to read
// what the graphics services were asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/machine/graphics_device.h"
#include "platform/machine/machine.h"

void freshMachine(MachineModel model);
// freshMachine, then the graphics screen started, and the requests recorded from here on.
void startedMachine(MachineModel model);

// Little-endian words, as a parameter block holds them.
std::vector<uint8_t> words(std::initializer_list<int> ws);
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b);

// The requests of one vector recorded so far; table calls of the resident driver apart.
std::vector<GraphicsRequest> requestsTo(uint8_t vector);
std::vector<GraphicsRequest> tableCalls();
// The command lists handed to INT 92h function 0Fh.
std::vector<std::vector<uint8_t>> commandLists();

// Pixels of the frame buffer (rows from the top) with a colour, in a rectangle.
int countPixels(int left, int top, int right, int bottom, uint8_t colour);
