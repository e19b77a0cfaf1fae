// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Far pointers held inside parameter blocks: a 32-bit segment:offset value, as a real-mode block
// stores it, that the machine resolves to the buffer it was made from.
#include <cstddef>
#include <cstdint>
#include <span>

using FarPointer = uint32_t;  // segment in the high word, offset in the low word

// Gives the far pointer of a buffer; the same buffer always gets the same segment.
FarPointer farPointerTo(std::span<uint8_t> buffer);
// The bytes a far pointer addresses, up to the end of its buffer; empty when it addresses nothing.
std::span<uint8_t> resolveFarPointer(FarPointer p);

inline void writeFarPointer(uint8_t* at, FarPointer p) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(p >> (8 * i));
}
inline FarPointer readFarPointer(const uint8_t* at) {
    return static_cast<FarPointer>(at[0]) | static_cast<FarPointer>(at[1]) << 8 |
           static_cast<FarPointer>(at[2]) << 16 | static_cast<FarPointer>(at[3]) << 24;
}
