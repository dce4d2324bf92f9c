// save.cpp - zrPropertyTree::save: the whole tree as one property file,
// written through zrXmlWriter without recursion.
#include "base/mem.h"
#include "base/status.h"
#include "tree/tree.h"
#include "xml/writer.h"

namespace {

constexpr zrXmlWriter::Name kValueName(u"value");
constexpr zrXmlWriter::Name kParentName(u"parent");
// Childless children handed to the writer at once, at most.
constexpr size_t kRunLength = 64;

// One item whose element is open, and the index of its next child.
struct WalkFrame {
    const zrPropTreeItem *item;
    int32_t next;
};

// The items from the top of the walk down to the current one; stands in
// for the call stack so that the tree's depth cannot exhaust it.
class WalkStack {
public:
    WalkStack() = default;
    ~WalkStack() { zrMemFree(frames); }
    WalkStack(const WalkStack &) = delete;
    WalkStack &operator=(const WalkStack &) = delete;

    // Status 12 and false when the stack cannot grow.
    bool push(const zrPropTreeItem *item) {
        if (count == capacity) {
            size_t grown = capacity ? 2 * capacity : 32;
            WalkFrame *more = zrMemReallocArray(frames, grown);
            if (!more)
                return zrFail(ZR_STATUS_NO_MEMORY);
            frames = more;
            capacity = grown;
        }
        frames[count++] = WalkFrame{item, 0};
        return true;
    }
    WalkFrame &top() { return frames[count - 1]; }
    void pop() { --count; }
    bool empty() const { return count == 0; }

private:
    WalkFrame *frames = nullptr;
    size_t count = 0;
    size_t capacity = 0;
};

/*
 * Starts the element of item with its attributes ("value", then "parent",
 * each when the field is set, also when empty) and makes it the current
 * item of the walk.  Status 22 for a null or empty name; 12 when memory
 * runs out; otherwise what the writer left.
 */
bool enterItem(zrXmlWriter &writer, WalkStack &stack, const zrPropTreeItem *item) {
    return stack.push(item) && writer.startElement(item->name) &&
           writer.writeAttributes({{kValueName, item->value}, {kParentName, item->parent}});
}

/*
 * Writes item and everything below it, children in their stored order,
 * exactly as a recursive walk would: an item's element, then its children
 * one by one (count read again after each), then its end.  The first
 * failure ends the walk; no end tag is written for the elements still
 * open.  Status 22 for an item without a name or a null child entry.
 */
bool writeItem(zrXmlWriter &writer, const zrPropTreeItem *item) {
    WalkStack stack;
    if (!enterItem(writer, stack, item))
        return false;
    while (!stack.empty()) {
        // The current item's childless children, each one line that needs
        // no place on the walk, up to the first child with children of its
        // own, handed to the writer in runs; the item and the index stay in
        // locals meanwhile.
        const zrPropTreeItem *parent = stack.top().item;
        int32_t next = stack.top().next;
        const zrPropTreeItem *child = nullptr;
        zrXmlWriter::EmptyElement run[kRunLength];
        size_t inRun = 0;
        while (next < parent->count) {
            child = parent->children[next];
            if (!child || child->count != 0)
                break;
            run[inRun++] = {child->name, child->value, child->parent};
            ++next;
            child = nullptr;
            if (inRun == kRunLength) {
                if (!writer.writeEmptyElements(kValueName, kParentName, run, inRun))
                    return false;
                inRun = 0;
            }
        }
        if (!writer.writeEmptyElements(kValueName, kParentName, run, inRun))
            return false;
        if (next < parent->count && !child)
            return zrFail(ZR_STATUS_INVALID);
        if (child)
            ++next;
        stack.top().next = next;
        if (child) {
            if (!enterItem(writer, stack, child))
                return false;
            continue;
        }
        stack.pop();
        if (!writer.endElement())
            return false;
    }
    return true;
}

} // namespace

/*
 * Writes the declaration, the comment line and the root item's element
 * with the whole tree to fd, from its current position, in the UTF-16 form
 * when wide is set, and commits the descriptor on every path (it stays
 * open) unless callerCommits is set.  True when everything reached the
 * descriptor.  On failure the file holds a start of the complete file
 * (everything before the failing piece, or what a failed write let
 * through) and the status says why (22, 12 or what the failed write left).
 */
bool zrPropertyTree::save(int fd, bool wide, bool callerCommits) {
    zrXmlWriter writer;
    // The tree stays unchanged while it is saved, so the writer can keep
    // the items' own names for their end tags.
    if (!writer.open(fd, wide, zrXmlWriter::BorrowNames,
                     callerCommits ? zrXmlWriter::CallerCommits : zrXmlWriter::CommitOnClose,
                     zrXmlWriter::GrowingBuffer))
        return false;
    bool head = wide ? writer.writeComment(u"ZR PROPERTY FILE")
                     : writer.writeComment_A("ZR PROPERTY FILE");
    // The last write happens here, so that its failure fails the save; the
    // writer's destruction then commits, when it is to.
    return head && writeItem(writer, &root) && writer.flush();
}
