// listing_test.cpp - listChildren (own children as stored) and
// enumChildren with mergeChild and collectChildren (own, inherited and
// default children, merged and sorted).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/mem.h"
#include "tree/tree.h"
#include "tree_helpers.h"

namespace {

// The names of a text list.
std::vector<std::u16string> split(const std::u16string &listed) {
    std::vector<std::u16string> names;
    size_t from = 0;
    for (size_t at; (at = listed.find(u'\n', from)) != std::u16string::npos; from = at + 1)
        names.push_back(listed.substr(from, at - from));
    names.push_back(listed.substr(from));
    return names;
}

class Listing : public TreeFixture {
protected:
    // listChildren: the text, or "errno=<n>|" and the text so far.
    std::u16string list(const char16_t *path, int32_t size = 512) {
        return query(&zrPropertyTree::listChildren, path, size);
    }
    // enumChildren, which never fails.
    std::u16string enumerate(const char16_t *path, int32_t size = 512) {
        return query(&zrPropertyTree::enumChildren, path, size);
    }
    void make(const char16_t *path) { ASSERT_NE(tree.createPath(nullptr, path), nullptr); }
    // Appends a child without a name, as a load of a malformed tag can.
    void appendNameless(const char16_t *path) {
        zrPropTreeItem *item = find(path);
        ASSERT_NE(item, nullptr);
        zrPropTreeItem *nameless = new (std::nothrow) zrPropTreeItem;
        ASSERT_TRUE(item->appendChild(nameless));
    }
};

} // namespace

// ---- listChildren -------------------------------------------------------

TEST_F(Listing, ListsOwnChildrenInStoredOrderEnumSortsThem) {
    for (const char16_t *path : {u"p/b", u"p/a", u"p/c", u"p/c/deeper"})
        make(path);
    EXPECT_EQ(list(u"p"), u"b\na\nc");
    EXPECT_EQ(enumerate(u"p"), u"a\nb\nc");
    EXPECT_EQ(list(u"p/a"), u"");
    EXPECT_EQ(enumerate(u"p/a"), u"");
    EXPECT_EQ(list(u""), u"p");
    EXPECT_EQ(list(u"q"), u"errno=2|?");
    EXPECT_EQ(enumerate(u"q"), u"");
}

TEST_F(Listing, TextsAreCutToTheBuffer) {
    make(u"p/abc");
    make(u"p/de");
    struct Case {
        int32_t size;
        const char16_t *listed, *enumerated;
    } cases[] = {
        {1, u"", u""}, {3, u"ab", u"ab"}, {4, u"abc", u"abc"}, {5, u"abc\n", u"abc\n"},
        {6, u"abc\nd", u"abc\nd"}, {7, u"abc\nde", u"abc\nde"}, {100, u"abc\nde", u"abc\nde"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(list(u"p", c.size), c.listed) << c.size;
        EXPECT_EQ(enumerate(u"p", c.size), c.enumerated) << c.size;
    }
}

TEST_F(Listing, ListChildrenIgnoresLinksButFallsBackOnDefault) {
    make(u"lib/inherited");
    make(u"own/child");
    link(u"own", u"lib");
    make(u"default/b/c/fallback");
    EXPECT_EQ(list(u"own"), u"child");
    EXPECT_EQ(list(u"a/b/c"), u"fallback");
    EXPECT_EQ(list(u"a/b"), u"errno=2|?");
}

TEST_F(Listing, NamelessChildStopsBothListings) {
    make(u"p/b");
    appendNameless(u"p");
    make(u"p/a");
    EXPECT_EQ(list(u"p"), u"errno=61|b");
    errno = 0;
    // The missing name sorts first, so nothing is written before it.
    EXPECT_EQ(enumerate(u"p"), u"");
    EXPECT_EQ(errno, ZR_STATUS_NO_VALUE);
}

// ---- enumChildren -------------------------------------------------------

TEST_F(Listing, EnumMergesOwnInheritedAndDefaultChildrenOnce) {
    make(u"app/win/own");
    make(u"app/win/shared");
    link(u"app/win", u"base");
    make(u"base/shared");
    make(u"base/fromBase");
    link(u"base", u"root2");
    make(u"root2/fromRoot2");
    make(u"default/win/fromDefault");
    make(u"default/win/own");
    link(u"default/win", u"deflib");
    make(u"deflib/fromDeflib");
    EXPECT_EQ(enumerate(u"app/win"), u"fromBase\nfromDefault\nfromDeflib\nfromRoot2\nown\nshared");
    // The defaults alone when the path itself resolves to nothing.
    EXPECT_EQ(enumerate(u"other/win"), u"fromDefault\nfromDeflib\nown");
    // A one-component path pairs with "default" itself; the empty path
    // lists the root's children and those of "default".
    EXPECT_EQ(enumerate(u"app"), u"win");
    EXPECT_EQ(enumerate(u""), u"app\nbase\ndefault\ndeflib\nroot2\nwin");
}

// Names that agree in their first 63 units share a sort key; merging still
// keeps each full name once, whatever the order of arrival.
TEST_F(Listing, EnumKeepsEachFullNameOnceAmongEqualKeys) {
    const std::u16string key(63, u'k');
    const std::u16string one = key + u"1", two = key + u"2";
    make((u"own/" + one).c_str());
    make((u"own/" + two).c_str());
    link(u"own", u"lib");
    make((u"lib/" + two).c_str());
    make((u"lib/" + one).c_str());
    make((u"lib/" + key).c_str());
    // Equal keys have no order among themselves: compare as a set.
    std::vector<std::u16string> names = split(enumerate(u"own"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{key, one, two}));
}

TEST_F(Listing, MergeChildKeepsTheFirstItemOfAName) {
    make(u"own/x");
    make(u"lib/x");
    make(u"lib/a");
    zrPropTreeItem *ownX = find(u"own/x"), *libX = find(u"lib/x"), *libA = find(u"lib/a");
    zrItemList merged;
    ASSERT_TRUE(tree.mergeChild(&merged, ownX));
    ASSERT_TRUE(tree.mergeChild(&merged, libX));
    ASSERT_TRUE(tree.mergeChild(&merged, libA));
    ASSERT_EQ(merged.count, 2);
    EXPECT_EQ(merged.items[0], libA);
    EXPECT_EQ(merged.items[1], ownX);
    zrItemListFree(&merged);
    EXPECT_EQ(merged.items, nullptr);
    EXPECT_EQ(merged.count, 0);
}

TEST_F(Listing, CollectChildrenRefusesNullPathAndDepthAbove100) {
    make(u"a/x");
    link(u"a", u"b");
    make(u"b/y");
    zrItemList merged;
    errno = 0;
    EXPECT_FALSE(tree.collectChildren(nullptr, nullptr, &merged, 0));
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
    errno = 0;
    EXPECT_FALSE(tree.collectChildren(nullptr, u"a", &merged, 101));
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
    EXPECT_EQ(merged.count, 0);
    EXPECT_TRUE(tree.collectChildren(nullptr, u"missing", &merged, 0));
    EXPECT_EQ(merged.count, 0);
    // Depth 100 still merges, and the link is followed no further.
    EXPECT_TRUE(tree.collectChildren(nullptr, u"a", &merged, 100));
    EXPECT_EQ(merged.count, 1);
    EXPECT_TRUE(tree.collectChildren(nullptr, u"a", &merged, 0));
    EXPECT_EQ(merged.count, 2);
    // The path and the links are resolved below the base.
    zrItemList below;
    make(u"base/a/z");
    EXPECT_TRUE(tree.collectChildren(find(u"base"), u"a", &below, 0));
    ASSERT_EQ(below.count, 1);
    EXPECT_EQ(text(below.items[0]->name), u"z");
    zrItemListFree(&merged);
    zrItemListFree(&below);
}

// A link met below "default" is resolved from the root, as every other
// link is, not below "default".
TEST_F(Listing, DefaultsFollowTheirLinksFromTheRoot) {
    make(u"default/win");
    link(u"default/win", u"lib");
    make(u"lib/fromRoot");
    make(u"default/lib/belowDefault");
    EXPECT_EQ(enumerate(u"any/win"), u"fromRoot");
}

TEST_F(Listing, CyclesOfLinksEndWithTheNamesOnTheCycle) {
    make(u"self/s");
    link(u"self", u"self");
    make(u"p/fromP");
    make(u"q/fromQ");
    link(u"p", u"q");
    link(u"q", u"p");
    make(u"m/n/fromN");
    link(u"m", u"m/n");
    link(u"m/n", u"m");
    EXPECT_EQ(enumerate(u"self"), u"s");
    EXPECT_EQ(enumerate(u"p"), u"fromP\nfromQ");
    EXPECT_EQ(enumerate(u"m"), u"fromN\nn");
    EXPECT_EQ(enumerate(u"self/x"), u"");
    EXPECT_EQ(enumerate(u"m/x/y"), u"");
}

// An item on a cycle of links is gathered once: enumerating a self-linked
// item costs no more allocations than the same item without its link.
TEST_F(Listing, ItemOnACycleIsGatheredOnce) {
    std::u16string expected;
    for (int i = 100; i < 180; ++i) {
        std::u16string name = u"k" + std::u16string(1, u'0' + i / 100) +
                              std::u16string(1, u'0' + i / 10 % 10) +
                              std::u16string(1, u'0' + i % 10);
        make((u"plain/" + name).c_str());
        make((u"self/" + name).c_str());
        expected += (expected.empty() ? u"" : u"\n") + name;
    }
    link(u"self", u"self");
    auto allocationsFailed = [&](const char16_t *path, long succeed) {
        zrMemFaultConfig(succeed, -1);
        std::u16string listed = enumerate(path);
        long failed = zrMemFaultsInjected();
        zrMemFaultConfig(0, 0);
        return failed ? std::u16string() : listed;
    };
    long needed = 0;
    while (allocationsFailed(u"plain", needed).empty())
        ++needed;
    EXPECT_EQ(allocationsFailed(u"plain", needed), expected);
    EXPECT_EQ(allocationsFailed(u"self", needed), expected);
}

// ---- Failed allocations -------------------------------------------------

// Whichever part's entry cannot be had (the own children, those along the
// own link, those below "default" or along its link, a later growth of the
// list), the enumeration fails with status 12 and the empty text, never a
// shortened list, and leaks nothing.
TEST_F(Listing, EnumFailsWithNoMemoryWhenAnyEntryCannotBeHad) {
    make(u"full/o/o1");
    make(u"full/o/o2");
    link(u"full/o", u"lib");
    link(u"bare/o", u"lib");
    make(u"lib/l1");
    make(u"default/o/d1");
    link(u"default/o", u"more");
    make(u"more/m1");
    make(u"linked/o");
    link(u"default/linked", u"more");
    for (int i = 0; i < 80; ++i)
        make((u"many/" + u16(100 + i)).c_str());
    struct Case {
        const char16_t *path;
        long succeed, fail;
        const char *why;
    } cases[] = {
        {u"full/o", 0, 1, "own children"},
        {u"bare/o", 0, 1, "children along the own link"},
        {u"gone/o", 0, 1, "children below default"},
        {u"linked", 0, 1, "children along the link below default"},
        {u"many", 1, 1, "the list's second block (80 children)"},
        {u"full/o", 0, -1, "no memory at all"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_NE(enumerate(c.path), u"") << "the case lists nothing without a fault";
        long live = zrMemLiveBlocks();
        zrMemFaultConfig(c.succeed, c.fail);
        std::u16string listed = enumerate(c.path);
        long injected = zrMemFaultsInjected();
        zrMemFaultConfig(0, 0);
        EXPECT_GT(injected, 0);
        EXPECT_EQ(listed, u"errno=12|");
        EXPECT_EQ(zrMemLiveBlocks(), live);
    }
    EXPECT_EQ(enumerate(u"full/o"), u"d1\nl1\nm1\no1\no2");
}

// collectChildren fails as well when a merge along the links fails.
TEST_F(Listing, CollectChildrenFailsWhenAMergeAlongTheLinksFails) {
    link(u"a", u"b");
    make(u"b/y");
    zrItemList merged;
    zrMemFaultConfig(0, 1);
    errno = 0;
    EXPECT_FALSE(tree.collectChildren(nullptr, u"a", &merged, 0));
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    zrMemFaultConfig(0, 0);
    zrItemListFree(&merged);
}

TEST_F(Listing, MergeChildFailsWithTheListUnchanged) {
    zrItemList merged;
    for (int i = 0; i < 32; ++i) {
        make((u"p/" + u16(100 + i)).c_str());
        ASSERT_TRUE(tree.mergeChild(&merged, find(u"p")->childAt(i)));
    }
    make(u"p/0");
    zrPropTreeItem **items = merged.items;
    zrMemFaultConfig(0, 1);
    errno = 0;
    EXPECT_FALSE(tree.mergeChild(&merged, find(u"p/0")));
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    // A name already there needs no room.
    EXPECT_TRUE(tree.mergeChild(&merged, find(u"p/100")));
    zrMemFaultConfig(0, 0);
    EXPECT_EQ(merged.count, 32);
    EXPECT_EQ(merged.items, items);
    EXPECT_EQ(text(merged.items[0]->name), u"100");
    ASSERT_TRUE(tree.mergeChild(&merged, find(u"p/0")));
    EXPECT_EQ(text(merged.items[0]->name), u"0");
    EXPECT_EQ(merged.count, 33);
    zrItemListFree(&merged);
}
