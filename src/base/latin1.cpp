// latin1.cpp - Latin-1 widening and narrowing.
//
// Narrowing goes sixteen units a step, the last step overlapping the one
// before instead of going unit by unit, once the block scan of the lookups
// has found where its text stops.
#include "base/latin1.h"

#include <cstdint>
#include <cstring>

#include "base/simd.h"
#include "base/unitscan.h"

ZR_WHOLE_BLOCKS size_t zrLatin1ToUnitBlocks(const char *text, char16_t *out, size_t room) {
    size_t at = 0;
#if ZR_SSE2
    // Sixteen bytes a step, read whole within their page (what follows the
    // terminator decides nothing), as two blocks of eight units.
    const __m128i zero = _mm_setzero_si128();
    for (; at + 16 <= room && zrWithinPage(text + at, 16); at += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        _mm_store_si128(reinterpret_cast<__m128i *>(out + at), _mm_unpacklo_epi8(bytes, zero));
        _mm_store_si128(reinterpret_cast<__m128i *>(out + at + 8), _mm_unpackhi_epi8(bytes, zero));
        if (unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))))
            return at + static_cast<size_t>(__builtin_ctz(ends));
    }
#endif
    // Near a page's end, and without SSE2, byte by byte.
    for (; at < room; ++at) {
        if (!(out[at] = static_cast<unsigned char>(text[at])))
            return at;
    }
    return room;
}

namespace {

// The units of text before the first one above 0xFF or its terminator,
// looking at no more than limit units.
size_t latin1Run(const char16_t *text, size_t limit) {
#if ZR_SSE2
    auto above = [](__m128i units) { return zrUnitsWithin(units, 0x100, 0xFFFF); };
    return zrUnitsBeforeStop(reinterpret_cast<const uint16_t *>(text), limit, above);
#else
    size_t at = 0;
    while (at < limit && text[at] && text[at] <= 0xFF)
        ++at;
    return at;
#endif
}

// Stores the n units of text, none above 0xFF, as bytes into out: as the
// widening does, sixteen a step with an overlapping last step, short runs
// in two overlapping halves.
void unitsToBytes(const char16_t *text, size_t n, char *out) {
#if ZR_SSE2
    auto units = [&](size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i)); };
    // Narrows the 16 units at text + i into out + i.
    auto narrow16 = [&](size_t i) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(units(i), units(i + 8)));
    };
    // Narrows the 8 units at text + i into out + i.
    auto narrow8 = [&](size_t i) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(units(i), units(i)));
    };
    if (n >= 16) {
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
            narrow16(i);
        if (i < n)
            narrow16(n - 16);
        return;
    }
    if (n >= 8) {
        narrow8(0);
        narrow8(n - 8);
        return;
    }
    if (n >= 4) {
        // Narrows the 4 units at text + i into out + i.
        auto narrow4 = [&](size_t i) {
            __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + i));
            int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(four, four));
            std::memcpy(out + i, &bytes, sizeof bytes);
        };
        narrow4(0);
        narrow4(n - 4);
        return;
    }
#endif
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(text[i]);
}

} // namespace

long zrUnitsToLatin1(const char16_t *text, char *out, size_t room) {
    // The units are taken in turn as the terminator, a unit above 0xFF
    // (which fails) or, when the room is full, the end of a truncated
    // text: so the unit right after the room still decides.
    size_t stop = latin1Run(text, room + 1);
    size_t n = stop < room ? stop : room;
    unitsToBytes(text, n, out);
    out[n] = 0;
    return stop <= room && text[stop] ? -1 : static_cast<long>(n);
}
