// unitscan.h - scans of 16-bit units eight at a time with SSE2, for the
// short texts of a lookup (a path, its components, a name) and the name
// tags of a children array; and the widening of bytes to units.
//
// A scan reads whole 16-byte blocks, aligned or checked to lie within one
// page, so that it cannot reach memory that is not there; it also reads
// units before its start and past its text's end, which never decide
// anything, and the sanitizers are told that this is meant.  Each function
// has a portable loop for builds without SSE2.
#ifndef ZR_BASE_UNITSCAN_H
#define ZR_BASE_UNITSCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/simd.h"

#define ZR_WHOLE_BLOCKS __attribute__((no_sanitize("address", "thread")))

#if ZR_SSE2
// Lanes of units from low to high (wrapping subtraction, then saturating:
// zero exactly inside the range).
inline __m128i zrUnitsWithin(__m128i units, uint16_t low, uint16_t high) {
    __m128i above = _mm_subs_epu16(_mm_sub_epi16(units, _mm_set1_epi16(static_cast<short>(low))),
                                   _mm_set1_epi16(static_cast<short>(high - low)));
    return _mm_cmpeq_epi16(above, _mm_setzero_si128());
}

inline __m128i zrUnitsEqual(__m128i units, uint16_t unit) {
    return _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(unit)));
}

/*
 * Units from text (2-byte aligned) to the first unit for which stops(block)
 * sets its lane (stops: __m128i -> lanes of 0xFFFF), or to the terminator,
 * whichever comes first; limit when neither comes within limit units.
 */
template <typename Stops>
ZR_WHOLE_BLOCKS inline size_t zrUnitsBeforeStop(const uint16_t *text, size_t limit, Stops stops) {
    auto start = reinterpret_cast<uintptr_t>(text);
    auto block = reinterpret_cast<const __m128i *>(start & ~uintptr_t{15});
    unsigned before = static_cast<unsigned>(start & 15); // bytes of the block before text
    size_t units = 0;                                   // units of text in earlier blocks
    for (;;) {
        __m128i lanes = _mm_load_si128(block);
        lanes = _mm_or_si128(stops(lanes), _mm_cmpeq_epi16(lanes, _mm_setzero_si128()));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(lanes)) >> before << before;
        if (mask) {
            size_t at = units + (__builtin_ctz(mask) - before) / 2;
            return at < limit ? at : limit;
        }
        units += (16 - before) / 2;
        if (units >= limit)
            return limit;
        ++block;
        before = 0;
    }
}
#endif

// The position of the first of the count tags equal to tag, or count.
ZR_WHOLE_BLOCKS inline size_t zrFindTag(const uint16_t *tags, size_t count, uint16_t tag) {
#if ZR_SSE2
    auto start = reinterpret_cast<uintptr_t>(tags);
    auto block = reinterpret_cast<const __m128i *>(start & ~uintptr_t{15});
    unsigned before = static_cast<unsigned>(start & 15);
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(tag));
    for (size_t seen = 0; seen < count; ++block, before = 0) {
        __m128i lanes = _mm_cmpeq_epi16(_mm_load_si128(block), wanted);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(lanes)) >> before << before;
        // Only the lanes of the count tags decide, also for memcheck: the
        // slots behind them may never have been written.
        size_t left = count - seen, inBlock = (16 - before) / 2;
        if (left < inBlock)
            mask &= (1u << (before + 2 * left)) - 1;
        if (mask)
            return seen + (__builtin_ctz(mask) - before) / 2;
        seen += inBlock;
    }
    return count;
#else
    size_t at = 0;
    while (at < count && tags[at] != tag)
        ++at;
    return at;
#endif
}

// Units of text before its terminator, at most limit.
inline size_t zrUnitsBeforeEnd(const char16_t *text, size_t limit) {
#if ZR_SSE2
    auto none = [](__m128i) { return _mm_setzero_si128(); };
    return zrUnitsBeforeStop(reinterpret_cast<const uint16_t *>(text), limit, none);
#else
    size_t units = 0;
    while (units < limit && text[units])
        ++units;
    return units;
#endif
}

// True when name (terminated) is exactly the length units of text.
ZR_WHOLE_BLOCKS inline bool zrNameMatches(const char16_t *name, const char16_t *text,
                                          size_t length) {
#if ZR_SSE2
    // Blocks of both where the blocks that cover length units lie within
    // a page each: a shorter name's terminator differs from the text's
    // unit there, so what follows it is never looked at.
    size_t bytes = (length + 7) / 8 * 16;
    if (zrWithinPage(name, bytes) && zrWithinPage(text, bytes)) {
        for (size_t at = 0; at < length; at += 8) {
            __m128i same =
                _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(name + at)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at)));
            unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xFFFFu;
            size_t inside = length - at < 8 ? length - at : 8;
            if (differ & ((1u << (2 * inside)) - 1))
                return false;
        }
        return name[length] == 0;
    }
#endif
    for (size_t at = 0; at < length; ++at) {
        if (name[at] != text[at])
            return false; // also stops at a shorter name's terminator
    }
    return name[length] == 0;
}

// Stores each of the n bytes of text as the unit of the same value, and a
// terminator.  With SSE2 (every x86-64 build) sixteen bytes a step, the
// last step overlapping the one before instead of going byte by byte, and
// short texts in two overlapping halves (of 8 or of 4 bytes); elsewhere
// byte by byte, which the compiler vectorises as it can.  Nothing is read
// or written past the text and the terminator's unit.
inline void zrBytesToUnits(const char *text, size_t n, char16_t *out) {
#if ZR_SSE2
    const __m128i zero = _mm_setzero_si128();
    // Widens the 16 bytes at text + i into out + i.
    auto widen16 = [&](size_t i) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    };
    // Widens the 8 bytes at text + i into out + i.
    auto widen8 = [&](size_t i) {
        __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(bytes, zero));
    };
    if (n >= 16) {
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
            widen16(i);
        if (i < n)
            widen16(n - 16);
    } else if (n >= 8) {
        widen8(0);
        widen8(n - 8);
    } else if (n >= 4) {
        // The 4 bytes at text + i into out + i.
        auto widen4 = [&](size_t i) {
            int32_t four;
            std::memcpy(&four, text + i, sizeof four);
            __m128i units = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), units);
        };
        widen4(0);
        widen4(n - 4);
    } else {
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<unsigned char>(text[i]);
    }
#else
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(text[i]);
#endif
    out[n] = 0;
}

#endif
