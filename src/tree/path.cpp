// path.cpp - property path scanning and component matching.
#include "tree/path.h"

#include "tree/childindex.h"

// Splits paths in place and finds children by component. Each scan skips leading separators first,
// so zrTakeComponent starts on a name unit and leaves the next call on another one or on the
// terminator. Components point into the caller's path, which must outlive them.
const char16_t *zrSkipSeparators(const char16_t *path) {
    while (zrIsPathSeparator(*path))
        ++path;
    return path;
}

const char16_t *zrTakeComponent(const char16_t *path, zrPathComponent *component) {
    // A run of 300 units yields 256, then 44, with no separator between.
    size_t length = zrComponentLength(path, kMaxComponentUnits);
    component->text = path;
    component->length = length;
    return zrSkipSeparators(path + length);
}

const char16_t *zrPathAfterFirst(const char16_t *path) {
    path = zrSkipSeparators(path);
    if (!*path)
        return path;
    zrPathComponent first;
    return zrTakeComponent(path, &first);
}

size_t zrInnerSeparatorCount(const char16_t *path) {
    size_t total = 0, trailing = 0;
    for (path = zrSkipSeparators(path); *path; ++path) {
        // A name unit resets trailing, so "a//b/" gives 3 - 1 = 2.
        trailing = zrIsPathSeparator(*path) ? trailing + 1 : 0;
        total += zrIsPathSeparator(*path);
    }
    return total - trailing;
}

bool zrBeyondLookupDepth(const char16_t *path) {
    int32_t components = 0;
    // Stops at component 101, leaving the rest unread.
    for (path = zrSkipSeparators(path); *path && components <= kMaxLookupDepth; ++components) {
        zrPathComponent component;
        path = zrTakeComponent(path, &component);
    }
    return components > kMaxLookupDepth;
}

// Only the children whose tag matches are visited: the tags lie together,
// the children each in a block of their own.
zrPropTreeItem *zrFindChild(const zrPropTreeItem *item, zrPathComponent component) {
    uint16_t tag = zrNameTag(component.text, component.length);
    if (zrChildIndexed(item))
        return zrChildIndexFind(item, component.text, component.length, tag);
    const uint16_t *tags = zrChildTags(item);
    size_t count = static_cast<size_t>(item->count);
    for (size_t from = 0;; ++from) {
        // A miss advances from to count; after a rejected last child, ++from has already put it
        // there.
        from += zrFindTag(tags + from, count - from, tag);
        if (from == count)
            return nullptr;
        zrPropTreeItem *child = item->children[from];
        // An equal tag is not proof, so the name decides.
        if (child->name && zrNameMatches(child->name, component.text, component.length))
            return child;
    }
}

zrPropTreeItem *zrDefaultItem(const zrPropTreeItem &root) {
    static const char16_t kDefault[] = u"default";
    // Drops the terminator: 8 - 1 = 7 units.
    return zrFindChild(&root, zrPathComponent{kDefault, sizeof kDefault / sizeof *kDefault - 1});
}
