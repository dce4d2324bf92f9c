// path.h - scanning property paths (components between '/' or '\' runs)
// and matching components against item names; internal to the tree.
#ifndef ZR_TREE_PATH_H
#define ZR_TREE_PATH_H

#include <cstddef>
#include <cstdint>

#include "base/unitscan.h"
#include "tree/item.h"

// Longest component; a longer run of name units continues as the next one.
constexpr size_t kMaxComponentUnits = 256;
// Components a lookup descends without a parent-link retry: an item deeper
// below its start is never found by its own path.
constexpr int32_t kMaxLookupDepth = 100;

// One component: a view into the path, not terminated.
struct zrPathComponent {
    const char16_t *text;
    size_t length; // 1 .. kMaxComponentUnits
};

inline bool zrIsPathSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }
// The path from its first non-separator unit on.
const char16_t *zrSkipSeparators(const char16_t *path);
// Units of the component that starts at text: up to the first separator or
// terminator, at most kMaxComponentUnits and at most limit.
inline size_t zrComponentLength(const char16_t *text, size_t limit) {
    if (limit > kMaxComponentUnits)
        limit = kMaxComponentUnits;
#if ZR_SSE2
    auto separators = [](__m128i units) {
        return _mm_or_si128(zrUnitsEqual(units, u'/'), zrUnitsEqual(units, u'\\'));
    };
    return zrUnitsBeforeStop(reinterpret_cast<const uint16_t *>(text), limit, separators);
#else
    size_t length = 0;
    while (length < limit && text[length] && !zrIsPathSeparator(text[length]))
        ++length;
    return length;
#endif
}
// Takes the component that starts at path (not a separator, not the end)
// and returns the rest after the separators that follow it.
const char16_t *zrTakeComponent(const char16_t *path, zrPathComponent *component);
// The rest after the leading separators, the first component and the
// separators after it ("" for a one-component path).
const char16_t *zrPathAfterFirst(const char16_t *path);
// Separator units between the first and the last non-separator unit.
size_t zrInnerSeparatorCount(const char16_t *path);
// True when path has more components than a lookup descends.
bool zrBeyondLookupDepth(const char16_t *path);

// The first child of item named exactly as the component (children without
// a name are passed over), or null.
zrPropTreeItem *zrFindChild(const zrPropTreeItem *item, zrPathComponent component);
// The first child of root named exactly "default", or null.
zrPropTreeItem *zrDefaultItem(const zrPropTreeItem &root);

#endif
