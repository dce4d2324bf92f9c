// childindex.cpp - the tags behind the slots of a children array and the
// hash table of child names behind the tags of a large one: layout,
// building, upkeep on append and removal, lookup.
//
// Layout of a block: capacity child pointers, then capacity tags; in an
// indexed block the header follows, then the table of tableSize(capacity)
// entries.  An entry holds a child's
// position + 1 (0: empty); the table holds the first child of every name
// (linear probing, at most half full).  Children without a name are not in
// it; those whose name an earlier sibling already has are only counted
// (duplicates), so that a removal knows whether a later sibling must take
// the removed one's place.
#include "tree/childindex.h"

#include <cstring>

#include "base/wstr.h"

namespace {

struct IndexHeader {
    int32_t duplicates; // named children not in the table (an earlier one has the name)
    uint32_t mask;      // table size - 1
};

// The smallest power of two of at least twice the capacity.
uint32_t tableSize(int32_t capacity) {
    uint32_t size = 1;
    while (size < 2 * static_cast<uint32_t>(capacity))
        size <<= 1;
    return size;
}

size_t slotBytes(int32_t capacity) {
    return static_cast<size_t>(capacity) * (sizeof(zrPropTreeItem *) + sizeof(uint16_t));
}

// Where the tags of a block of capacity slots begin.
uint16_t *tagsAt(const zrPropTreeItem *item, int32_t capacity) {
    return reinterpret_cast<uint16_t *>(item->children + capacity);
}

// Where the header begins: behind the tags, aligned.
size_t headerOffset(int32_t capacity) {
    constexpr size_t align = alignof(IndexHeader);
    return (slotBytes(capacity) + align - 1) & ~(align - 1);
}

IndexHeader *headerOf(const zrPropTreeItem *item, int32_t capacity) {
    return reinterpret_cast<IndexHeader *>(reinterpret_cast<char *>(item->children) +
                                           headerOffset(capacity));
}

int32_t *tableOf(IndexHeader *header) { return reinterpret_cast<int32_t *>(header + 1); }

size_t indexBytes(int32_t capacity) {
    return sizeof(IndexHeader) + tableSize(capacity) * sizeof(int32_t);
}

// A hash of the units, four at a time: a multiply and a shift for each
// eight bytes, then a final mix of the last few units (a unit at a time
// took a dependent multiply for each).
uint32_t hashUnits(const char16_t *text, size_t length) {
    uint64_t hash = length * 0x9E3779B97F4A7C15u;
    size_t at = 0;
    for (; at + 4 <= length; at += 4) {
        uint64_t word;
        std::memcpy(&word, text + at, sizeof word);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
        hash ^= hash >> 32;
    }
    uint64_t tail = 0;
    for (size_t shift = 0; at < length; ++at, shift += 16)
        tail |= static_cast<uint64_t>(text[at]) << shift;
    hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53u;
    return static_cast<uint32_t>(hash ^ (hash >> 29));
}

uint32_t homeOf(const char16_t *name, uint32_t mask) { return hashUnits(name, zrWLen(name)) & mask; }

// True when the child at position `at` has the name of the length units
// of text, whose tag is tag: its name is read only when the tags agree.
bool childNamed(const zrPropTreeItem *item, int32_t at, const char16_t *text, size_t length,
                uint16_t tag) {
    return zrChildTags(item)[at] == tag && zrNameMatches(item->children[at]->name, text, length);
}

// The slot of the entry named exactly as text (whose tag is tag), or the
// empty slot where such an entry belongs.
uint32_t probe(const zrPropTreeItem *item, const int32_t *table, uint32_t mask,
               const char16_t *text, size_t length, uint16_t tag) {
    uint32_t slot = hashUnits(text, length) & mask;
    while (table[slot] && !childNamed(item, table[slot] - 1, text, length, tag))
        slot = (slot + 1) & mask;
    return slot;
}

// Enters the child at `at` (as the first of its name, or as a duplicate).
void enter(zrPropTreeItem *item, IndexHeader *header, int32_t at) {
    const char16_t *name = item->children[at]->name;
    if (!name)
        return;
    int32_t *table = tableOf(header);
    uint32_t slot = probe(item, table, header->mask, name, zrWLen(name), zrChildTags(item)[at]);
    if (table[slot])
        ++header->duplicates;
    else
        table[slot] = at + 1;
}

} // namespace

void zrChildIndexRebuild(zrPropTreeItem *item) {
    IndexHeader *header = headerOf(item, item->capacity);
    header->duplicates = 0;
    header->mask = tableSize(item->capacity) - 1;
    std::memset(tableOf(header), 0, (header->mask + 1) * sizeof(int32_t));
    for (int32_t at = 0; at < item->count; ++at)
        enter(item, header, at);
}

namespace {

// Empties a slot of the table, moving later entries of the same probe run
// back so that every entry stays reachable from its home slot.
void erase(const zrPropTreeItem *item, int32_t *table, uint32_t mask, uint32_t hole) {
    for (uint32_t next = (hole + 1) & mask; table[next]; next = (next + 1) & mask) {
        uint32_t home = homeOf(item->children[table[next] - 1]->name, mask);
        // The entry may fill the hole unless its home lies after the hole,
        // up to the entry itself, going round the table.
        bool homeBetween = hole <= next ? (home > hole && home <= next)
                                        : (home > hole || home <= next);
        if (!homeBetween) {
            table[hole] = table[next];
            hole = next;
        }
    }
    table[hole] = 0;
}

} // namespace

size_t zrChildBlockBytes(int32_t capacity) {
    return capacity >= kIndexedCapacity ? headerOffset(capacity) + indexBytes(capacity)
                                        : slotBytes(capacity);
}

void zrChildBlockGrown(zrPropTreeItem *item, int32_t oldCapacity) {
    bool keep = oldCapacity >= kIndexedCapacity &&
                tableSize(oldCapacity) == tableSize(item->capacity);
    // The old tags and table lie where the new slots go: move them out
    // first, the table (which moves furthest) before the tags.
    if (keep)
        std::memmove(headerOf(item, item->capacity), headerOf(item, oldCapacity),
                     indexBytes(oldCapacity));
    size_t count = static_cast<size_t>(item->count);
    size_t added = static_cast<size_t>(item->capacity) - count;
    uint16_t *tags = zrChildTags(item);
    std::memmove(tags, tagsAt(item, oldCapacity), count * sizeof *tags);
    std::memset(item->children + count, 0, added * sizeof *item->children);
    std::memset(tags + count, 0, added * sizeof *tags);
    if (zrChildIndexed(item) && !keep)
        zrChildIndexRebuild(item);
}

void zrChildAppended(zrPropTreeItem *item, int32_t at) {
    zrChildTags(item)[at] = zrChildTag(item->children[at]);
    if (zrChildIndexed(item))
        enter(item, headerOf(item, item->capacity), at);
}

void zrChildIndexRemoved(zrPropTreeItem *item, int32_t at, const zrPropTreeItem *removed) {
    if (!zrChildIndexed(item))
        return;
    IndexHeader *header = headerOf(item, item->capacity);
    int32_t *table = tableOf(header);
    // The entries still hold the old positions while the array has closed
    // up, so the removed child's entry is found by its position alone.
    const char16_t *name = removed->name;
    size_t length = name ? zrWLen(name) : 0;
    uint32_t slot = 0;
    if (name) {
        slot = hashUnits(name, length) & header->mask;
        while (table[slot] && table[slot] != at + 1)
            slot = (slot + 1) & header->mask;
    }
    bool wasFirst = name && table[slot] == at + 1;
    // Children after the removed one moved down by one place.
    for (uint32_t i = 0; i <= header->mask; ++i) {
        if (table[i] > at + 1)
            --table[i];
    }
    if (!wasFirst) {
        header->duplicates -= name != nullptr; // a named one was counted
        return;
    }
    erase(item, table, header->mask, slot);
    if (header->duplicates == 0)
        return;
    // The next sibling of the same name, if any, is now the first.
    for (int32_t next = at; next < item->count; ++next) {
        const char16_t *other = item->children[next]->name;
        if (other && zrNameMatches(other, name, length)) {
            --header->duplicates;
            enter(item, header, next);
            return;
        }
    }
}

zrPropTreeItem *zrChildIndexFind(const zrPropTreeItem *item, const char16_t *text, size_t length,
                                 uint16_t tag) {
    IndexHeader *header = headerOf(item, item->capacity);
    int32_t *table = tableOf(header);
    int32_t entry = table[probe(item, table, header->mask, text, length, tag)];
    return entry ? item->children[entry - 1] : nullptr;
}
