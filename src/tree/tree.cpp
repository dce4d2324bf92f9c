// tree.cpp - zrPropertyTree: the root item and the operations that read and
// change values and parent links, classify and remove properties.
#include "tree/tree.h"

#include "base/status.h"
#include "base/wstr.h"
#include "tree/path.h"

namespace {

constexpr int32_t kMaxLinkSteps = 100; // parent links followed for a value

} // namespace

// A failed name allocation leaves the root nameless (status 12); the tree
// is usable all the same.
zrPropertyTree::zrPropertyTree() { root.storeName(u"zrproperty"); }

// The root member destroys the items left.
zrPropertyTree::~zrPropertyTree() { removeItems(); }

void zrPropertyTree::removeItems() {
    if (loadedOnly && zrPropTreeItem::heapEntries() == loadedEntries)
        root.abandonChildren();
    else
        root.removeAllChildren();
    loadedOnly = false;
}

/*
 * Copies the value of the item at path, found directly or through
 * "default", or inherited along its parent links (at most 100 steps).
 * Status 2 not found, 22 the root, 61 no value (a link missing, naming
 * nothing or the root), 12 more than 100 steps.
 */
bool zrPropertyTree::getValue(const char16_t *path, char16_t *buffer, int32_t size) {
    zrPropTreeItem *item = findItemOrDefault(path);
    if (!item)
        return zrFail(ZR_STATUS_NOT_FOUND);
    if (item == &root)
        return zrFail(ZR_STATUS_INVALID);
    for (int32_t steps = 0; !item->value; ++steps) {
        if (steps == kMaxLinkSteps)
            return zrFail(ZR_STATUS_NO_MEMORY);
        if (!item->parent)
            return zrFail(ZR_STATUS_NO_VALUE);
        item = findItemOrDefault(item->parent);
        if (!item || item == &root)
            return zrFail(ZR_STATUS_NO_VALUE);
    }
    if (!item->copyValue(buffer, size)) {
        buffer[0] = 0;
        return zrFail(ZR_STATUS_NO_VALUE);
    }
    return true;
}

namespace {

// The item at path, created as needed, unless it is the root or lies
// deeper than a lookup reaches (it could be neither read nor removed).
// Null with createPath's status, or 22 for the root or a path too deep,
// which create nothing.
zrPropTreeItem *createNonRoot(zrPropertyTree &tree, const char16_t *path) {
    if (path && zrBeyondLookupDepth(path)) {
        zrSetStatus(ZR_STATUS_INVALID);
        return nullptr;
    }
    zrPropTreeItem *item = tree.createPath(&tree.root, path);
    if (item == &tree.root) {
        zrSetStatus(ZR_STATUS_INVALID);
        return nullptr;
    }
    return item;
}

} // namespace

// Stores a copy of value (null: removes it) at path, creating the items.
bool zrPropertyTree::setValue(const char16_t *path, const char16_t *value) {
    zrPropTreeItem *item = createNonRoot(*this, path);
    return item && item->storeValue(value);
}

// Stores the link text unchanged (null: removes it) at path.
bool zrPropertyTree::setParent(const char16_t *path, const char16_t *link) {
    zrPropTreeItem *item = createNonRoot(*this, path);
    return item && item->storeParent(link);
}

/*
 * Copies the parent link text of the item at path (no inheritance).
 * Status 2 not found, 22 the root, 61 no link (the buffer then empty).
 */
bool zrPropertyTree::getParent(const char16_t *path, char16_t *buffer, int32_t size) {
    zrPropTreeItem *item = findItemOrDefault(path);
    if (!item)
        return zrFail(ZR_STATUS_NOT_FOUND);
    if (item == &root)
        return zrFail(ZR_STATUS_INVALID);
    if (!item->parent) {
        buffer[0] = 0;
        return zrFail(ZR_STATUS_NO_VALUE);
    }
    zrWCopyTruncated(buffer, static_cast<size_t>(size), item->parent);
    return true;
}

namespace {

constexpr int32_t kFollowLink = -1; // classifyStep: the value is along a link

/*
 * One step of testProperty: the ZRPF_FOUND_* code of path as found (the
 * item found directly or by a retry, else its counterpart below "default";
 * a one-component path names "default" itself), or kFollowLink when the
 * item has no value but a parent link, which *link then names, with
 * *belowDefault telling whether the item was the counterpart.
 */
int32_t classifyStep(zrPropertyTree &tree, const char16_t *path, const char16_t **link,
                     bool *belowDefault) {
    bool direct = true;
    zrPropTreeItem *item = tree.findItem(&tree.root, path, nullptr, &direct, 0);
    *belowDefault = !item;
    if (!item) {
        zrPropTreeItem *fallback = zrDefaultItem(tree.root);
        item = fallback && path ? tree.findItem(fallback, zrPathAfterFirst(path), nullptr, &direct, 0)
                                : nullptr;
        if (!item)
            return ZRPF_FOUND_NONE;
    }
    if (item == &tree.root || (!item->value && !item->parent))
        return ZRPF_FOUND_EMPTY;
    if (item->value)
        return *belowDefault ? ZRPF_FOUND_DEFAULT
                             : direct ? ZRPF_FOUND_OWN : ZRPF_FOUND_INHERITED;
    *link = item->parent;
    return kFollowLink;
}

} // namespace

/*
 * Classifies path as ZRPF_FOUND_*, following the parent links of value-less
 * items, each tested as a path of its own, until a step gives a code; none
 * when a link is to be followed at a depth above 100.  A value reached
 * through links is inherited, and one reached through a "default"
 * counterpart anywhere along them a default.  A loop, so that the stack
 * stays small however long the chain.  Never fails.
 */
int32_t zrPropertyTree::testProperty(const char16_t *path, int32_t depth) {
    bool followed = false, belowDefault = false;
    for (;; ++depth) {
        const char16_t *link = nullptr;
        bool stepBelowDefault = false;
        int32_t code = classifyStep(*this, path, &link, &stepBelowDefault);
        if (code == kFollowLink && depth > kMaxLinkSteps)
            code = ZRPF_FOUND_NONE;
        if (code != kFollowLink) {
            bool value = code == ZRPF_FOUND_OWN || code == ZRPF_FOUND_INHERITED;
            if (belowDefault && value)
                return ZRPF_FOUND_DEFAULT;
            return followed && code == ZRPF_FOUND_OWN ? ZRPF_FOUND_INHERITED : code;
        }
        followed = true;
        belowDefault = belowDefault || stepBelowDefault;
        path = link;
    }
}

/*
 * Removes the item at path with its subtree; for the root, every top-level
 * item.  Status 2 when the path does not resolve or only through a parent
 * link (inherited items are never removed through the heir).
 */
bool zrPropertyTree::removeProperty(const char16_t *path) {
    bool direct = true;
    zrPropTreeItem *container = nullptr;
    zrPropTreeItem *item = findItem(&root, path, &container, &direct, 0);
    if (!item || !direct)
        return zrFail(ZR_STATUS_NOT_FOUND);
    if (item == &root) {
        removeItems();
        return true;
    }
    for (int32_t i = 0; container && i < container->count; ++i) {
        if (container->children[i] == item)
            return container->removeChild(i);
    }
    return zrFail(ZR_STATUS_INVALID);
}
