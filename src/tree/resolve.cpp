// resolve.cpp - path resolution: findItem with parent-link retries,
// findItemOrDefault with the "default" fallback, and createPath.
#include <cstdint>

#include "base/status.h"
#include "tree/path.h"
#include "tree/tree.h"

namespace {

// Parent links may form cycles (an item linking to itself, to one of its
// descendants, or two items linking each other), and every retry restarts
// at depth 0, so the depth does not bound a chain of retries.  One
// top-level lookup therefore has a budget: the retries and the levels open
// at once bound the stack, the retries made in all bound the time when
// retries fan out.  Acyclic trees stay far below these; a lookup that
// exceeds one fails as a miss (status 2).
constexpr int32_t kMaxNestedRetries = 100;
constexpr int32_t kMaxOpenLevels = 2048;
constexpr int32_t kMaxRetries = 4096;

// The budget of one top-level findItem call.
struct Lookup {
    zrPropTreeItem &root;
    int32_t nested = 0;     // retries open
    int32_t openLevels = 0; // descents open, across retries
    int32_t retries = 0;    // retries made
    bool exhausted = false; // a bound was hit: everything fails from here
};

// Marks the budget spent; the lookup then fails as a miss.
zrPropTreeItem *exhaust(Lookup &lookup) {
    lookup.exhausted = true;
    zrSetStatus(ZR_STATUS_NOT_FOUND);
    return nullptr;
}

zrPropTreeItem *descend(Lookup &lookup, zrPropTreeItem *start, const char16_t *path,
                        zrPropTreeItem **container, bool *direct, int32_t depth);

// Appends text to the retry path, as far as it fits.
void appendUnits(char16_t *buffer, size_t &at, const char16_t *text, size_t length) {
    for (size_t i = 0; i < length && text[i] && at < kMaxComponentUnits; ++i)
        buffer[at++] = text[i];
}

// Writes link "/" component, and "/" rest when the rest is not empty, cut
// to kMaxComponentUnits units and terminated.
void joinRetryPath(char16_t *buffer, const char16_t *link, zrPathComponent component,
                   const char16_t *rest) {
    size_t at = 0;
    appendUnits(buffer, at, link, SIZE_MAX);
    appendUnits(buffer, at, u"/", 1);
    appendUnits(buffer, at, component.text, component.length);
    if (*rest) {
        appendUnits(buffer, at, u"/", 1);
        appendUnits(buffer, at, rest, SIZE_MAX);
    }
    buffer[at] = 0;
}

/*
 * The component is missing below start (or the rest did not resolve below
 * it): looks up "link/component/rest" from the root instead.  On success the
 * container is start's, or the deeper one found, and direct is cleared.
 * Kept out of line so that only retrying levels carry the path buffer.
 * Returns null with status 2 when there is no link, the retry fails or the
 * lookup's retry budget is spent.
 */
[[gnu::noinline]] zrPropTreeItem *retryThroughLink(Lookup &lookup, zrPropTreeItem *start,
                                                   zrPathComponent component,
                                                   const char16_t *rest,
                                                   zrPropTreeItem **container, bool *direct) {
    if (!start->parent || lookup.exhausted) {
        zrSetStatus(ZR_STATUS_NOT_FOUND);
        return nullptr;
    }
    if (lookup.nested == kMaxNestedRetries || lookup.retries == kMaxRetries)
        return exhaust(lookup);
    char16_t retryPath[kMaxComponentUnits + 1];
    joinRetryPath(retryPath, start->parent, component, rest);
    ++lookup.nested;
    ++lookup.retries;
    zrPropTreeItem *holder = start;
    zrPropTreeItem *found = descend(lookup, &lookup.root, retryPath, &holder, direct, 0);
    --lookup.nested;
    if (!found) {
        zrSetStatus(ZR_STATUS_NOT_FOUND);
        return nullptr;
    }
    if (container)
        *container = holder;
    if (direct)
        *direct = false;
    return found;
}

/*
 * One level of findItem: the item named by path below start.  Own children
 * win; the parent link of start is tried when the component is missing or
 * the rest does not resolve below it.  Returns null with status 22 (depth
 * above kMaxLookupDepth, null path) or 2 (nothing found).
 */
zrPropTreeItem *descend(Lookup &lookup, zrPropTreeItem *start, const char16_t *path,
                        zrPropTreeItem **container, bool *direct, int32_t depth) {
    if (depth > kMaxLookupDepth || !path) {
        zrSetStatus(ZR_STATUS_INVALID);
        return nullptr;
    }
    path = zrSkipSeparators(path);
    if (!*path)
        return start;
    zrPathComponent component;
    const char16_t *rest = zrTakeComponent(path, &component);
    if (zrPropTreeItem *child = zrFindChild(start, component)) {
        if (lookup.openLevels == kMaxOpenLevels)
            return exhaust(lookup);
        zrPropTreeItem *holder = start;
        ++lookup.openLevels;
        zrPropTreeItem *found = descend(lookup, child, rest, &holder, direct, depth + 1);
        --lookup.openLevels;
        if (found) {
            if (container)
                *container = holder;
            return found;
        }
    }
    return retryThroughLink(lookup, start, component, rest, container, direct);
}

} // namespace

zrPropTreeItem *zrPropertyTree::findItem(zrPropTreeItem *start, const char16_t *path,
                                         zrPropTreeItem **container, bool *direct,
                                         int32_t depth) {
    Lookup lookup{root};
    return descend(lookup, start ? start : &root, path, container, direct, depth);
}

/*
 * findItem from the root; when that fails and the path has at least two
 * inner separator units, the path without its first component below the
 * "default" item.  Null with status 2 when neither resolves.
 */
zrPropTreeItem *zrPropertyTree::findItemOrDefault(const char16_t *path) {
    if (zrPropTreeItem *found = findItem(&root, path, nullptr, nullptr, 0))
        return found;
    if (!path || zrInnerSeparatorCount(path) < 2)
        return nullptr;
    zrPropTreeItem *fallback = zrDefaultItem(root);
    zrPropTreeItem *found =
        fallback ? findItem(fallback, zrPathAfterFirst(path), nullptr, nullptr, 0) : nullptr;
    if (!found)
        zrSetStatus(ZR_STATUS_NOT_FOUND);
    return found;
}

namespace {

// A new child of item named as the component, or null with status 12
// (nothing changed).
zrPropTreeItem *appendNamedChild(zrPropTreeItem *item, zrPathComponent component) {
    char16_t name[kMaxComponentUnits + 1];
    for (size_t i = 0; i < component.length; ++i)
        name[i] = component.text[i];
    name[component.length] = 0;
    zrPropTreeItem *child = new (std::nothrow) zrPropTreeItem;
    if (!child || !child->storeName(name) || !item->appendChild(child)) {
        delete child;
        zrSetStatus(ZR_STATUS_NO_MEMORY);
        return nullptr;
    }
    return child;
}

} // namespace

/*
 * Walks path below start (null: the root), creating each missing item.  No
 * parent links, no defaults, no depth limit.  Returns the last item, or null
 * with status 22 (null path) or 12 (the items made so far stay).
 */
zrPropTreeItem *zrPropertyTree::createPath(zrPropTreeItem *start, const char16_t *path) {
    if (!path) {
        zrSetStatus(ZR_STATUS_INVALID);
        return nullptr;
    }
    zrPropTreeItem *item = start ? start : &root;
    for (path = zrSkipSeparators(path); *path;) {
        zrPathComponent component;
        path = zrTakeComponent(path, &component);
        zrPropTreeItem *child = zrFindChild(item, component);
        item = child ? child : appendNamedChild(item, component);
        if (!item)
            return nullptr;
    }
    return item;
}
