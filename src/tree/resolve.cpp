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
// at once bound its working storage, the retries made in all bound the
// time when retries fan out.  Acyclic trees stay far below these; a lookup
// that exceeds one fails as a miss (status 2).
constexpr int32_t kMaxNestedRetries = 100;
constexpr int32_t kMaxOpenLevels = 2048;
constexpr int32_t kMaxRetries = 4096;

struct Text;

// A place in a Text: the piece being read and the unit reached in it (with
// the units the piece has from there), the units the text still has before
// its cut (`left`) and the units read since its start (`used`).  In a
// retry's rest the piece is one of an earlier text.  Plain data, so that
// the lookup's arrays of them cost nothing to set up.
struct Cursor {
    const Text *text;
    int piece;
    const char16_t *at;
    size_t room;
    size_t left;
    size_t used;
};

/*
 * A path being resolved: the lookup's own path, or the path of a retry
 * through a parent link, which is the link, "/", the component missing
 * where the retry was made and, when the rest of the path there is not
 * empty, "/" and that rest, cut to kMaxComponentUnits units.  A retry's
 * path is not copied: its pieces are read where they are, the rest in the
 * text before, so a retry costs a few words however long its path.
 */
struct Text {
    const char16_t *head;       // the link, or the lookup's path
    size_t headUnits;           // the link's units before the cut; the path's: all
    zrPathComponent component;  // {nullptr, 0} for the lookup's path
    Cursor rest;                // rest.text null: no rest
    zrPropTreeItem *retrying;   // the item whose link it follows (null: none)
    int32_t levelBase;          // levels open when it began
};

const char16_t kSlash[] = u"/";
constexpr int kPieces = 4;

// Piece p of a text: 0 the head, 1 "/", 2 the component, 3 "/" before the
// rest; {nullptr, 0} where the text has no such piece.
zrPathComponent pieceOf(const Text &text, int p) {
    bool retry = text.component.length != 0;
    switch (p) {
    case 0:
        return {text.head, text.headUnits};
    case 1:
        return retry ? zrPathComponent{kSlash, 1} : zrPathComponent{nullptr, 0};
    case 2:
        return text.component;
    case 3:
        return text.rest.text ? zrPathComponent{kSlash, 1} : zrPathComponent{nullptr, 0};
    default:
        return {nullptr, 0};
    }
}

// Moves past ended pieces, into the rest when the own pieces are read;
// false at the end of the text.
[[gnu::noinline]] bool settleSlow(Cursor &c) {
    while (c.left) {
        if (c.room && *c.at)
            return true;
        if (!c.text->component.length && !c.text->rest.text)
            return false; // the lookup's own path has no more pieces
        if (++c.piece < kPieces) {
            zrPathComponent piece = pieceOf(*c.text, c.piece);
            c.at = piece.text;
            c.room = piece.length;
            continue;
        }
        const Cursor &rest = c.text->rest;
        if (!rest.text)
            return false;
        size_t left = c.left < rest.left ? c.left : rest.left;
        size_t used = c.used;
        c = rest;
        c.left = left;
        c.used = used;
    }
    return false;
}

inline bool settle(Cursor &c) { return (c.left && c.room && *c.at) || settleSlow(c); }

inline void step(Cursor &c, size_t units) {
    c.at += units;
    c.room -= units;
    c.left -= units;
    c.used += units;
}

inline void skipSeparators(Cursor &c) {
    while (settle(c) && zrIsPathSeparator(*c.at))
        step(c, 1);
}

// Takes the component at a settled cursor on a non-separator and skips the
// separators after it.  A component never spans two pieces: each piece
// ends at a separator, at a "/" piece or at the end of its text.
inline zrPathComponent takeComponent(Cursor &c) {
    zrPathComponent component = {c.at, zrComponentLength(c.at, c.room < c.left ? c.room : c.left)};
    step(c, component.length);
    skipSeparators(c);
    return component;
}

// The start of a text.
Cursor startOf(const Text &text, bool retry) {
    return Cursor{&text, 0, text.head, text.headUnits, retry ? kMaxComponentUnits : SIZE_MAX, 0};
}

// The place `used` units into a text, which were read before, settled on
// the unit there.
Cursor cursorAt(const Text &text, bool retry, size_t used) {
    Cursor c = startOf(text, retry);
    while (settle(c) && used) {
        size_t units = used < c.room ? used : c.room;
        step(c, units);
        used -= units;
    }
    return c;
}

// The link's units, as far as a retry path keeps them.
size_t headUnits(const char16_t *link) {
    size_t units = 0;
    while (units < kMaxComponentUnits && link[units])
        ++units;
    return units;
}

/*
 * One top-level findItem, walked without recursion so that its stack is
 * fixed and small: the open levels (each the item whose child is being
 * descended into, and where its component began in its text) and the
 * open retries are kept in arrays bounded by the budget.
 */
class Lookup {
public:
    explicit Lookup(zrPropTreeItem &root) : root_(root) {}

    zrPropTreeItem *run(zrPropTreeItem *start, const char16_t *path, zrPropTreeItem **container,
                        bool *direct, int32_t depth);

private:
    // Opens the retry through item's parent link for the missing component
    // and the rest after it; false when item has no link or the budget is
    // spent (exhausted_ then set).
    bool openRetry(zrPropTreeItem *item, zrPathComponent component, Cursor rest);
    // Unwinds failed levels until one retries through its link; false when
    // none can (the lookup fails).
    bool backtrack();
    Text &top() { return texts_[textCount_ - 1]; }

    zrPropTreeItem &root_;
    Text texts_[kMaxNestedRetries + 1]; // [0]: the lookup's own path
    int32_t textCount_ = 0;
    zrPropTreeItem *levels_[kMaxOpenLevels];
    size_t levelUsed_[kMaxOpenLevels];
    int32_t levelCount_ = 0;
    int32_t retries_ = 0;
    bool exhausted_ = false;
    // The level being resolved: its item, its place and its depth.
    zrPropTreeItem *item_ = nullptr;
    Cursor at_{};
    int32_t depth_ = 0;
};

bool Lookup::openRetry(zrPropTreeItem *item, zrPathComponent component, Cursor rest) {
    if (!item->parent)
        return false;
    if (textCount_ - 1 == kMaxNestedRetries || retries_ == kMaxRetries) {
        exhausted_ = true;
        return false;
    }
    ++retries_;
    Text &text = texts_[textCount_++];
    text = Text{item->parent, headUnits(item->parent), component,
                settle(rest) ? rest : Cursor{}, item, levelCount_};
    item_ = &root_;
    at_ = startOf(text, true);
    depth_ = 0;
    return true;
}

bool Lookup::backtrack() {
    while (!exhausted_) {
        Text &text = top();
        if (levelCount_ > text.levelBase) {
            --levelCount_;
            Cursor at = cursorAt(text, textCount_ > 1, levelUsed_[levelCount_]);
            zrPathComponent component = takeComponent(at);
            if (openRetry(levels_[levelCount_], component, at))
                return true;
        } else if (textCount_ > 1) {
            --textCount_; // the retry failed, and so did the level that made it
        } else {
            return false;
        }
    }
    return false;
}

/*
 * Resolves path below start.  At each level: a level deeper than
 * kMaxLookupDepth since the last retry fails; the end of the text is the
 * result; otherwise the first child named as the next component is
 * descended into, and where there is none (or everything below it failed)
 * the level retries "link/component/rest" from the root through its item's
 * parent link.  Own children therefore win, and retries go from the
 * deepest level outwards.
 */
zrPropTreeItem *Lookup::run(zrPropTreeItem *start, const char16_t *path,
                            zrPropTreeItem **container, bool *direct, int32_t depth) {
    texts_[0] = Text{path, SIZE_MAX, {nullptr, 0}, Cursor{}, nullptr, 0};
    textCount_ = 1;
    item_ = start;
    at_ = startOf(texts_[0], false);
    depth_ = depth;
    for (;;) {
        bool failed = depth_ > kMaxLookupDepth;
        if (!failed) {
            skipSeparators(at_);
            if (!settle(at_))
                break;
            size_t used = at_.used;
            zrPathComponent component = takeComponent(at_);
            if (zrPropTreeItem *child = zrFindChild(item_, component)) {
                if (levelCount_ == kMaxOpenLevels) {
                    exhausted_ = true;
                    failed = true;
                } else {
                    levels_[levelCount_] = item_;
                    levelUsed_[levelCount_++] = used;
                    item_ = child;
                    ++depth_;
                    continue;
                }
            } else {
                failed = !openRetry(item_, component, at_);
            }
        }
        if (failed && !backtrack()) {
            zrSetStatus(ZR_STATUS_NOT_FOUND);
            return nullptr;
        }
    }
    // The result's container: the item above it in the last text, or the
    // item whose link led to a text that named the root itself.
    if (container && levelCount_ > top().levelBase)
        *container = levels_[levelCount_ - 1];
    else if (container && textCount_ > 1)
        *container = top().retrying;
    if (direct && textCount_ > 1)
        *direct = false;
    return item_;
}

/*
 * The walk that a lookup takes first, down the first own child named as
 * each component, without the bookkeeping of retries: the result when it
 * reaches the end of the path.  Null where a component is missing or the
 * walk goes deeper than a lookup descends; the whole lookup then starts
 * again, and meets the same items before it retries.
 */
zrPropTreeItem *walkOwnChildren(zrPropTreeItem *start, const char16_t *path,
                                zrPropTreeItem **container, int32_t depth) {
    zrPropTreeItem *item = start, *above = nullptr;
    for (path = zrSkipSeparators(path);; ++depth) {
        if (depth > kMaxLookupDepth)
            return nullptr;
        if (!*path)
            break;
        zrPathComponent component;
        path = zrTakeComponent(path, &component);
        above = item;
        item = zrFindChild(item, component);
        if (!item)
            return nullptr;
    }
    if (container && above)
        *container = above;
    return item;
}

// The whole lookup, apart so that the walk above needs none of its storage.
[[gnu::noinline]] zrPropTreeItem *lookUp(zrPropTreeItem &root, zrPropTreeItem *start,
                                         const char16_t *path, zrPropTreeItem **container,
                                         bool *direct, int32_t depth) {
    Lookup lookup(root);
    return lookup.run(start, path, container, direct, depth);
}

} // namespace

/*
 * The item named by path below start (null: the root), or null with status
 * 22 (null path, depth above kMaxLookupDepth) or 2 (nothing found, or the
 * lookup's budget spent).
 */
zrPropTreeItem *zrPropertyTree::findItem(zrPropTreeItem *start, const char16_t *path,
                                         zrPropTreeItem **container, bool *direct,
                                         int32_t depth) {
    if (depth > kMaxLookupDepth || !path) {
        zrSetStatus(ZR_STATUS_INVALID);
        return nullptr;
    }
    start = start ? start : &root;
    if (zrPropTreeItem *found = walkOwnChildren(start, path, container, depth))
        return found;
    return lookUp(root, start, path, container, direct, depth);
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
