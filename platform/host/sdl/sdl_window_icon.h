// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window's icon: the PNG rendered from data/tonvera.svg at build time (empty when the build
// had no SVG renderer).
#include <span>

std::span<const unsigned char> windowIconPng();
