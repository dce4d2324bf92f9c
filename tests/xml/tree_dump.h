// tree_dump.h - a one-line text of a tree's items, for comparing loaded
// trees with expected ones.
#ifndef ZR_TESTS_XML_TREE_DUMP_H
#define ZR_TESTS_XML_TREE_DUMP_H

#include <cstdio>
#include <string>

#include "tree/tree.h"

// Printable ASCII as is, every other unit as \uHHHH.
inline std::string dumpText(const char16_t *text) {
    std::string shown;
    for (; *text; ++text) {
        if (*text >= 0x20 && *text < 0x7F && *text != '\\') {
            shown += static_cast<char>(*text);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(*text));
            shown += hex;
        }
    }
    return shown;
}

// The children of item in order, separated by spaces, each as its name
// ("?" for none), ="value" and @"parent" when set, and (children) when it
// has any.  Recursive: for trees of modest depth only.
inline std::string dumpItems(const zrPropTreeItem &item) {
    std::string dump;
    for (int32_t i = 0; i < item.count; ++i) {
        const zrPropTreeItem &child = *item.children[i];
        if (i)
            dump += ' ';
        dump += child.name ? dumpText(child.name) : "?";
        if (child.value)
            dump += "=\"" + dumpText(child.value) + "\"";
        if (child.parent)
            dump += "@\"" + dumpText(child.parent) + "\"";
        if (child.count)
            dump += "(" + dumpItems(child) + ")";
    }
    return dump;
}

inline std::string dumpTree(const zrPropertyTree &tree) { return dumpItems(tree.root); }

#endif
