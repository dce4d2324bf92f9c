// namerule.cpp - the character rule for property names.
#include <array>

#include "base/unitscan.h"
#include "diag/report.h"
#include "propfile/operations.h"

namespace {

// The units below 0x80 that a name may hold, as ranges ("-", ".", "/" and
// the digits in one, "\\" and "_" each alone); every unit from 0x80 up is
// accepted, everything else below it is refused.
struct UnitRange {
    char16_t first;
    char16_t last;
};

constexpr UnitRange acceptedRanges[] = {
    {u'-', u'9'}, {u'A', u'Z'}, {u'\\', u'\\'}, {u'_', u'_'}, {u'a', u'z'},
};

// Units before the first refused one (the terminator counts as refused).
#if ZR_SSE2
size_t acceptedPrefix(const char16_t *name) {
    auto refused = [](__m128i units) {
        __m128i accepted = _mm_setzero_si128();
        for (const UnitRange &range : acceptedRanges) {
            accepted = _mm_or_si128(accepted, range.first == range.last
                                                  ? zrUnitsEqual(units, range.first)
                                                  : zrUnitsWithin(units, range.first, range.last));
        }
        __m128i below80 = _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x7F)),
                                          _mm_setzero_si128());
        return _mm_andnot_si128(accepted, below80);
    };
    return zrUnitsBeforeStop(reinterpret_cast<const uint16_t *>(name), SIZE_MAX, refused);
}
#else
constexpr std::array<bool, 0x80> makeAcceptedTable() {
    std::array<bool, 0x80> table{};
    for (const UnitRange &range : acceptedRanges)
        for (char16_t unit = range.first; unit <= range.last; ++unit)
            table[unit] = true;
    return table;
}

constexpr std::array<bool, 0x80> acceptedUnits = makeAcceptedTable();

bool isAccepted(char16_t unit) { return unit >= 0x80 || acceptedUnits[unit]; }

size_t acceptedPrefix(const char16_t *name) {
    size_t at = 0;
    while (isAccepted(name[at]))
        ++at;
    return at;
}
#endif

} // namespace

/*
 * Walks the name up to its terminator.  At the first refused unit reports
 * 22 "(name='%ls', wrong char='%lc')" with the whole name and that unit and
 * returns false; true for a name of accepted units only (the empty name
 * included).  The name is not null.
 */
bool checkPropertyName(const char16_t *name) {
    char16_t unit = name[acceptedPrefix(name)];
    if (!unit)
        return true;
    reportError(ZR_STATUS_INVALID, u"(name='%ls', wrong char='%lc')", name, static_cast<int>(unit));
    return false;
}
