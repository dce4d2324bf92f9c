// childindex.h - the name tags of a children array and the name index of
// an item with many children; internal to the tree.
//
// A children block holds capacity child pointers, then a 16-bit tag of each
// child's name (zrNameTag) in the same order, so that a lookup compares the
// name only of the children whose tag matches instead of visiting every
// child in turn.  An item whose children array has kIndexedCapacity slots
// or more keeps, behind the tags, an open-addressing hash table from names
// to the first child of each name in stored order.  A lookup among many
// children then costs a few probes instead of a scan, and still finds what
// the scan would.  Living in the array's own block, tags and index need no
// allocation of their own: the slots, count and capacity are exactly what
// they would be without them.  appendChild and removeChild keep them true;
// a child's name must not change while the child is in an array.
#ifndef ZR_TREE_CHILDINDEX_H
#define ZR_TREE_CHILDINDEX_H

#include <cstddef>
#include <cstdint>

#include "base/unitscan.h"
#include "tree/item.h"

constexpr int32_t kIndexedCapacity = 64;

inline bool zrChildIndexed(const zrPropTreeItem *item) {
    return item->capacity >= kIndexedCapacity;
}

// A tag of the length units of text (SIZE_MAX: up to its terminator):
// equal names have equal tags.  Made of the first few units only, each
// with a factor of its own (no multiply waits for another), so that
// neither an append nor a lookup pays a pass over the name.
constexpr size_t kNameTagUnits = 4;
inline uint16_t zrNameTag(const char16_t *text, size_t length) {
    constexpr uint32_t factors[kNameTagUnits] = {0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du,
                                                 0x27D4EB2Fu};
    uint32_t mixed = 0;
    for (size_t i = 0; i < kNameTagUnits && i < length && text[i]; ++i)
        mixed += text[i] * factors[i];
    return static_cast<uint16_t>(mixed >> 16);
}

// The tag a child is filed under: that of its name, 0 without one.
inline uint16_t zrChildTag(const zrPropTreeItem *child) {
    return child->name ? zrNameTag(child->name, SIZE_MAX) : 0;
}

// The tags of item's children, one behind the slots for each of them.
inline uint16_t *zrChildTags(const zrPropTreeItem *item) {
    return reinterpret_cast<uint16_t *>(item->children + item->capacity);
}

// Bytes of a children block of capacity slots, the tags and the index
// included.
size_t zrChildBlockBytes(int32_t capacity);

// The block of item grew from oldCapacity to item->capacity slots, with the
// bytes of the old block at its start (reallocated or copied): moves the
// tags and the index behind the new slots, zeroes the new slots and tags
// from item->count on and rebuilds the index when its size changed.
void zrChildBlockGrown(zrPropTreeItem *item, int32_t oldCapacity);

// Empties the index of an indexed item and enters every child in stored
// order: for a block whose capacity changed in a move.
void zrChildIndexRebuild(zrPropTreeItem *item);

// The child at position `at` was just appended: tags it and enters it in
// the index.
void zrChildAppended(zrPropTreeItem *item, int32_t at);

// `removed`, which stood at position `at`, has just been taken out of the
// array (the later children and their tags moved down, count decremented,
// count > 0).
void zrChildIndexRemoved(zrPropTreeItem *item, int32_t at, const zrPropTreeItem *removed);

// The first child of an indexed item named exactly the length units of
// text, whose tag is tag, or null.
zrPropTreeItem *zrChildIndexFind(const zrPropTreeItem *item, const char16_t *text, size_t length,
                                 uint16_t tag);

#endif
