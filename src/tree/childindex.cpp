// childindex.cpp - the hash table of child names behind the slots of a
// large children array: layout, building, upkeep on append and removal,
// lookup.
//
// Layout of an indexed block: capacity child pointers, then the header,
// then the table of tableSize(capacity) entries.  An entry holds a child's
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

IndexHeader *headerOf(const zrPropTreeItem *item, int32_t capacity) {
    return reinterpret_cast<IndexHeader *>(item->children + capacity);
}

int32_t *tableOf(IndexHeader *header) { return reinterpret_cast<int32_t *>(header + 1); }

size_t indexBytes(int32_t capacity) {
    return sizeof(IndexHeader) + tableSize(capacity) * sizeof(int32_t);
}

// FNV-1a over the units.
uint32_t hashUnits(const char16_t *text, size_t length) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ text[i]) * 16777619u;
    return hash;
}

uint32_t homeOf(const char16_t *name, uint32_t mask) { return hashUnits(name, zrWLen(name)) & mask; }

// The slot of the entry named exactly as text, or the empty slot where such
// an entry belongs.
uint32_t probe(const zrPropTreeItem *item, const int32_t *table, uint32_t mask,
               const char16_t *text, size_t length) {
    uint32_t slot = hashUnits(text, length) & mask;
    while (table[slot] && !zrNameMatches(item->children[table[slot] - 1]->name, text, length))
        slot = (slot + 1) & mask;
    return slot;
}

// Enters the child at `at` (as the first of its name, or as a duplicate).
void enter(zrPropTreeItem *item, IndexHeader *header, int32_t at) {
    const char16_t *name = item->children[at]->name;
    if (!name)
        return;
    int32_t *table = tableOf(header);
    uint32_t slot = probe(item, table, header->mask, name, zrWLen(name));
    if (table[slot])
        ++header->duplicates;
    else
        table[slot] = at + 1;
}

// Empties the table and enters every child in stored order.
void rebuild(zrPropTreeItem *item) {
    IndexHeader *header = headerOf(item, item->capacity);
    header->duplicates = 0;
    header->mask = tableSize(item->capacity) - 1;
    std::memset(tableOf(header), 0, (header->mask + 1) * sizeof(int32_t));
    for (int32_t at = 0; at < item->count; ++at)
        enter(item, header, at);
}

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
    size_t slots = static_cast<size_t>(capacity) * sizeof(zrPropTreeItem *);
    return capacity >= kIndexedCapacity ? slots + indexBytes(capacity) : slots;
}

void zrChildIndexGrown(zrPropTreeItem *item, int32_t oldCapacity) {
    bool keep = oldCapacity >= kIndexedCapacity &&
                tableSize(oldCapacity) == tableSize(item->capacity);
    // The old table lies where the new slots go: move it out first.
    if (keep)
        std::memmove(headerOf(item, item->capacity), headerOf(item, oldCapacity),
                     indexBytes(oldCapacity));
    std::memset(item->children + item->count, 0,
                static_cast<size_t>(item->capacity - item->count) * sizeof *item->children);
    if (zrChildIndexed(item) && !keep)
        rebuild(item);
}

void zrChildIndexAppended(zrPropTreeItem *item, int32_t at) {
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

zrPropTreeItem *zrChildIndexFind(const zrPropTreeItem *item, const char16_t *text, size_t length) {
    IndexHeader *header = headerOf(item, item->capacity);
    int32_t *table = tableOf(header);
    int32_t entry = table[probe(item, table, header->mask, text, length)];
    return entry ? item->children[entry - 1] : nullptr;
}
