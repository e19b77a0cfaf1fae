#pragma once
// Bytes taken sixteen at a time: lines are searched and copied in whole pieces, which is much
// faster than a byte at a time. A piece may run past the bytes that count, so every buffer the
// converter searches or copies this way has a piece of readable room after its last byte.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr std::size_t pieceSize = 16;

using Piece = char __attribute__((vector_size(pieceSize)));

inline Piece pieceAt(const char* p) {
    Piece piece;
    std::memcpy(&piece, p, sizeof piece);
    return piece;
}

inline void storePiece(char* to, Piece piece) { std::memcpy(to, &piece, sizeof piece); }

// The first byte of a comparison's result that is set, 16 when none is.
inline std::size_t firstHit(Piece hits) {
    uint64_t low;
    uint64_t high;
    std::memcpy(&low, &hits, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&hits) + sizeof low, sizeof high);
    if constexpr (std::endian::native == std::endian::little) {
        return low != 0 ? static_cast<std::size_t>(std::countr_zero(low)) / 8
                        : 8 + static_cast<std::size_t>(std::countr_zero(high)) / 8;
    } else {
        return low != 0 ? static_cast<std::size_t>(std::countl_zero(low)) / 8
                        : 8 + static_cast<std::size_t>(std::countl_zero(high)) / 8;
    }
}

// The position of the first c among bytes[0, size), size when there is none.
inline std::size_t findByte(const char* bytes, std::size_t size, char c) {
    for (std::size_t i = 0; i < size; i += pieceSize) {
        const std::size_t at = i + firstHit(pieceAt(bytes + i) == c);
        if (at < i + pieceSize) return at < size ? at : size;
    }
    return size;
}

// Copies size bytes as whole pieces.
inline void copyPieces(char* to, const char* from, std::size_t size) {
    for (std::size_t i = 0; i < size; i += pieceSize) storePiece(to + i, pieceAt(from + i));
}
