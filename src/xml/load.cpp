// load.cpp - zrPropertyTree::load: reads a property file through a
// zrXmlReader and builds its elements into the tree.
#include <cstring>

#include "base/status.h"
#include "base/wstr.h"
#include "platform/fdio.h"
#include "platform/mbconv.h"
#include "tree/tree.h"
#include "xml/reader.h"

namespace {

constexpr char kRootName[] = "zrproperty";
constexpr size_t kStackBlock = 32; // first size of the open-element stack

// True when the name given in 8-bit or wide form (the wide one when set) is
// exactly the ASCII text, case and length included.
bool nameIs(const char *narrow, const char16_t *wide, const char *ascii) {
    if (!wide)
        return narrow && std::strcmp(narrow, ascii) == 0;
    size_t i = 0;
    for (; ascii[i]; ++i)
        if (wide[i] != static_cast<unsigned char>(ascii[i]))
            return false;
    return wide[i] == 0;
}

/*
 * Parses the current tag into *parsed.  A tag that does not parse (an "="
 * without a value) is taken as one without name and attributes, but running
 * out of memory must not pass for that: it would load a tree that silently
 * lacks names and values.  False (status 12) in that case only.
 */
bool parseTolerant(zrXmlReader &reader, bool *parsed) {
    *parsed = reader.parseTag();
    return *parsed || zrStatus() != ZR_STATUS_NO_MEMORY;
}

// Sets *isRoot when the current tag parses and is named "zrproperty"; false
// (status 12) when parsing ran out of memory.
bool checkRootTag(zrXmlReader &reader, bool *isRoot) {
    bool parsed;
    if (!parseTolerant(reader, &parsed))
        return false;
    *isRoot = parsed && nameIs(reader.tagName_A, reader.tagName, kRootName);
    return true;
}

// Widens 8-bit text of the current tag into *field: through the locale for
// an 8-bit file; in a UTF-16 file every byte already is the file's unit,
// which a locale (UTF-8, say) must not reinterpret.  A "C" locale, looked
// up once per load, widens byte by byte too.  False (status 12) when the
// allocation fails.
bool widenTagText(const zrXmlReader &reader, const char *text, char16_t **field) {
    return reader.wide || reader.latin1 ? widenBytes(text, field) : widenText(text, field);
}

// The two attributes an item takes, and the field each one fills.
struct AttributeRule {
    const char *name;
    char16_t *zrPropTreeItem::*field;
};
constexpr AttributeRule kAttributes[] = {
    {"value", &zrPropTreeItem::value},
    {"parent", &zrPropTreeItem::parent},
};

/*
 * Stores one attribute of the tag in the item: its value (wide as it is,
 * 8-bit widened), or none, which clears the field.  False with status 22
 * for an attribute other than "value" and "parent", 12 when the store
 * fails.
 */
bool applyAttribute(const zrXmlReader &reader, zrPropTreeItem *item,
                    const zrXmlAttribute *attribute) {
    for (const AttributeRule &rule : kAttributes) {
        if (!nameIs(attribute->attrName_A, attribute->attrName, rule.name))
            continue;
        char16_t **field = &(item->*rule.field);
        return attribute->attrValue ? zrWStore(field, attribute->attrValue)
                                    : widenTagText(reader, attribute->attrValue_A, field);
    }
    return zrFail(ZR_STATUS_INVALID);
}

/*
 * Makes an item from the current start or empty-element tag and appends it
 * to parent.  A tag that fails to parse gives an item without a name, value
 * or parent link.  Returns the item, or null (the item destroyed) with
 * status 12 for a failed allocation, 22 for an attribute it does not take.
 */
zrPropTreeItem *addItem(zrXmlReader &reader, zrPropTreeItem *parent) {
    zrPropTreeItem *item = new (std::nothrow) zrPropTreeItem;
    if (!item) {
        zrSetStatus(ZR_STATUS_NO_MEMORY);
        return nullptr;
    }
    bool parsed = false;
    bool ok = parseTolerant(reader, &parsed);
    if (ok)
        ok = parsed && reader.tagName
                 ? item->storeName(reader.tagName)
                 : widenTagText(reader, parsed ? reader.tagName_A : nullptr, &item->name);
    for (int32_t i = 0; ok && parsed && i < reader.attributes.count; ++i)
        ok = applyAttribute(reader, item, reader.attributes.items[i]);
    if (!ok || !parent->appendChild(item)) {
        delete item;
        return nullptr;
    }
    return item;
}

// The elements that enclose the innermost open one, outermost first.
struct OpenElements {
    zrPropTreeItem **items = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    OpenElements() = default;
    ~OpenElements() { zrMemFree(items); }
    OpenElements(const OpenElements &) = delete;
    OpenElements &operator=(const OpenElements &) = delete;

    // Pushes item, doubling the array when full; false (status 12) when it
    // cannot grow.
    bool push(zrPropTreeItem *item) {
        if (count == capacity) {
            size_t grown = capacity ? capacity * 2 : kStackBlock;
            zrPropTreeItem **slots = zrMemReallocArray(items, grown);
            if (!slots)
                return zrFail(ZR_STATUS_NO_MEMORY);
            items = slots;
            capacity = grown;
        }
        items[count++] = item;
        return true;
    }
};

/*
 * Reads the content of parent's element up to the end tag that closes it,
 * adding an item for every start and empty-element tag at any depth; an end
 * tag closes the innermost open element whatever its name.  Nesting is kept
 * on a heap stack, so the depth of the file costs no call stack.  Character
 * data, comments and instructions are passed over.  Returns true at the
 * closing end tag; false with status 22 when the input ends first, 12 when
 * a token is lost for want of memory, or with the status of a failed item
 * or push.  Items added before a failure stay in the tree.
 */
bool readChildren(zrXmlReader &reader, zrPropTreeItem *parent) {
    OpenElements enclosing;
    zrPropTreeItem *current = parent;
    for (int32_t t = reader.nextToken(); t != TokenEnd; t = reader.nextToken()) {
        if (t == TokenNoMemory)
            return zrFail(ZR_STATUS_NO_MEMORY); // a lost tag would misplace items
        if (t == TokenEndTag) {
            if (enclosing.count == 0)
                return true;
            current = enclosing.items[--enclosing.count];
        } else if (t == TokenStartTag || t == TokenEmptyTag) {
            zrPropTreeItem *item = addItem(reader, current);
            if (!item)
                return false;
            if (reader.tokenType == TokenStartTag) {
                if (!enclosing.push(current))
                    return false;
                current = item;
            }
        }
    }
    return zrFail(ZR_STATUS_INVALID);
}

// Adds the item of the current tag to parent and, for a start tag, reads
// its content.  Returns the item or null (status as readChildren leaves it).
zrPropTreeItem *readItem(zrXmlReader &reader, zrPropTreeItem *parent) {
    zrPropTreeItem *item = addItem(reader, parent);
    if (!item)
        return nullptr;
    if (reader.tokenType == TokenStartTag && !readChildren(reader, item))
        return nullptr;
    return item;
}

/*
 * Binds the reader to fd (not owned) with its read buffer, and picks the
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
    reader.buffer = static_cast<unsigned char *>(zrMemAlloc(zrXmlReader::kReadChunk));
    if (!reader.buffer)
        return zrFail(ZR_STATUS_NO_MEMORY);
    unsigned char mark[2];
    if (zrOsRead(fd, mark, sizeof mark) != static_cast<long>(sizeof mark))
        return false;
    reader.wide = mark[0] == 0xFF && mark[1] == 0xFE;
    reader.latin1 = zrOsLocaleIsLatin1();
    return reader.wide || zrOsSeekStart(fd, 0);
}

// Empties the root item and names it "zrproperty"; false (status 12) when
// the name cannot be stored.
bool resetRoot(zrPropTreeItem &root) {
    root.removeAllChildren();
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
bool readDocument(zrXmlReader &reader, zrPropTreeItem *root) {
    for (int32_t t = reader.nextToken(); t != TokenEnd; t = reader.nextToken()) {
        if (t == TokenNoMemory)
            return zrFail(ZR_STATUS_NO_MEMORY); // a lost tag would misplace items
        if (t != TokenStartTag && t != TokenEmptyTag && t != TokenEndTag)
            continue;
        bool isRoot = false;
        if (!checkRootTag(reader, &isRoot))
            return false;
        if (isRoot)
            return t != TokenStartTag || readChildren(reader, root);
        if (t == TokenStartTag && !readItem(reader, root))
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
    return bindReader(reader, fd) && resetRoot(root) && readDocument(reader, &root);
}
