// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Bytes taken sixteen at a time: lines are searched and copied in whole pieces, which is much
// faster than a byte at a time. A piece may run past the bytes that count, so every buffer the
// converter searches or copies this way has a piece of readable room after its last byte.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr std::size_t pieceSize = 16;

// The vector type of GCC and Clang: comparing two pieces compares all their bytes at once.
using Piece = char __attribute__((vector_size(pieceSize)));

inline Piece pieceAt(const char* p) {
    Piece piece;
    std::memcpy(&piece, p, sizeof piece);
    return piece;
}

inline void storePiece(char* to, Piece piece) {
    std::memcpy(to, &piece, sizeof piece);
}

// The bytes of a comparison's result that are set, as bits, the first byte in the lowest bit.
inline uint32_t hitBitsOnAnyMachine(Piece hits) {
    std::array<char, pieceSize> bytes;
    std::memcpy(bytes.data(), &hits, sizeof hits);
    uint32_t bits = 0;
    for (std::size_t i = 0; i < pieceSize; ++i) bits |= static_cast<uint32_t>(bytes[i] != 0) << i;
    return bits;
}

// The same in one instruction where the machine has it.
inline uint32_t hitBits(Piece hits) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(hits)));
#else
    return hitBitsOnAnyMachine(hits);
#endif
}

// The position of the lowest bit set, 16 when none is.
inline std::size_t firstBit(uint32_t bits) {
    return static_cast<std::size_t>(std::countr_zero(bits | (uint32_t{1} << pieceSize)));
}

// The position of the first c among bytes[0, size), size when there is none.
inline std::size_t findByte(const char* bytes, std::size_t size, char c) {
    for (std::size_t i = 0; i < size; i += pieceSize) {
        const uint32_t hits = hitBits(pieceAt(bytes + i) == c);
        if (hits != 0)
            return std::min(i + firstBit(hits), size);
    }
    return size;
}

// Copies size bytes as whole pieces.
inline void copyPieces(char* to, const char* from, std::size_t size) {
    for (std::size_t i = 0; i < size; i += pieceSize) storePiece(to + i, pieceAt(from + i));
}
