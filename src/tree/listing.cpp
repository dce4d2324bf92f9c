// listing.cpp - the child listings of zrPropertyTree: listChildren (own
// children as stored) and enumChildren (own, inherited and default
// children, merged and sorted by name key).
#include <cstring>

#include "base/status.h"
#include "base/wstr.h"
#include "tree/path.h"
#include "tree/tree.h"

namespace {

constexpr int32_t kMaxCollectDepth = 100; // parent links followed per collection
constexpr int32_t kListBlock = 32;        // the working list grows in these steps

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
        if (order == 0 && zrWEqual(nameText(list->items[at]), nameText(item)))
            return true;
    }
    if (list->count == list->capacity) {
        int32_t grown = list->capacity + kListBlock;
        zrPropTreeItem **items = zrMemReallocArray(list->items, static_cast<size_t>(grown));
        if (!items)
            return zrFail(ZR_STATUS_NO_MEMORY);
        list->items = items;
        list->capacity = grown;
    }
    std::memmove(list->items + at + 1, list->items + at,
                 static_cast<size_t>(list->count - at) * sizeof *list->items);
    list->items[at] = item;
    ++list->count;
    return true;
}

namespace {

// Merges every child of item in stored order; false at the first failure.
bool mergeChildrenOf(zrPropertyTree &tree, zrItemList *list, zrPropTreeItem *item) {
    for (int32_t i = 0; i < item->count; ++i) {
        if (!tree.mergeChild(list, item->children[i]))
            return false;
    }
    return true;
}

} // namespace

/*
 * Merges the children of the item at path below base (null: the root), then
 * follows its parent link, resolved from the same base.  A path that
 * resolves to nothing adds nothing (true).  Status 22, false, for a null
 * path or a depth above 100; false (status 12) when a merge fails.
 */
bool zrPropertyTree::collectChildren(zrPropTreeItem *base, const char16_t *path,
                                     zrItemList *list, int32_t depth) {
    if (depth > kMaxCollectDepth || !path)
        return zrFail(ZR_STATUS_INVALID);
    if (!base)
        base = &root;
    zrPropTreeItem *item = findItem(base, path, nullptr, nullptr, 0);
    if (!item)
        return true;
    if (!mergeChildrenOf(*this, list, item))
        return false;
    if (item->parent)
        collectChildren(base, item->parent, list, depth + 1);
    return true;
}

/*
 * Writes the sorted names of the children of the item at path and of the
 * items along its parent links, together with those of its counterpart
 * below "default" (the path with its first component dropped; a
 * one-component path names "default" itself) and along that item's links.
 * All links are resolved from the root, as in every other lookup.  Lack of
 * memory shortens the list; a nameless entry ends the text (status 61).
 * Always true.
 */
bool zrPropertyTree::enumChildren(const char16_t *path, char16_t *buffer, int32_t size) {
    zrItemList list;
    zrPropTreeItem *own = findItem(&root, path, nullptr, nullptr, 0);
    if (own && mergeChildrenOf(*this, &list, own) && own->parent)
        collectChildren(&root, own->parent, &list, 1);
    zrPropTreeItem *fallback = zrDefaultItem(root);
    zrPropTreeItem *counterpart =
        fallback && path ? findItem(fallback, zrPathAfterFirst(path), nullptr, nullptr, 0)
                         : nullptr;
    if (counterpart && mergeChildrenOf(*this, &list, counterpart) && counterpart->parent)
        collectChildren(&root, counterpart->parent, &list, 1);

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
