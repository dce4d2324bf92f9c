// manychildren_test.cpp - items with many children: the name index of
// large children arrays (every lookup finds what a scan in stored order
// finds, through appends, removals, duplicates, nameless children and every
// regrowth of the block, and the array itself - count, capacity,
// allocations - stays as without it), and the enumeration of many merged
// children (sorted once at the end) against a plain reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/mem.h"
#include "tree/childindex.h"
#include "tree/path.h"
#include "tree_helpers.h"

namespace {

zrPropTreeItem *child(const std::u16string *name) {
    zrPropTreeItem *item = new (std::nothrow) zrPropTreeItem;
    EXPECT_TRUE(item->storeName(name ? name->c_str() : nullptr));
    return item;
}

// The first child of that name in stored order, as a scan finds it.
zrPropTreeItem *scan(const zrPropTreeItem &item, const std::u16string &name) {
    for (int32_t i = 0; i < item.count; ++i) {
        if (item.children[i]->name && name == item.children[i]->name)
            return item.children[i];
    }
    return nullptr;
}

zrPropTreeItem *lookup(const zrPropTreeItem &item, const std::u16string &name) {
    return zrFindChild(&item, zrPathComponent{name.data(), name.size()});
}

class ChildIndex : public ::testing::Test {
protected:
    void TearDown() override { zrMemFaultConfig(0, 0); }

    // Checks every name of the pool (and one that never occurs).
    void expectLookupsAgree(const std::vector<std::u16string> &pool) {
        for (const std::u16string &name : pool)
            ASSERT_EQ(lookup(item, name), scan(item, name)) << "name " << name.size();
        ASSERT_EQ(lookup(item, u"never"), nullptr);
    }

    zrPropTreeItem item;
};

} // namespace

// A random run of appends (from a small pool of names, so that siblings
// share names, with some nameless children) and removals anywhere, growing
// the array far past the indexed size and back down; after every step each
// name resolves to the first child of that name.
TEST_F(ChildIndex, LookupsFindTheFirstOfANameThroughAppendsAndRemovals) {
    std::vector<std::u16string> pool;
    for (int i = 0; i < 120; ++i)
        pool.push_back(u"n" + u16(i * 7919 % 1000));
    std::mt19937 random(3);
    int32_t largest = 0;
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        bool growing = step < 1000;
        if (item.count > 0 && random() % 100 < (growing ? 25u : 75u)) {
            int32_t at = static_cast<int32_t>(random() % static_cast<uint32_t>(item.count));
            ASSERT_TRUE(item.removeChild(at));
        } else {
            bool nameless = random() % 20 == 0;
            ASSERT_TRUE(item.appendChild(child(nameless ? nullptr : &pool[random() % pool.size()])));
        }
        largest = std::max(largest, item.count);
        expectLookupsAgree(pool);
    }
    EXPECT_GT(largest, 4 * kIndexedCapacity);
}

// Removing the first of several equal names hands the name to the next of
// them; removing a later one changes nothing.
TEST_F(ChildIndex, RemovingTheFirstOfEqualNamesFindsTheNext) {
    std::u16string a = u"a", b = u"b";
    for (int i = 0; i < kIndexedCapacity; ++i)
        ASSERT_TRUE(item.appendChild(child(i % 2 ? &a : &b)));
    zrPropTreeItem *third = item.children[3];
    zrPropTreeItem *seventh = item.children[7];
    ASSERT_TRUE(item.removeChild(1)); // the first "a"
    EXPECT_EQ(lookup(item, a), third);
    ASSERT_TRUE(item.removeChild(4)); // a later "a": fifth, moved down one place
    EXPECT_EQ(lookup(item, a), third);
    ASSERT_TRUE(item.removeChild(2)); // third, the first "a" now
    EXPECT_EQ(lookup(item, a), seventh);
    EXPECT_EQ(lookup(item, b), item.children[0]);
}

// The index lives in the array's own block: the same capacities, the same
// allocations (a failed growth leaves array and lookups as they were), and
// emptying the array releases it.
TEST_F(ChildIndex, ArrayKeepsItsCapacitiesAndAllocations) {
    std::vector<std::u16string> names;
    for (int i = 0; i < 200; ++i)
        names.push_back(u"k" + u16(i));
    for (int i = 0; i < 96; ++i) {
        long before = zrMemLiveBlocks();
        zrPropTreeItem *next = child(&names[static_cast<size_t>(i)]);
        ASSERT_TRUE(item.appendChild(next));
        EXPECT_EQ(zrMemLiveBlocks(), before + 2 + (i == 0)) << i; // item, name, first array
        EXPECT_EQ(item.capacity, (i / 32 + 1) * 32);
    }
    zrPropTreeItem *extra = child(&names[96]);
    zrMemFaultConfig(0, 1);
    errno = 0;
    EXPECT_FALSE(item.appendChild(extra));
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    zrMemFaultConfig(0, 0);
    EXPECT_EQ(item.count, 96);
    EXPECT_EQ(item.capacity, 96);
    expectLookupsAgree(names);
    ASSERT_TRUE(item.appendChild(extra));
    EXPECT_EQ(item.capacity, 128);
    expectLookupsAgree(names);
    while (item.count > 0)
        ASSERT_TRUE(item.removeChild(item.count - 1));
    EXPECT_EQ(item.children, nullptr);
    EXPECT_EQ(item.capacity, 0);
}

// createPath and findItem on an item with many children: one child per
// name, found again by the path.
TEST(ChildIndexTree, PathsBelowAnItemWithManyChildren) {
    zrPropertyTree tree;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3000; ++i) {
            std::u16string path = u"big/c" + u16(i);
            ASSERT_NE(tree.createPath(nullptr, path.c_str()), nullptr);
        }
    }
    zrPropTreeItem *big = tree.findItem(nullptr, u"big", nullptr, nullptr, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->count, 3000);
    EXPECT_EQ(tree.findItem(nullptr, u"big/c2999", nullptr, nullptr, 0), big->children[2999]);
    EXPECT_EQ(tree.findItem(nullptr, u"big/c3000", nullptr, nullptr, 0), nullptr);
}

// Own, inherited and default children of many names, with names shared
// between the parts: the enumeration is the sorted set of all of them.
TEST(ChildIndexTree, EnumerationOfManyChildrenIsTheSortedSetOfNames) {
    zrPropertyTree tree;
    std::mt19937 random(5);
    std::set<std::u16string> expected;
    for (const char16_t *part : {u"app/big/", u"lib/", u"default/big/"}) {
        for (int i = 0; i < 1500; ++i) {
            std::u16string name = u16("n" + std::to_string(random() % 4000));
            expected.insert(name);
            ASSERT_TRUE(tree.setValue((part + name).c_str(), u"v"));
        }
    }
    ASSERT_TRUE(tree.setParent(u"app/big", u"lib"));
    std::u16string joined;
    for (const std::u16string &name : expected)
        joined += (joined.empty() ? u"" : u"\n") + name;
    std::vector<char16_t> buffer(joined.size() + 1);
    ASSERT_TRUE(tree.enumChildren(u"app/big", buffer.data(), static_cast<int32_t>(buffer.size())));
    EXPECT_EQ(std::u16string(buffer.data()), joined);
}
