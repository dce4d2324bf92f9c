// tree.h - zrPropertyTree: the root item "zrproperty" and the operations
// that resolve paths, read and change values and links, and list children.
//
// Paths are UTF-16 texts of components separated by '/' or '\'.  Failures
// set the status (errno) and return false or null.  The tree has no lock of
// its own: callers hold the owning object's lock.
#ifndef ZR_TREE_TREE_H
#define ZR_TREE_TREE_H

#include <cstdint>

#include "base/arena.h"
#include "tree/item.h"

class zrXmlWriter;
class zrXmlReader;

// The working list of enumChildren: items with pairwise different names,
// kept in name-key order.  Owned by one call; release with zrItemListFree.
struct zrItemList {
    zrPropTreeItem **items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
void zrItemListFree(zrItemList *list);

class zrPropertyTree {
public:
    zrPropertyTree();
    virtual ~zrPropertyTree();
    zrPropertyTree(const zrPropertyTree &) = delete;
    zrPropertyTree &operator=(const zrPropertyTree &) = delete;

    // ---- Path resolution ---------------------------------------------
    // The item named by path below start (null: the root), following
    // parent links for missing components.  container (optional) receives
    // the item holding the result; direct (optional) is cleared when a
    // parent-link retry was needed.  Callers pass depth 0.
    zrPropTreeItem *findItem(zrPropTreeItem *start, const char16_t *path,
                             zrPropTreeItem **container, bool *direct,
                             int32_t depth);
    // findItem from the root, then the same path below "default" with its
    // first component dropped.  Null with status 2 when both fail.
    zrPropTreeItem *findItemOrDefault(const char16_t *path);
    // Finds or creates every item along path below start (null: the root).
    zrPropTreeItem *createPath(zrPropTreeItem *start, const char16_t *path);

    // ---- Queries and updates (buffer not null, size >= 1) ------------
    bool getValue(const char16_t *path, char16_t *buffer, int32_t size);
    bool setValue(const char16_t *path, const char16_t *value);
    bool getParent(const char16_t *path, char16_t *buffer, int32_t size);
    bool setParent(const char16_t *path, const char16_t *link);
    int32_t testProperty(const char16_t *path, int32_t depth); // ZRPF_FOUND_*
    bool removeProperty(const char16_t *path);
    bool listChildren(const char16_t *path, char16_t *buffer, int32_t size);
    bool enumChildren(const char16_t *path, char16_t *buffer, int32_t size);

    // ---- Pieces of enumChildren --------------------------------------
    // Adds item to list unless an item of the same name is already there.
    // False (status 12, list unchanged) when the list cannot grow.
    bool mergeChild(zrItemList *list, zrPropTreeItem *item);
    // Merges the children of the item at path below base (null: the root),
    // then those along its parent links.  Status 22 and false for a null
    // path or depth above 100; false when a merge fails.
    bool collectChildren(zrPropTreeItem *base, const char16_t *path, zrItemList *list,
                         int32_t depth);

    // ---- Persistence (implemented with the XML writer and reader) ----
    // Writes the whole tree as a property file to fd (8-bit or UTF-16) and
    // commits it, unless callerCommits says that the caller will.
    bool save(int fd, bool wide, bool callerCommits = false);
    // Replaces the items by the content of the property file read from fd.
    bool load(int fd);

    // Empties the root item: its children are destroyed one by one, unless
    // the tree is as the last load left it, whose items own nothing outside
    // loadArena.
    void removeItems();

    // The blocks of loaded items; declared before root, which destroys the
    // items, so that it outlives them.  Recycled when a load empties the
    // tree.
    zrArena loadArena;
    zrPropTreeItem root; // named "zrproperty"; never a value or a link
    // Set by a completed load: every item below the root came from it,
    // with its texts and children array in loadArena, and so they stay
    // while zrPropTreeItem::heapEntries() is still loadedEntries.
    bool loadedOnly = false;
    uint64_t loadedEntries = 0;
};

#endif
