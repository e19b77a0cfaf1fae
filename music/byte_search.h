// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Finding the first of a few bytes in a short stretch of text. Melody lines are some tens of
// bytes long and every line is searched several times: a search inlined at its caller, sixteen
// bytes a compare where the processor has them, costs less than a library call per search.
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where the first byte equal to one of bytes stands among the size bytes at text; size when
// none does.
template <char... bytes>
[[gnu::always_inline]] inline std::size_t findFirstOf(const char* text, std::size_t size) {
#if defined(__SSE2__)
    const auto hitsAt = [text](std::size_t at) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        return static_cast<unsigned>(
            _mm_movemask_epi8((_mm_cmpeq_epi8(chunk, _mm_set1_epi8(bytes)) | ...)));
    };
    if (size >= 16) {
        std::size_t i = 0;
        for (; i + 16 <= size; i += 16)
            if (const unsigned mask = hitsAt(i); mask != 0)
                return i + static_cast<std::size_t>(__builtin_ctz(mask));
        // The last bytes are taken with the sixteen before the end, those already searched left
        // out.
        if (i == size)
            return size;
        const unsigned mask = hitsAt(size - 16) >> (i - (size - 16));
        return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : size;
    }
#endif
    for (std::size_t i = 0; i < size; ++i)
        if (((text[i] == bytes) || ...))
            return i;
    return size;
}

template <char... bytes>
[[gnu::always_inline]] inline bool holdsAnyOf(const char* text, std::size_t size) {
    return findFirstOf<bytes...>(text, size) != size;
}
