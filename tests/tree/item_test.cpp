// item_test.cpp - zrPropTreeItem: fields, the children array, destruction
// and the name key.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "base/arena.h"
#include "base/mem.h"
#include "tree/item.h"
#include "tree/path.h"
#include "tree/tree.h"
#include "tree_helpers.h"

namespace {

zrPropTreeItem *named(const char16_t *name) {
    zrPropTreeItem *item = new (std::nothrow) zrPropTreeItem;
    EXPECT_TRUE(item->storeName(name));
    return item;
}

// Names of the children in array order.
std::vector<std::u16string> childNames(const zrPropTreeItem &item) {
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < item.count; ++i)
        names.push_back(text(item.childAt(i)->name));
    return names;
}

// True when a lookup of each child's name finds that child (the names all
// differ).
bool eachChildFound(const zrPropTreeItem &item) {
    for (int32_t i = 0; i < item.count; ++i) {
        std::u16string name = text(item.childAt(i)->name);
        if (zrFindChild(&item, zrPathComponent{name.data(), name.size()}) != item.childAt(i))
            return false;
    }
    return true;
}

// Runs step with its first allocation failing: true when it failed with
// status 12.
template <typename Step>
bool failsForWantOfMemory(Step step) {
    zrMemFaultConfig(0, 1);
    errno = 0;
    bool ok = step();
    int status = errno;
    zrMemFaultConfig(0, 0);
    return !ok && status == ZR_STATUS_NO_MEMORY;
}

class ItemTest : public ::testing::Test {
protected:
    void TearDown() override { zrMemFaultConfig(0, 0); }
    zrPropTreeItem item;
};

} // namespace

TEST(PropertyTree, NewTreeHasBareNamedRoot) {
    zrPropertyTree tree;
    EXPECT_EQ(text(tree.root.name), u"zrproperty");
    EXPECT_EQ(tree.root.value, nullptr);
    EXPECT_EQ(tree.root.parent, nullptr);
    EXPECT_EQ(tree.root.children, nullptr);
    EXPECT_EQ(tree.root.count, 0);
    EXPECT_EQ(tree.root.capacity, 0);
}

TEST(PropertyTree, RootStaysUsableWithoutName) {
    zrMemFaultConfig(0, 1);
    zrPropertyTree tree;
    zrMemFaultConfig(0, 0);
    EXPECT_EQ(tree.root.name, nullptr);
    EXPECT_TRUE(tree.setValue(u"a", u"1"));
}

TEST_F(ItemTest, ArrayGrowsInBlocksOf32WithZeroedSpareSlots) {
    ASSERT_TRUE(item.appendChild(named(u"c0")));
    EXPECT_EQ(item.capacity, 32);
    for (int i = 1; i < 33; ++i)
        ASSERT_TRUE(item.appendChild(named(u"c")));
    EXPECT_EQ(item.count, 33);
    EXPECT_EQ(item.capacity, 64);
    for (int32_t i = item.count; i < item.capacity; ++i)
        EXPECT_EQ(item.children[i], nullptr) << i;
    EXPECT_EQ(item.childAt(33), nullptr);
    EXPECT_EQ(item.childAt(-1), nullptr);
    EXPECT_EQ(text(item.childAt(0)->name), u"c0");
}

TEST_F(ItemTest, RemovingLastRemainingChildReleasesArray) {
    ASSERT_TRUE(item.appendChild(named(u"only")));
    ASSERT_TRUE(item.removeChild(0));
    EXPECT_EQ(item.children, nullptr);
    EXPECT_EQ(item.count, 0);
    EXPECT_EQ(item.capacity, 0);
    ASSERT_TRUE(item.appendChild(named(u"again")));
    EXPECT_EQ(item.capacity, 32);
}

TEST_F(ItemTest, RemoveChildKeepsOrderOfOthers) {
    struct Case {
        int32_t index;
        std::vector<std::u16string> left;
    };
    for (const Case &c : {Case{0, {u"b", u"c"}}, Case{1, {u"a", u"c"}}, Case{2, {u"a", u"b"}}}) {
        zrPropTreeItem parent;
        for (const char16_t *name : {u"a", u"b", u"c"})
            ASSERT_TRUE(parent.appendChild(named(name)));
        ASSERT_TRUE(parent.removeChild(c.index));
        EXPECT_EQ(childNames(parent), c.left) << c.index;
        EXPECT_EQ(parent.capacity, 32);
    }
}

TEST_F(ItemTest, RemoveChildOutsideRangeChangesNothing) {
    ASSERT_TRUE(item.appendChild(named(u"a")));
    for (int32_t index : {-1, 1, 100}) {
        errno = 0;
        EXPECT_FALSE(item.removeChild(index));
        EXPECT_EQ(errno, ZR_STATUS_INVALID);
        EXPECT_EQ(childNames(item), std::vector<std::u16string>{u"a"});
    }
}

TEST_F(ItemTest, FailedAppendLeavesArrayAndItemWithCaller) {
    zrPropTreeItem *first = named(u"first");
    zrMemFaultConfig(0, 1);
    errno = 0;
    EXPECT_FALSE(item.appendChild(first));
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    EXPECT_EQ(item.children, nullptr);
    EXPECT_EQ(item.capacity, 0);
    zrMemFaultConfig(0, 0);
    ASSERT_TRUE(item.appendChild(first)); // still whole, now owned

    for (int i = 1; i < 32; ++i)
        ASSERT_TRUE(item.appendChild(named(u"c")));
    zrPropTreeItem **before = item.children;
    zrPropTreeItem *extra = named(u"extra");
    zrMemFaultConfig(0, 1);
    EXPECT_FALSE(item.appendChild(extra));
    EXPECT_EQ(item.children, before);
    EXPECT_EQ(item.count, 32);
    EXPECT_EQ(item.capacity, 32);
    delete extra;
}

// A settled array lives in the arena with capacity cut to count; the next
// append takes it back to the heap grown to 32 slots, a failed one leaving
// it as it was, and removing its last child gives nothing back to the heap.
// Lookups find every child through each move.
TEST_F(ItemTest, SettledArrayIsCutToItsChildrenAndGrowsBackOnTheHeap) {
    zrArena arena;
    ASSERT_NE(arena.allocate(8), nullptr); // its first chunk
    long before = zrMemLiveBlocks();
    for (const char16_t *name : {u"a", u"b", u"c"})
        ASSERT_TRUE(item.appendChild(named(name)));
    long live = zrMemLiveBlocks();
    ASSERT_TRUE(item.settleChildren(arena));
    EXPECT_EQ(zrMemLiveBlocks(), live - 1); // the heap array
    EXPECT_EQ(item.capacity, 3);
    EXPECT_EQ(childNames(item), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_TRUE(eachChildFound(item));

    zrPropTreeItem **settled = item.children;
    zrPropTreeItem *extra = named(u"d");
    EXPECT_TRUE(failsForWantOfMemory([&] { return item.appendChild(extra); }));
    EXPECT_EQ(item.children, settled);
    EXPECT_EQ(item.capacity, 3);
    ASSERT_TRUE(item.appendChild(extra));
    EXPECT_EQ(item.capacity, 32);
    EXPECT_EQ(childNames(item), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
    EXPECT_TRUE(eachChildFound(item));
    for (int32_t i = item.count; i < item.capacity; ++i)
        EXPECT_EQ(item.children[i], nullptr) << i;

    ASSERT_TRUE(item.settleChildren(arena));
    EXPECT_EQ(item.capacity, 4);
    ASSERT_TRUE(item.removeChild(1));
    EXPECT_EQ(childNames(item), (std::vector<std::u16string>{u"a", u"c", u"d"}));
    EXPECT_TRUE(eachChildFound(item));
    item.removeAllChildren(); // the arena's block is not freed (ASan would see it)
    EXPECT_EQ(item.children, nullptr);
    EXPECT_EQ(item.capacity, 0);
    EXPECT_EQ(zrMemLiveBlocks(), before);
}

// An array with a name index settles too, cut to its children: indexed
// still from 64 children on, scanned below; lookups find every child there
// and after the next append.  Settling needs a block of the arena: without
// one, status 12 and the heap array kept.
TEST_F(ItemTest, SettleCutsIndexedArraysAndFailsWithoutMemory) {
    zrArena arena;
    for (int32_t count : {40, 100}) {
        zrPropTreeItem indexed;
        for (int32_t i = 0; i < count; ++i)
            ASSERT_TRUE(indexed.appendChild(named(u16(i).c_str())));
        ASSERT_TRUE(indexed.settleChildren(arena));
        EXPECT_EQ(indexed.capacity, count);
        EXPECT_TRUE(eachChildFound(indexed)) << count;
        ASSERT_TRUE(indexed.appendChild(named(u"extra")));
        EXPECT_EQ(indexed.capacity, count + 32 - count % 32) << count;
        EXPECT_TRUE(eachChildFound(indexed)) << count;
    }

    for (const char16_t *name : {u"a", u"b"})
        ASSERT_TRUE(item.appendChild(named(name)));
    zrPropTreeItem **slots = item.children;
    zrArena empty;
    EXPECT_TRUE(failsForWantOfMemory([&] { return item.settleChildren(empty); }));
    EXPECT_EQ(item.children, slots);
    EXPECT_EQ(item.capacity, 32);
    EXPECT_EQ(childNames(item), (std::vector<std::u16string>{u"a", u"b"}));
}

TEST_F(ItemTest, StoresKeepNullAndEmptyApart) {
    char16_t buffer[8] = u"xxxxxxx";
    ASSERT_TRUE(item.storeValue(u""));
    EXPECT_TRUE(item.copyValue(buffer, 8));
    EXPECT_EQ(text(buffer), u"");

    ASSERT_TRUE(item.storeValue(nullptr));
    EXPECT_EQ(item.value, nullptr);
    buffer[0] = u'x';
    errno = 0;
    EXPECT_FALSE(item.copyValue(buffer, 8));
    EXPECT_EQ(errno, ZR_STATUS_NO_VALUE);
    EXPECT_EQ(buffer[0], u'x');

    ASSERT_TRUE(item.storeParent(u"a/b"));
    ASSERT_TRUE(item.storeParent(nullptr));
    EXPECT_EQ(item.parent, nullptr);
}

TEST_F(ItemTest, FailedStoreKeepsOldText) {
    ASSERT_TRUE(item.storeName(u"old"));
    zrMemFaultConfig(0, 1);
    errno = 0;
    EXPECT_FALSE(item.storeName(u"a much longer replacement name"));
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    EXPECT_EQ(text(item.name), u"old");
}

TEST_F(ItemTest, CopyValueTruncatesAndTerminates) {
    ASSERT_TRUE(item.storeValue(u"abcdef"));
    struct Case {
        int32_t size;
        std::u16string expected;
    };
    for (const Case &c : {Case{1, u""}, Case{4, u"abc"}, Case{6, u"abcde"}, Case{7, u"abcdef"},
                          Case{100, u"abcdef"}}) {
        char16_t buffer[100];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        ASSERT_TRUE(item.copyValue(buffer, c.size)) << c.size;
        EXPECT_EQ(text(buffer), c.expected) << c.size;
    }
    char16_t buffer[4];
    for (int32_t size : {0, -1}) {
        errno = 0;
        EXPECT_FALSE(item.copyValue(buffer, size));
        EXPECT_EQ(errno, ZR_STATUS_INVALID);
    }
    errno = 0;
    EXPECT_FALSE(item.copyValue(nullptr, 4));
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
}

namespace {

std::vector<void *> freedBlocks;

void noteFreed(void *block) { freedBlocks.push_back(block); }

} // namespace

TEST(ItemDestruction, DestroysChildrenLastFirstWithTheirSubtrees) {
    zrPropTreeItem *top = named(u"top");
    for (const char16_t *name : {u"c0", u"c1", u"c2"})
        ASSERT_TRUE(top->appendChild(named(name)));
    ASSERT_TRUE(top->childAt(1)->appendChild(named(u"g1")));
    std::vector<std::pair<void *, std::u16string>> items = {
        {top, u"top"}, {top->childAt(0), u"c0"}, {top->childAt(1), u"c1"},
        {top->childAt(1)->childAt(0), u"g1"}, {top->childAt(2), u"c2"}};
    freedBlocks.clear();
    freedBlocks.reserve(16); // no heap block is given back while it watches
    zrMemWatchFrees(noteFreed);
    delete top;
    zrMemWatchFrees(nullptr);
    std::vector<std::u16string> order;
    for (void *block : freedBlocks)
        for (const auto &[item, name] : items)
            if (block == item)
                order.push_back(name);
    // Each subtree goes completely before the sibling in front of it, the
    // item itself last.
    EXPECT_EQ(order, (std::vector<std::u16string>{u"c2", u"g1", u"c1", u"c0", u"top"}));
}

TEST(ItemDestruction, ReleasesEveryBlockOfWideAndDeepSubtrees) {
    long before = zrMemLiveBlocks();
    {
        zrPropTreeItem top;
        // A comb: a spine 2000 deep with a leaf and a small chain at every level.
        zrPropTreeItem *spine = &top;
        for (int level = 0; level < 2000; ++level) {
            zrPropTreeItem *leaf = named(u"leaf");
            ASSERT_TRUE(leaf->storeValue(u"v"));
            ASSERT_TRUE(leaf->storeParent(u"p"));
            ASSERT_TRUE(spine->appendChild(leaf));
            ASSERT_TRUE(leaf->appendChild(named(u"under")));
            zrPropTreeItem *next = named(u"spine");
            ASSERT_TRUE(spine->appendChild(next));
            spine = next;
        }
        EXPECT_GT(zrMemLiveBlocks(), before + 2000 * 5);
    }
    EXPECT_EQ(zrMemLiveBlocks(), before);
}

TEST(ItemDestruction, RemoveAllChildrenEmptiesButKeepsItem) {
    zrPropTreeItem top;
    ASSERT_TRUE(top.storeName(u"top"));
    for (const char16_t *name : {u"a", u"b"})
        ASSERT_TRUE(top.appendChild(named(name)));
    ASSERT_TRUE(top.childAt(0)->appendChild(named(u"deep")));
    top.removeAllChildren();
    EXPECT_EQ(top.children, nullptr);
    EXPECT_EQ(top.count, 0);
    EXPECT_EQ(top.capacity, 0);
    EXPECT_EQ(text(top.name), u"top");
    ASSERT_TRUE(top.appendChild(named(u"c")));
    EXPECT_EQ(top.capacity, 32);
}

TEST(NameKey, ComparesFirst63UnitsWithNullAsEmpty) {
    const std::u16string base63(63, u'k');
    struct Case {
        std::u16string a, b;
        bool aNull, bNull;
        int sign;
    };
    const Case cases[] = {
        {u"", u"", true, false, 0},
        {u"", u"a", true, false, -1},
        {u"a", u"b", false, false, -1},
        {u"b", u"a", false, false, 1},
        {u"ab", u"a", false, false, 1},
        {u"Z", u"a", false, false, -1},          // code units, no case folding
        {u"\uFFFF", u"a", false, false, 1},      // units compare unsigned
        {base63 + u"x", base63 + u"y", false, false, 0},
        {base63.substr(0, 62) + u"a", base63.substr(0, 62) + u"b", false, false, -1},
    };
    for (const Case &c : cases) {
        int order = compareNames(c.aNull ? nullptr : c.a.c_str(), c.bNull ? nullptr : c.b.c_str());
        EXPECT_EQ((order > 0) - (order < 0), c.sign)
            << std::string(c.a.begin(), c.a.end()) << " vs " << std::string(c.b.begin(), c.b.end());
    }
}

// An item whose texts live in its own block, from the heap and from an
// arena: replacing or clearing a field never frees the room, the new texts
// are the heap's, and destruction leaves no block behind.
TEST(ItemRoom, FieldsInTheRoomAreReplacedWithoutFreeingIt) {
    long before = zrMemLiveBlocks();
    zrArena arena;
    for (zrArena *from : {static_cast<zrArena *>(nullptr), &arena}) {
        zrPropTreeItem *item = zrPropTreeItem::createWithRoom(8, from);
        ASSERT_NE(item, nullptr);
        char16_t *room = item->room();
        std::char_traits<char16_t>::copy(room, u"ab\0cd\0e", 8);
        item->name = room;
        item->value = room + 3;
        item->parent = room + 6;
        EXPECT_TRUE(item->storeValue(u"longer value"));
        EXPECT_TRUE(item->storeParent(nullptr));
        EXPECT_TRUE(item->storeValue(u"again")); // now a heap field, resized
        EXPECT_EQ(text(item->name), u"ab");
        EXPECT_EQ(text(item->value), u"again");
        EXPECT_EQ(item->parent, nullptr);
        zrPropTreeItem *parent = named(u"p");
        ASSERT_TRUE(parent->appendChild(item));
        delete parent;
    }
    arena.release();
    EXPECT_EQ(zrMemLiveBlocks(), before);
}
