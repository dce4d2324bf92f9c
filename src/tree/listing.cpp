// listing.cpp - the child listings of zrPropertyTree: listChildren (own
// children as stored) and enumChildren (own, inherited and default
// children, merged and sorted by name key).
#include <algorithm>
#include <cstring>

#include "base/status.h"
#include "base/wstr.h"
#include "tree/path.h"
#include "tree/tree.h"

namespace {

constexpr int32_t kMaxCollectDepth = 100; // parent links followed per collection
constexpr int32_t kListBlock = 32;        // the first size of a working list

// Writes names separated by line feeds into a caller's buffer, keeping the
// first size - 1 units of the whole text; terminated by finish().
class TextList {
public:
    TextList(char16_t *buffer, int32_t size)
        : buffer_(buffer), room_(static_cast<size_t>(size) - 1) {}

    void add(const char16_t *name) {
        if (!first_)
            put(u'\n');
        first_ = false;
        for (; *name; ++name)
            put(*name);
    }
    void finish() { buffer_[at_] = 0; }

private:
    void put(char16_t unit) {
        if (at_ < room_)
            buffer_[at_++] = unit;
    }

    char16_t *buffer_;
    size_t room_;
    size_t at_ = 0;
    bool first_ = true;
};

// A missing name counts as the empty text.
const char16_t *nameText(const zrPropTreeItem *item) { return item->name ? item->name : u""; }

} // namespace

void zrItemListFree(zrItemList *list) {
    zrMemFree(list->items);
    *list = zrItemList{};
}

/*
 * Writes the names of the own children of the item at path, in stored
 * order.  Status 2 when the path resolves to nothing (also not through
 * "default"); status 61 at a child without a name, the text so far kept.
 */
bool zrPropertyTree::listChildren(const char16_t *path, char16_t *buffer, int32_t size) {
    zrPropTreeItem *item = findItemOrDefault(path);
    if (!item)
        return zrFail(ZR_STATUS_NOT_FOUND);
    TextList text(buffer, size);
    bool named = true;
    for (int32_t i = 0; named && i < item->count; ++i) {
        named = item->children[i]->name != nullptr;
        if (named)
            text.add(item->children[i]->name);
    }
    text.finish();
    return named || zrFail(ZR_STATUS_NO_VALUE);
}

namespace {

// Makes room for one more entry (the list starts with 32 and doubles, so
// that long lists of candidates cost linear time to build); false with
// status 12, the list unchanged, when it cannot grow.
bool reserveEntry(zrItemList *list) {
    if (list->count < list->capacity)
        return true;
    int32_t grown = list->capacity ? 2 * list->capacity : kListBlock;
    zrPropTreeItem **items = zrMemReallocArray(list->items, static_cast<size_t>(grown));
    if (!items)
        return zrFail(ZR_STATUS_NO_MEMORY);
    list->items = items;
    list->capacity = grown;
    return true;
}

// Code-unit order of the full names (a missing name counts as empty).
int compareFullNames(const zrPropTreeItem *a, const zrPropTreeItem *b) {
    const char16_t *x = nameText(a), *y = nameText(b);
    for (; *x && *x == *y; ++x, ++y) {
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

// The order of the enumeration: by name key, ties by full name, and of an
// empty and a missing name the missing one first.
bool enumOrder(const zrPropTreeItem *a, const zrPropTreeItem *b) {
    if (int order = compareNames(a->name, b->name))
        return order < 0;
    if (int order = compareFullNames(a, b))
        return order < 0;
    return !a->name && b->name;
}

} // namespace

/*
 * Inserts item into the list, which stays sorted by name key (an item goes
 * after those of an equal key, so the first one added stays first).  An
 * item whose full name is already there is left out: true, nothing added.
 * False with status 12, the list unchanged, when the list cannot grow.
 */
bool zrPropertyTree::mergeChild(zrItemList *list, zrPropTreeItem *item) {
    int32_t at = 0;
    for (; at < list->count; ++at) {
        int order = compareNames(list->items[at]->name, item->name);
        if (order > 0)
            break;
        if (order == 0 && compareFullNames(list->items[at], item) == 0)
            return true;
    }
    if (!reserveEntry(list))
        return false;
    std::memmove(list->items + at + 1, list->items + at,
                 static_cast<size_t>(list->count - at) * sizeof *list->items);
    list->items[at] = item;
    ++list->count;
    return true;
}

namespace {

// How children join a working list: merged in order, or appended as
// candidates that are sorted once at the end (enumChildren).
using AddChild = bool (*)(zrPropertyTree &tree, zrItemList *list, zrPropTreeItem *item);

bool mergeInto(zrPropertyTree &tree, zrItemList *list, zrPropTreeItem *item) {
    return tree.mergeChild(list, item);
}

bool appendTo(zrPropertyTree &, zrItemList *list, zrPropTreeItem *item) {
    if (!reserveEntry(list))
        return false;
    list->items[list->count++] = item;
    return true;
}

// Adds every child of item in stored order; false at the first failure.
bool addChildrenOf(zrPropertyTree &tree, zrItemList *list, zrPropTreeItem *item, AddChild add) {
    for (int32_t i = 0; i < item->count; ++i) {
        if (!add(tree, list, item->children[i]))
            return false;
    }
    return true;
}

/*
 * collectChildren with a choice of how children join the list: the
 * children of the item at path below base, then those of the items along
 * its parent links (at most kMaxCollectDepth links from `depth` on, each
 * resolved from the same base).  An item met again, `from` included, adds
 * only children already gathered and leads along the same links again, so
 * the walk ends there.  A loop, so that the stack stays small however
 * long the chain.  False with status 12 when the list cannot grow.
 */
bool gatherChildren(zrPropertyTree &tree, zrPropTreeItem *base, const char16_t *path,
                    zrItemList *list, int32_t depth, AddChild add,
                    const zrPropTreeItem *from = nullptr) {
    if (depth > kMaxCollectDepth || !path)
        return zrFail(ZR_STATUS_INVALID);
    if (!base)
        base = &tree.root;
    const zrPropTreeItem *seen[kMaxCollectDepth + 2];
    int32_t seenCount = 0;
    if (from)
        seen[seenCount++] = from;
    for (; path && depth <= kMaxCollectDepth; ++depth) {
        zrPropTreeItem *item = tree.findItem(base, path, nullptr, nullptr, 0);
        if (!item || std::find(seen, seen + seenCount, item) != seen + seenCount)
            return true;
        if (!addChildrenOf(tree, list, item, add))
            return false;
        seen[seenCount++] = item;
        path = item->parent;
    }
    return true;
}

// The children of item (none: nothing), then those along its parent links;
// false with status 12 when the list cannot grow.
bool gatherFrom(zrPropertyTree &tree, zrItemList *list, zrPropTreeItem *item) {
    if (!item)
        return true;
    if (!addChildrenOf(tree, list, item, appendTo))
        return false;
    return !item->parent || gatherChildren(tree, &tree.root, item->parent, list, 1, appendTo, item);
}

// Sorts the candidates into the enumeration order and keeps the first of
// every run of equal full names, as merging them one by one would.
void sortUnique(zrItemList *list) {
    std::sort(list->items, list->items + list->count, enumOrder);
    int32_t kept = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        if (kept == 0 || compareFullNames(list->items[kept - 1], list->items[i]) != 0)
            list->items[kept++] = list->items[i];
    }
    list->count = kept;
}

} // namespace

/*
 * Merges the children of the item at path below base (null: the root), then
 * follows its parent link, resolved from the same base.  A path that
 * resolves to nothing adds nothing (true).  Status 22, false, for a null
 * path or a depth above 100; false (status 12) when a merge fails, along
 * the links too.
 */
bool zrPropertyTree::collectChildren(zrPropTreeItem *base, const char16_t *path,
                                     zrItemList *list, int32_t depth) {
    return gatherChildren(*this, base, path, list, depth, mergeInto);
}

/*
 * Writes the sorted names of the children of the item at path and of the
 * items along its parent links, together with those of its counterpart
 * below "default" (the path with its first component dropped; a
 * one-component path names "default" itself) and along that item's links.
 * All links are resolved from the root, as in every other lookup.  The
 * children are gathered first and sorted once, so many children cost
 * n log n.  A nameless entry ends the text (status 61), true all the same.
 * False with status 12, the buffer holding the empty text, when the list
 * cannot hold every name: a shortened list is never given as the whole.
 */
bool zrPropertyTree::enumChildren(const char16_t *path, char16_t *buffer, int32_t size) {
    zrItemList list;
    zrPropTreeItem *fallback = zrDefaultItem(root);
    bool whole =
        gatherFrom(*this, &list, findItem(&root, path, nullptr, nullptr, 0)) &&
        (!fallback || !path ||
         gatherFrom(*this, &list, findItem(fallback, zrPathAfterFirst(path), nullptr, nullptr, 0)));
    if (!whole) {
        zrItemListFree(&list);
        buffer[0] = 0;
        return zrFail(ZR_STATUS_NO_MEMORY);
    }
    sortUnique(&list);

    TextList text(buffer, size);
    for (int32_t i = 0; i < list.count; ++i) {
        if (!list.items[i]->name) {
            zrSetStatus(ZR_STATUS_NO_VALUE);
            break;
        }
        text.add(list.items[i]->name);
    }
    text.finish();
    zrItemListFree(&list);
    return true;
}
