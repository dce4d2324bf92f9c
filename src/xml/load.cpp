// load.cpp - zrPropertyTree::load: reads a property file through a
// zrXmlReader and builds its elements into the tree.
#include <cstring>

#include "base/status.h"
#include "base/wstr.h"
#include "platform/fdio.h"
#include "platform/mbconv.h"
#include "tree/tree.h"
#include "xml/reader.h"
#include "xml/syntax.h"

namespace {

constexpr size_t kStackBlock = 32; // first size of a load's stacks
// Levels of items below the root that a load takes: deeper content is
// refused, which also bounds the indentation of the tree's next save.
constexpr size_t kMaxLevels = 4096;

/*
 * Splits the current tag into the reader's tagRuns.  A tag that does not
 * split (an "=" without a value) is taken as one without name and
 * attributes, but running out of memory must not pass for that: it would
 * load a tree that silently lacks names and values.  False (status 12) in
 * that case only.
 */
bool splitTolerant(zrXmlReader &reader, bool *split) {
    *split = reader.splitTag();
    return *split || zrStatus() != ZR_STATUS_NO_MEMORY;
}

// Sets *isRoot when the current tag splits and is named "zrproperty"; false
// (status 12) when splitting ran out of memory.
bool checkRootTag(zrXmlReader &reader, bool *isRoot) {
    bool split;
    if (!splitTolerant(reader, &split))
        return false;
    *isRoot = split && reader.tagRuns.named && reader.runIs(reader.tagRuns.name, kZrXmlRootName);
    return true;
}

// The texts an item takes from its tag, in the order of kItemFields: null
// where the item gets none.
enum { kNameText, kValueText, kParentText, kItemTexts };
using ItemTexts = const zrXmlRun *[kItemTexts];
constexpr char16_t *zrPropTreeItem::*kItemFields[kItemTexts] = {
    &zrPropTreeItem::name, &zrPropTreeItem::value, &zrPropTreeItem::parent};

// The two attributes an item takes, and the text each one gives.
struct AttributeRule {
    const char *name;
    int text;
};
constexpr AttributeRule kAttributes[] = {{kZrXmlValueName, kValueText}, {kZrXmlParentName, kParentText}};

/*
 * Picks the item's texts from the split tag: its name, and the value of
 * each "value" and "parent" attribute (a later one replaces an earlier one;
 * one without a value leaves none).  False with status 22 for any other
 * attribute.
 */
bool pickTexts(const zrXmlReader &reader, ItemTexts texts) {
    const zrXmlTagRuns &tag = reader.tagRuns;
    texts[kNameText] = tag.named ? &tag.name : nullptr;
    for (int32_t i = 0; i < tag.count; ++i) {
        const zrXmlAttributeRuns &attribute = tag.attributes[i];
        const AttributeRule *rule = nullptr;
        for (const AttributeRule &candidate : kAttributes) {
            if (reader.runIs(attribute.name, candidate.name)) {
                rule = &candidate; // the names differ: no other matches
                break;
            }
        }
        if (!rule)
            return zrFail(ZR_STATUS_INVALID);
        texts[rule->text] = attribute.hasValue ? &attribute.value : nullptr;
    }
    return true;
}

/*
 * Makes the item of texts with the texts in its own block, each given the
 * room its stored text needs (treeTextRoom): one allocation per item.
 * Null (status 12) when memory runs out.
 */
zrPropTreeItem *makeItem(zrXmlReader &reader, const ItemTexts texts, zrArena *arena) {
    size_t rooms[kItemTexts] = {}, room = 0;
    for (int i = 0; i < kItemTexts; ++i)
        room += rooms[i] = texts[i] ? reader.treeTextRoom(*texts[i]) : 0;
    zrPropTreeItem *item = zrPropTreeItem::createWithRoom(room, arena);
    if (!item)
        return nullptr;
    char16_t *at = item->room();
    for (int i = 0; i < kItemTexts; ++i) {
        if (!texts[i])
            continue;
        if (!reader.writeTreeText(*texts[i], at)) {
            delete item;
            return nullptr;
        }
        item->*kItemFields[i] = at;
        at += rooms[i];
    }
    return item;
}

/*
 * Makes an item from the current start or empty-element tag.  A tag that
 * fails to split gives an item without a name, value or parent link.
 * Returns the item, or null with status 12 for a failed allocation, 22 for
 * an attribute it does not take.
 */
zrPropTreeItem *tagItem(zrXmlReader &reader, zrArena &arena) {
    ItemTexts texts = {};
    bool split = false;
    if (!splitTolerant(reader, &split) || (split && !pickTexts(reader, texts)))
        return nullptr;
    return makeItem(reader, texts, &arena);
}

// tagItem appended to parent; null (status 12) also when it cannot be.
zrPropTreeItem *addItem(zrXmlReader &reader, zrArena &arena, zrPropTreeItem *parent) {
    zrPropTreeItem *item = tagItem(reader, arena);
    if (item && !parent->appendChild(item)) {
        delete item;
        return nullptr;
    }
    return item;
}

// An array that doubles when full, freed with it.
template <typename T>
struct LoadStack {
    T *items = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    LoadStack() = default;
    ~LoadStack() { zrMemFree(items); }
    LoadStack(const LoadStack &) = delete;
    LoadStack &operator=(const LoadStack &) = delete;

    // False (status 12) when it cannot grow.
    bool push(const T &item) {
        if (count == capacity) {
            size_t grown = capacity ? capacity * 2 : kStackBlock;
            T *slots = zrMemReallocArray(items, grown);
            if (!slots)
                return zrFail(ZR_STATUS_NO_MEMORY);
            items = slots;
            capacity = grown;
        }
        items[count++] = item;
        return true;
    }
};

// An element whose end tag is still to come, and where its children begin
// among the gathered ones.
struct OpenElement {
    zrPropTreeItem *item;
    size_t first;
};

/*
 * The elements a load has open and the children read for them: each item
 * gets its children array only once its element ends, at their exact
 * number in the arena (settleChildren), so that an element costs no heap
 * array grown child by child, copied and freed.  The children of the open
 * elements stand in one array, innermost last.
 */
class OpenTree {
public:
    OpenTree(zrArena &arena, zrPropTreeItem *parent) : arena_(arena), current_{parent, 0} {}
    ~OpenTree() { keepGathered(); }
    OpenTree(const OpenTree &) = delete;
    OpenTree &operator=(const OpenTree &) = delete;

    size_t depth() const { return enclosing_.count; }

    // Adds item as the next child of the innermost open element.  False
    // (status 12, the item still the caller's) when the array cannot grow.
    bool add(zrPropTreeItem *item) { return gathered_.push(item); }

    // The item just added becomes the innermost open element; false
    // (status 12) when the stack cannot grow.
    bool enter(zrPropTreeItem *item) {
        if (!enclosing_.push(current_))
            return false;
        current_ = {item, gathered_.count};
        return true;
    }

    // The innermost open element ends: its children are settled.  Sets
    // *outermost when it was the first.  False (status 12) when the arena
    // has no room for them.
    bool close(bool *outermost) {
        if (!settle(current_))
            return false;
        *outermost = enclosing_.count == 0;
        if (!*outermost)
            current_ = enclosing_.items[--enclosing_.count];
        return true;
    }

private:
    bool settle(const OpenElement &element) {
        auto added = static_cast<int32_t>(gathered_.count - element.first);
        if (!element.item->settleChildren(arena_, gathered_.items + element.first, added))
            return false;
        gathered_.count = element.first;
        return true;
    }

    // A load that stopped early keeps the items read so far: the elements
    // still open settle what they gathered, innermost first (so that each
    // lands in its element before that one does in its own), the status of
    // the failure kept.  Items that still find no room stay in the arena,
    // outside the tree.
    void keepGathered() {
        int status = zrStatus();
        for (;;) {
            if (gathered_.count > current_.first)
                settle(current_);
            if (enclosing_.count == 0)
                break;
            current_ = enclosing_.items[--enclosing_.count];
        }
        zrSetStatus(status);
    }

    zrArena &arena_;
    OpenElement current_;
    LoadStack<OpenElement> enclosing_;
    LoadStack<zrPropTreeItem *> gathered_;
};

// What the reader is told of the tags the load reads, while this lives
// (see zrXmlReader::tagUse); the use before is restored after.
class TagUseScope {
public:
    TagUseScope(zrXmlReader &reader, zrXmlReader::TagUse use) : reader_(reader), before_(reader.tagUse) {
        reader_.tagUse = use;
    }
    ~TagUseScope() { reader_.tagUse = before_; }
    TagUseScope(const TagUseScope &) = delete;
    TagUseScope &operator=(const TagUseScope &) = delete;

private:
    zrXmlReader &reader_;
    zrXmlReader::TagUse before_;
};

/*
 * Reads the content of parent's element (parent at `level` below the root)
 * up to the end tag that closes it, adding an item for every start and
 * empty-element tag at any depth; an end tag closes the innermost open
 * element whatever its name.  Nesting is kept on the heap (OpenTree), so
 * the depth of the file costs no call stack.  Character data, comments and
 * instructions are passed over.  Returns true at the closing end tag; false
 * with status 22 when the input ends first or an item would stand deeper
 * than kMaxLevels, 12 when a token is lost or the children of an element
 * cannot be gathered or settled for want of memory, or with the status of a
 * failed item.  Items added before a failure stay in the tree.
 */
bool readChildren(zrXmlReader &reader, zrArena &arena, zrPropTreeItem *parent, size_t level) {
    TagUseScope inside(reader, zrXmlReader::InsideRoot);
    OpenTree open(arena, parent);
    for (int32_t t = reader.nextToken(); t != TokenEnd; t = reader.nextToken()) {
        if (t == TokenNoMemory)
            return zrFail(ZR_STATUS_NO_MEMORY); // a lost tag would misplace items
        if (t == TokenEndTag) {
            bool outermost = false;
            if (!open.close(&outermost))
                return false;
            if (outermost)
                return true;
        } else if (t == TokenStartTag || t == TokenEmptyTag) {
            if (level + open.depth() >= kMaxLevels) // the new item's level is one more
                return zrFail(ZR_STATUS_INVALID);
            zrPropTreeItem *item = tagItem(reader, arena);
            if (!item)
                return false;
            if (!open.add(item)) {
                delete item;
                return false;
            }
            if (reader.tokenType == TokenStartTag && !open.enter(item))
                return false;
        }
    }
    return zrFail(ZR_STATUS_INVALID);
}

// Adds the item of the current tag to the root and, for a start tag, reads
// its content.  Returns the item or null (status as readChildren leaves it).
zrPropTreeItem *readItem(zrXmlReader &reader, zrArena &arena, zrPropTreeItem *root) {
    zrPropTreeItem *item = addItem(reader, arena, root);
    if (!item)
        return nullptr;
    if (reader.tokenType == TokenStartTag && !readChildren(reader, arena, item, 1))
        return nullptr;
    return item;
}

/*
 * Binds the reader to fd (not owned) with its read buffer (kFileChunk
 * bytes for a regular file, kReadChunk otherwise), and picks the
 * form from the first two bytes: FF FE selects UTF-16 and is consumed,
 * anything else is read again from offset 0 as 8-bit text.  False with
 * status 12 when the buffer cannot be had, without a status of its own when
 * fewer than two bytes can be read, with the seek's status when the seek
 * back fails.
 */
bool bindReader(zrXmlReader &reader, int fd) {
    reader.close();
    reader.ownsFd = false;
    reader.fd = fd;
    reader.bufferSize = zrOsIsRegularFile(fd) ? zrXmlReader::kFileChunk : zrXmlReader::kReadChunk;
    if (!reader.allocateBuffer())
        return false;
    unsigned char mark[2];
    if (zrOsRead(fd, mark, sizeof mark) != static_cast<long>(sizeof mark))
        return false;
    reader.wide = mark[0] == 0xFF && mark[1] == 0xFE;
    reader.latin1 = zrOsLocaleIsLatin1();
    return reader.wide || zrOsSeekStart(fd, 0);
}

// Empties the root item, gives the blocks of the items back to the arena
// (its chunks kept for the items to come) and names the root "zrproperty";
// false (status 12) when the name cannot be stored.
bool resetRoot(zrPropertyTree &tree) {
    zrPropTreeItem &root = tree.root;
    tree.removeItems();
    tree.loadArena.recycle();
    if (!root.storeName(u"zrproperty"))
        return false;
    root.storeValue(nullptr);
    root.storeParent(nullptr);
    return true;
}

/*
 * Looks for the root element and reads its content into root.  Before it,
 * a start tag of another name is loaded with its content as an item of the
 * root; other tokens are passed over.  An empty-element or end tag named
 * "zrproperty" there means a tree without items.  False with status 22 when
 * the input ends first, 12 when memory runs out, or with the status of a
 * failed item.
 */
bool readDocument(zrXmlReader &reader, zrArena &arena, zrPropTreeItem *root) {
    TagUseScope beforeRoot(reader, zrXmlReader::BeforeRoot);
    for (int32_t t = reader.nextToken(); t != TokenEnd; t = reader.nextToken()) {
        if (t == TokenNoMemory)
            return zrFail(ZR_STATUS_NO_MEMORY); // a lost tag would misplace items
        if (t != TokenStartTag && t != TokenEmptyTag && t != TokenEndTag)
            continue;
        bool isRoot = false;
        if (!checkRootTag(reader, &isRoot))
            return false;
        if (isRoot)
            return t != TokenStartTag || readChildren(reader, arena, root, 0);
        if (t == TokenStartTag && !readItem(reader, arena, root))
            return false;
    }
    return zrFail(ZR_STATUS_INVALID);
}

} // namespace

/*
 * Replaces the tree's items by the content of the property file read from
 * fd, which stays open wherever reading stopped.  Returns true once the
 * root element is closed (or stands as an empty or end tag before any root
 * start tag).  On failure the status says why (see bindReader, resetRoot,
 * readDocument); once the root was reset it keeps the items read so far.
 */
bool zrPropertyTree::load(int fd) {
    if (fd == -1)
        return zrFail(ZR_STATUS_INVALID);
    zrXmlReader reader;
    bool loaded = bindReader(reader, fd) && resetRoot(*this) &&
                  readDocument(reader, loadArena, &root);
    loadArena.releaseSpare(); // the chunks the new items did not need
    // Each item's array was settled at its end tag: a whole load leaves
    // nothing on the heap below the root.
    loadedOnly = loaded;
    loadedEntries = zrPropTreeItem::heapEntries();
    return loaded;
}
