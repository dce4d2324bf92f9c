// path.cpp - property path scanning and component matching.
#include "tree/path.h"

#include "base/wstr.h"

bool zrIsPathSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

const char16_t *zrSkipSeparators(const char16_t *path) {
    while (zrIsPathSeparator(*path))
        ++path;
    return path;
}

const char16_t *zrTakeComponent(const char16_t *path, zrPathComponent *component) {
    size_t length = 0;
    while (length < kMaxComponentUnits && path[length] && !zrIsPathSeparator(path[length]))
        ++length;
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
        trailing = zrIsPathSeparator(*path) ? trailing + 1 : 0;
        total += zrIsPathSeparator(*path);
    }
    return total - trailing;
}

namespace {

bool nameMatches(const char16_t *name, zrPathComponent component) {
    for (size_t i = 0; i < component.length; ++i) {
        if (name[i] != component.text[i])
            return false; // also stops at a shorter name's terminator
    }
    return name[component.length] == 0;
}

} // namespace

zrPropTreeItem *zrFindChild(const zrPropTreeItem *item, zrPathComponent component) {
    for (int32_t i = 0; i < item->count; ++i) {
        zrPropTreeItem *child = item->children[i];
        if (child->name && nameMatches(child->name, component))
            return child;
    }
    return nullptr;
}

zrPropTreeItem *zrDefaultItem(const zrPropTreeItem &root) {
    for (int32_t i = 0; i < root.count; ++i) {
        if (zrWEqual(root.children[i]->name, u"default"))
            return root.children[i];
    }
    return nullptr;
}
