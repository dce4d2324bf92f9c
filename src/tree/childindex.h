// childindex.h - the name index of an item with many children; internal to
// the tree.
//
// An item whose children array has kIndexedCapacity slots or more keeps, in
// the same heap block right behind the slots, an open-addressing hash table
// from names to the first child of each name in stored order.  A lookup
// among many children then costs a few probes instead of a scan, and still
// finds what the scan would.  Living in the array's own block, the index
// needs no allocation of its own: the slots, count and capacity are exactly
// what they would be without it.  appendChild and removeChild keep it true;
// a child's name must not change while the child is in an indexed array.
#ifndef ZR_TREE_CHILDINDEX_H
#define ZR_TREE_CHILDINDEX_H

#include <cstddef>
#include <cstdint>

#include "tree/item.h"

constexpr int32_t kIndexedCapacity = 64;

inline bool zrChildIndexed(const zrPropTreeItem *item) {
    return item->capacity >= kIndexedCapacity;
}

// True when name (terminated) is exactly the length units of text.
inline bool zrNameMatches(const char16_t *name, const char16_t *text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (name[i] != text[i])
            return false; // also stops at a shorter name's terminator
    }
    return name[length] == 0;
}

// Bytes of a children block of capacity slots, the index included.
size_t zrChildBlockBytes(int32_t capacity);

// The block of item grew (by reallocation, which kept its old bytes) from
// oldCapacity to item->capacity slots: zeroes the new slots from item->count
// on and moves or rebuilds the index behind them.
void zrChildIndexGrown(zrPropTreeItem *item, int32_t oldCapacity);

// The child at position `at` was just appended.
void zrChildIndexAppended(zrPropTreeItem *item, int32_t at);

// `removed`, which stood at position `at`, has just been taken out of the
// array (the later children moved down, count decremented, count > 0).
void zrChildIndexRemoved(zrPropTreeItem *item, int32_t at, const zrPropTreeItem *removed);

// The first child of an indexed item named exactly the length units of
// text, or null.
zrPropTreeItem *zrChildIndexFind(const zrPropTreeItem *item, const char16_t *text, size_t length);

#endif
