// item.h - zrPropTreeItem, one node of a property tree.
//
// Every item owns its name, value and parent link (UTF-16 strings; null and
// empty differ) and an ordered array of child items that grows in blocks of
// 32 slots.  The strings are heap blocks of their own, except that an item
// made by createWithRoom keeps the texts its maker puts there in its own
// block, which may come from an arena: a loaded item costs a share of a
// chunk instead of four allocations.  A loaded item's children array moves
// to the arena too once its element is complete, cut to its children
// (settleChildren), so that the many small groups of a file do not each
// hold a block of mostly spare slots, and a tree as a load left it owns
// nothing outside the arena.  Nothing derives from an item, so it
// has no virtual table: 48 bytes, times every item of a file.
#ifndef ZR_TREE_ITEM_H
#define ZR_TREE_ITEM_H

#include <cstddef>
#include <cstdint>

#include <new>

#include "base/arena.h"
#include "base/mem.h"
#include "base/status.h"

class zrPropTreeItem {
    // First, so that name can come last (see there).
    uint32_t roomUnits = 0;       // units of text the block holds behind the item
    bool inArena = false;         // the block belongs to an arena
    bool childrenInArena = false; // so does the children array (settleChildren)

public:
    ZR_HEAP_OBJECT
    // delete runs the destructor and gives the block back to the heap, or
    // leaves it to the arena it came from.
    static void operator delete(zrPropTreeItem *item, std::destroying_delete_t) noexcept;

    zrPropTreeItem() = default;
    // An item with room for textUnits units of text right behind it, in the
    // same block (room()); its maker points name, value and parent there.
    // The block comes from arena when one is given (which must outlive the
    // item), else from the heap.  Null with status 12 when it cannot be had
    // (or textUnits passes 2^32 - 1).
    static zrPropTreeItem *createWithRoom(size_t textUnits, zrArena *arena);
    char16_t *room() { return reinterpret_cast<char16_t *>(this + 1); }

    // Destroys the whole subtree without recursing once per level.
    ~zrPropTreeItem();
    zrPropTreeItem(const zrPropTreeItem &) = delete;
    zrPropTreeItem &operator=(const zrPropTreeItem &) = delete;

    // Replace the field by a copy of text (null clears it).  Failure:
    // status 12, false, the field unchanged.
    bool storeName(const char16_t *text);
    bool storeValue(const char16_t *text);
    bool storeParent(const char16_t *text);

    // Copies at most size - 1 units of the value and a terminator.
    // Status 22 for a null buffer or size < 1, 61 when there is no value.
    bool copyValue(char16_t *buffer, int32_t size) const;

    // The child at index, or null outside 0 .. count - 1.
    zrPropTreeItem *childAt(int32_t index) const;

    // Appends an item, which the array owns from then on.  Failure: status
    // 12, false, the array unchanged and the item still the caller's.
    bool appendChild(zrPropTreeItem *item);

    // Removes and destroys the child at index.  Status 22 outside range.
    bool removeChild(int32_t index);

    // Destroys every child, last first, and releases the array.
    void removeAllChildren();

    // Moves the children array into arena, which must outlive the item,
    // with the `added` items of more appended and capacity cut to the new
    // count (a name index rebuilt for it): for an item whose children are
    // all there, as a loaded one once its element ends, its children
    // gathered by the loader meanwhile.  The array then owns the added
    // items.  A later append moves the array back to the heap, grown as
    // usual.  Failure: status 12, false, the array unchanged and the added
    // items still the caller's.
    bool settleChildren(zrArena &arena, zrPropTreeItem *const *more = nullptr, int32_t added = 0);

    // Releases the array without visiting the children: only for children
    // that, with everything below them, own nothing outside an arena about
    // to be recycled (a tree just as a load left it).
    void abandonChildren();

    // Counts, process-wide, every time a heap block came to hang below
    // items of an arena after they were built: a text stored in one, a
    // settled array grown back on the heap, a heap item appended anywhere.
    // While it stands still, a tree whose items all came from its arena
    // still owns nothing outside it.
    static uint64_t heapEntries();

    char16_t *value = nullptr; // null: no value of its own
    union {
        char16_t *parent = nullptr; // parent link (a path), or null
        // While the subtree above is torn down, once this item's texts are
        // released: the item whose children are destroyed after this one's
        // (the way back up, kept in the items themselves).
        zrPropTreeItem *teardownUp;
    };
    zrPropTreeItem **children = nullptr; // null exactly when capacity is 0
    int32_t count = 0;                   // used entries of children
    int32_t capacity = 0; // allocated entries: a multiple of 32, or count once settled
    // Own name, one path component.  Last, right before the room where a
    // loaded item's name begins: a lookup that reads the pointer mostly
    // finds the name's first units in the same cache line.
    char16_t *name = nullptr;

private:
    static void noteHeapEntry();
    void releaseTexts();
    void releaseChildArray();
    zrPropTreeItem **grownChildArray(int32_t grown);
    bool storeField(char16_t **field, const char16_t *text);
    void releaseField(char16_t **field);
    bool inRoom(const char16_t *text) const;
};

// Orders names by their first 63 units (null counts as empty), for an
// ascending sort: negative, zero or positive.
int compareNames(const char16_t *a, const char16_t *b);

// Inline: a load makes one for each element.
inline zrPropTreeItem *zrPropTreeItem::createWithRoom(size_t textUnits, zrArena *arena) {
    size_t bytes = sizeof(zrPropTreeItem) + textUnits * sizeof(char16_t);
    void *block = nullptr;
    if (textUnits <= UINT32_MAX)
        block = arena ? arena->allocate(bytes, alignof(zrPropTreeItem)) : zrMemAlloc(bytes);
    if (!block) {
        zrSetStatus(ZR_STATUS_NO_MEMORY);
        return nullptr;
    }
    zrPropTreeItem *item = ::new (block) zrPropTreeItem;
    item->roomUnits = static_cast<uint32_t>(textUnits);
    item->inArena = arena != nullptr;
    return item;
}

#endif
