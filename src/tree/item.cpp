// item.cpp - zrPropTreeItem: owned fields, the children array and the
// iterative destruction of a subtree; the name key compareNames.
#include "tree/item.h"

#include <atomic>
#include <cstring>

#include "base/arena.h"
#include "base/status.h"
#include "base/unitscan.h"
#include "base/wstr.h"
#include "tree/childindex.h"

namespace {

constexpr int32_t kSlotBlock = 32; // the children array grows in these steps
constexpr size_t kNameKeyUnits = 63;

std::atomic<uint64_t> heapEntryCount{0};

} // namespace

void zrPropTreeItem::operator delete(zrPropTreeItem *item, std::destroying_delete_t) noexcept {
    bool inArena = item->inArena;
    item->~zrPropTreeItem();
    if (!inArena)
        zrMemFree(item);
}

zrPropTreeItem::~zrPropTreeItem() {
    releaseTexts();
    if (children) // most items of a tree are leaves
        removeAllChildren();
}

void zrPropTreeItem::releaseTexts() {
    releaseField(&name);
    releaseField(&value);
    releaseField(&parent);
}

// True when text lies in the item's own block, which no field may free.
bool zrPropTreeItem::inRoom(const char16_t *text) const {
    auto at = reinterpret_cast<uintptr_t>(text);
    auto begin = reinterpret_cast<uintptr_t>(this + 1);
    return at >= begin && at < begin + roomUnits * sizeof(char16_t);
}

void zrPropTreeItem::releaseField(char16_t **field) {
    if (*field && !inRoom(*field))
        zrMemFree(*field);
    *field = nullptr;
}

uint64_t zrPropTreeItem::heapEntries() { return heapEntryCount.load(std::memory_order_relaxed); }

// Relaxed is enough: a tree's changes and its emptying are ordered by the
// lock of the object that holds it.
void zrPropTreeItem::noteHeapEntry() { heapEntryCount.fetch_add(1, std::memory_order_relaxed); }

// A field in the room gets a heap copy of the new text; a heap field is
// resized in place.
bool zrPropTreeItem::storeField(char16_t **field, const char16_t *text) {
    if (inArena)
        noteHeapEntry();
    if (!inRoom(*field))
        return zrWStore(field, text);
    char16_t *copy = zrWDup(text);
    if (text && !copy)
        return false;
    *field = copy;
    return true;
}

bool zrPropTreeItem::storeName(const char16_t *text) { return storeField(&name, text); }

bool zrPropTreeItem::storeValue(const char16_t *text) { return storeField(&value, text); }

bool zrPropTreeItem::storeParent(const char16_t *text) { return storeField(&parent, text); }

bool zrPropTreeItem::copyValue(char16_t *buffer, int32_t size) const {
    if (!buffer || size < 1)
        return zrFail(ZR_STATUS_INVALID);
    if (!value)
        return zrFail(ZR_STATUS_NO_VALUE);
    size_t units = zrUnitsBeforeEnd(value, static_cast<size_t>(size) - 1);
    std::memcpy(buffer, value, units * sizeof *value);
    buffer[units] = 0;
    return true;
}

zrPropTreeItem *zrPropTreeItem::childAt(int32_t index) const {
    return index >= 0 && index < count ? children[index] : nullptr;
}

/*
 * Appends item, growing the array to the next multiple of 32 slots (the new
 * slots zeroed) when it is full.  On a failed allocation: status 12, false,
 * the array as it was and the item still the caller's.  The name tags and a
 * large array's name index (childindex.h) grow in the same block.
 */
bool zrPropTreeItem::appendChild(zrPropTreeItem *item) {
    if (!item->inArena)
        noteHeapEntry();
    int32_t needed = count + 1;
    if (capacity < needed) {
        int32_t grown = (needed + kSlotBlock - 1) & ~(kSlotBlock - 1);
        zrPropTreeItem **block = grownChildArray(grown);
        if (!block)
            return zrFail(ZR_STATUS_NO_MEMORY);
        int32_t oldCapacity = capacity;
        children = block;
        capacity = grown;
        zrChildBlockGrown(this, oldCapacity);
    }
    children[count] = item;
    count = needed;
    zrChildAppended(this, count - 1);
    return true;
}

// The children array with room for grown slots and the old block's bytes
// at its start: the heap block reallocated, or a heap copy of a settled
// array.  Null when the heap has no room (the array unchanged).
zrPropTreeItem **zrPropTreeItem::grownChildArray(int32_t grown) {
    size_t bytes = zrChildBlockBytes(grown);
    if (!childrenInArena)
        return static_cast<zrPropTreeItem **>(zrMemRealloc(children, bytes));
    noteHeapEntry();
    auto *block = static_cast<zrPropTreeItem **>(zrMemAlloc(bytes));
    if (block) {
        std::memcpy(block, children, zrChildBlockBytes(capacity));
        childrenInArena = false;
    }
    return block;
}

bool zrPropTreeItem::settleChildren(zrArena &arena, zrPropTreeItem *const *more, int32_t added) {
    if (added == 0 && (!children || childrenInArena))
        return true;
    if (added > INT32_MAX - count)
        return zrFail(ZR_STATUS_NO_MEMORY);
    int32_t total = count + added;
    auto *block = static_cast<zrPropTreeItem **>(
        arena.allocate(zrChildBlockBytes(total), alignof(zrPropTreeItem *)));
    if (!block)
        return false;
    size_t kept = static_cast<size_t>(count);
    auto *tags = reinterpret_cast<uint16_t *>(block + total);
    if (children) {
        std::memcpy(block, children, kept * sizeof *children);
        std::memcpy(tags, zrChildTags(this), kept * sizeof *tags);
    }
    for (int32_t i = 0; i < added; ++i) {
        zrPropTreeItem *child = more[i];
        if (!child->inArena)
            noteHeapEntry();
        block[kept + static_cast<size_t>(i)] = child;
        tags[kept + static_cast<size_t>(i)] = zrChildTag(child);
    }
    if (!childrenInArena)
        zrMemFree(children);
    children = block;
    count = capacity = total;
    childrenInArena = true;
    if (zrChildIndexed(this))
        zrChildIndexRebuild(this);
    return true;
}

void zrPropTreeItem::abandonChildren() { releaseChildArray(); }

/*
 * Takes the child at index out of the array, keeping the order of the
 * others (the array goes when it was the last child), then destroys it with
 * its subtree.  Status 22 and false for an index outside 0 .. count - 1.
 */
bool zrPropTreeItem::removeChild(int32_t index) {
    if (index < 0 || index >= count)
        return zrFail(ZR_STATUS_INVALID);
    zrPropTreeItem *child = children[index];
    --count;
    if (count == 0)
        releaseChildArray();
    else {
        size_t after = static_cast<size_t>(count - index);
        std::memmove(children + index, children + index + 1, after * sizeof *children);
        uint16_t *tags = zrChildTags(this);
        std::memmove(tags + index, tags + index + 1, after * sizeof *tags);
        zrChildIndexRemoved(this, index, child);
    }
    delete child;
    return true;
}

/*
 * Destroys every child, last first, with the subtrees below them, and
 * releases the array.  Depth costs no stack: a child that still has
 * children gives up its texts, as its destructor would first, becomes the
 * current item (the way back kept in teardownUp, where its link was) and
 * is deleted only once its own children are gone, so no destructor ever
 * meets a child.
 */
void zrPropTreeItem::removeAllChildren() {
    zrPropTreeItem *current = this;
    for (;;) {
        if (current->count > 0) {
            zrPropTreeItem *child = current->children[--current->count];
            if (child->count == 0) {
                delete child;
                continue;
            }
            child->releaseTexts();
            child->teardownUp = current;
            current = child;
            continue;
        }
        current->releaseChildArray();
        if (current == this)
            return;
        zrPropTreeItem *up = current->teardownUp;
        current->parent = nullptr; // the link again, released before
        delete current;
        current = up;
    }
}

void zrPropTreeItem::releaseChildArray() {
    if (!childrenInArena)
        zrMemFree(children);
    children = nullptr;
    count = 0;
    capacity = 0;
    childrenInArena = false;
}

int compareNames(const char16_t *a, const char16_t *b) {
    static const char16_t empty[] = u"";
    a = a ? a : empty;
    b = b ? b : empty;
    for (size_t i = 0; i < kNameKeyUnits; ++i) {
        if (a[i] != b[i] || !a[i])
            return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    }
    return 0;
}
