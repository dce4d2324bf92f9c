// unitscan.h - scans of 16-bit units eight at a time with SSE2, for the
// short texts of a lookup (a path, its components, a name) and the name
// tags of a children array.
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

#endif
