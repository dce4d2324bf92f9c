// namerule.cpp - the character rule for property names.
#include <array>

#include "diag/report.h"
#include "propfile/operations.h"

namespace {

// The units below 0x80 that a name may hold, as ranges; every unit from 0x80
// up is accepted, everything else below it is refused.
struct UnitRange {
    char16_t first;
    char16_t last;
};

constexpr UnitRange acceptedRanges[] = {
    {u'0', u'9'}, {u'a', u'z'}, {u'A', u'Z'}, {u'_', u'_'},
    {u'.', u'.'}, {u'-', u'-'}, {u'/', u'/'}, {u'\\', u'\\'},
};

constexpr std::array<bool, 0x80> makeAcceptedTable() {
    std::array<bool, 0x80> table{};
    for (const UnitRange &range : acceptedRanges)
        for (char16_t unit = range.first; unit <= range.last; ++unit)
            table[unit] = true;
    return table;
}

constexpr std::array<bool, 0x80> acceptedUnits = makeAcceptedTable();

bool isAccepted(char16_t unit) { return unit >= 0x80 || acceptedUnits[unit]; }

} // namespace

/*
 * Walks the name up to its terminator.  At the first refused unit reports
 * 22 "(name='%ls', wrong char='%lc')" with the whole name and that unit and
 * returns false; true for a name of accepted units only (the empty name
 * included).  The name is not null.
 */
bool checkPropertyName(const char16_t *name) {
    for (const char16_t *unit = name; *unit; ++unit) {
        if (!isAccepted(*unit)) {
            reportError(ZR_STATUS_INVALID, u"(name='%ls', wrong char='%lc')", name,
                        static_cast<int>(*unit));
            return false;
        }
    }
    return true;
}
