// resolve_test.cpp - path resolution: findItem with parent-link retries,
// findItemOrDefault and createPath, including cycles of links and very deep
// paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "base/mem.h"
#include "support/stack_use.h"
#include "tree/tree.h"
#include "tree_helpers.h"

namespace {

using Resolve = TreeFixture;

// n components "c/c/.../c".
std::u16string repeatPath(size_t n, const std::u16string &component = u"c") {
    std::u16string path;
    for (size_t i = 0; i < n; ++i)
        path += (i ? u"/" : u"") + component;
    return path;
}

} // namespace

TEST_F(Resolve, SeparatorRunsAndBothSlashesAreEquivalent) {
    zrPropTreeItem *b = tree.createPath(nullptr, u"a/b");
    ASSERT_NE(b, nullptr);
    for (const char16_t *path : {u"a/b", u"/a//b/", u"a\\b", u"\\a\\\\b\\", u"a\\/b"})
        EXPECT_EQ(find(path), b) << text(path).size();
    for (const char16_t *path : {u"", u"/", u"\\", u"//\\"})
        EXPECT_EQ(find(path), &tree.root);
    zrPropTreeItem *a = find(u"a");
    EXPECT_EQ(tree.findItem(a, u"/b", nullptr, nullptr, 0), b);
    EXPECT_EQ(tree.findItem(a, u"", nullptr, nullptr, 0), a);
}

TEST_F(Resolve, NamesAreCaseSensitiveAndMissesAreStatus2) {
    set(u"Color", u"red");
    errno = 0;
    EXPECT_EQ(find(u"color"), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_NOT_FOUND);
    errno = 0;
    EXPECT_EQ(find(u"Color/x/y"), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_NOT_FOUND);
    errno = 0;
    EXPECT_EQ(find(nullptr), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
    EXPECT_EQ(tree.findItem(nullptr, u"Color", nullptr, nullptr, 101), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
}

TEST_F(Resolve, FirstOfEqualSiblingsWinsAndNamelessArePassedOver) {
    zrPropTreeItem *nameless = new (std::nothrow) zrPropTreeItem;
    ASSERT_TRUE(tree.root.appendChild(nameless));
    zrPropTreeItem *first = tree.createPath(nullptr, u"x");
    zrPropTreeItem *second = new (std::nothrow) zrPropTreeItem;
    ASSERT_TRUE(second->storeName(u"x"));
    ASSERT_TRUE(tree.root.appendChild(second));
    EXPECT_EQ(find(u"x"), first);
    EXPECT_EQ(tree.createPath(nullptr, u"x"), first);
    EXPECT_EQ(tree.root.count, 3);
}

TEST_F(Resolve, LongComponentsSplitAt256Units) {
    std::u16string letters(300, u'q');
    zrPropTreeItem *item = tree.createPath(nullptr, letters.c_str());
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(tree.root.count, 1);
    EXPECT_EQ(text(tree.root.childAt(0)->name), std::u16string(256, u'q'));
    EXPECT_EQ(text(item->name), std::u16string(44, u'q'));
    EXPECT_EQ(find(letters.c_str()), item);
    EXPECT_EQ(find((std::u16string(256, u'q') + u"/" + std::u16string(44, u'q')).c_str()), item);
}

// Names that a component's compare could take for it: a prefix, a longer
// name, one with a separator, names sharing their first units (and tag),
// names of the longest component's length and beyond.
TEST_F(Resolve, AChildMatchesOnlyTheWholeComponent) {
    const std::u16string r256(256, u'r'), q257(257, u'q');
    const char16_t *names[] = {u"abcd1", u"abcd2", u"abc", u"abcd/x", r256.c_str(), q257.c_str(),
                               u"wxyz"};
    for (const char16_t *name : names) {
        zrPropTreeItem *child = new (std::nothrow) zrPropTreeItem;
        ASSERT_TRUE(child->storeName(name));
        ASSERT_TRUE(tree.root.appendChild(child));
    }
    zrPropTreeItem *s = tree.createPath(tree.root.childAt(4), u"s");
    // Neither is wxyze wxyz/e, nor q257 q256/q.
    ASSERT_NE(tree.createPath(tree.root.childAt(6), u"e"), nullptr);
    ASSERT_NE(tree.createPath(tree.root.childAt(5), u"q"), nullptr);
    const struct {
        std::u16string path;
        zrPropTreeItem *expected;
    } cases[] = {
        {u"abc", tree.root.childAt(2)},   {u"abc//", tree.root.childAt(2)},
        {u"ab", nullptr},                  {u"abcd", nullptr},
        {u"abcd2", tree.root.childAt(1)}, {u"abcd3", nullptr},
        {u"abcd/x", nullptr},              {r256, tree.root.childAt(4)},
        {r256 + u"s", s},                  {r256 + u"\\s", s},
        {std::u16string(255, u'r'), nullptr}, {q257, nullptr},
        {u"wxyze", nullptr},               {u"wxyz/e", tree.root.childAt(6)->childAt(0)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(find(c.path.c_str()), c.expected) << text(c.path.c_str()).size();
}

TEST_F(Resolve, DescendsAtMost100ComponentsDirectly) {
    std::u16string path100 = repeatPath(100), path101 = repeatPath(101);
    zrPropTreeItem *deepest = tree.createPath(nullptr, path101.c_str());
    ASSERT_NE(deepest, nullptr);
    EXPECT_NE(find(path100.c_str()), nullptr);
    errno = 0;
    EXPECT_EQ(find(path101.c_str()), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_NOT_FOUND);
}

TEST_F(Resolve, MissingComponentIsInheritedThroughParentLink) {
    zrPropTreeItem *size = tree.createPath(nullptr, u"fonts/standard/size");
    zrPropTreeItem *standard = find(u"fonts/standard");
    link(u"title", u"fonts/standard");
    zrPropTreeItem *container = nullptr;
    bool direct = true;
    EXPECT_EQ(tree.findItem(nullptr, u"title/size", &container, &direct, 0), size);
    EXPECT_EQ(container, standard);
    EXPECT_FALSE(direct);

    // The own child wins and keeps the flag.
    zrPropTreeItem *own = tree.createPath(nullptr, u"title/size");
    direct = true;
    EXPECT_EQ(tree.findItem(nullptr, u"title/size", &container, &direct, 0), own);
    EXPECT_EQ(container, find(u"title"));
    EXPECT_TRUE(direct);
}

TEST_F(Resolve, RetryTakesOverWhenRestFailsBelowOwnChild) {
    tree.createPath(nullptr, u"title/sub");
    zrPropTreeItem *x = tree.createPath(nullptr, u"fonts/standard/sub/x");
    link(u"title", u"fonts/standard");
    bool direct = true;
    EXPECT_EQ(tree.findItem(nullptr, u"title/sub/x", nullptr, &direct, 0), x);
    EXPECT_FALSE(direct);
}

// A level of a retry path retries in turn.  Below the retry "lib/c1/c2/x"
// (its rest "c2////////x" read from the lookup's path) the item c2 lacks x,
// so the level of c1 retries "<248 units>/c2/x": joined with one "/", as
// every retry path is, it fits the 256 units; with the rest's own run of
// separators it would lose the x.
TEST_F(Resolve, LevelOfARetryPathRetriesThroughItsOwnLink) {
    const std::u16string target(248, u't');
    link(u"a", u"lib");
    tree.createPath(nullptr, u"lib/c1/c2");
    link(u"lib/c1", target.c_str());
    zrPropTreeItem *c2 = tree.createPath(nullptr, (target + u"/c2").c_str());
    zrPropTreeItem *x = tree.createPath(nullptr, (target + u"/c2/x").c_str());
    zrPropTreeItem *container = nullptr;
    bool direct = true;
    EXPECT_EQ(tree.findItem(nullptr, u"a/c1/c2////////x", &container, &direct, 0), x);
    EXPECT_EQ(container, c2);
    EXPECT_FALSE(direct);
}

TEST_F(Resolve, DeepestLinkIsTriedFirst) {
    zrPropTreeItem *viaB = tree.createPath(nullptr, u"lb/c");
    zrPropTreeItem *viaA = tree.createPath(nullptr, u"la/b/c");
    tree.createPath(nullptr, u"a/b");
    link(u"a", u"la");
    link(u"a/b", u"lb");
    EXPECT_EQ(find(u"a/b/c"), viaB);
    ASSERT_TRUE(tree.setParent(u"a/b", nullptr));
    EXPECT_EQ(find(u"a/b/c"), viaA);
}

TEST_F(Resolve, RetryPathIsCutAt256Units) {
    // link (250) + "/" + "size" is 255 units: found; with a longer link
    // the joined path loses its tail and resolves to a different item.
    std::u16string target(250, u't');
    zrPropTreeItem *size = tree.createPath(nullptr, (target + u"/size").c_str());
    link(u"a", target.c_str());
    EXPECT_EQ(find(u"a/size"), size);

    std::u16string longTarget(253, u'u');
    zrPropTreeItem *cut = tree.createPath(nullptr, (longTarget + u"/si").c_str());
    tree.createPath(nullptr, (longTarget + u"/size").c_str());
    link(u"b", longTarget.c_str());
    EXPECT_EQ(find(u"b/size"), cut);
}

TEST_F(Resolve, DefaultFallbackNeedsTwoInnerSeparators) {
    zrPropTreeItem *bc = tree.createPath(nullptr, u"default/b/c");
    zrPropTreeItem *b = find(u"default/b");
    EXPECT_EQ(tree.findItemOrDefault(u"a/b/c"), bc);
    EXPECT_EQ(tree.findItemOrDefault(u"/a/b/c/"), bc);
    EXPECT_EQ(tree.findItemOrDefault(u"a//b"), b); // units counted, not runs
    errno = 0;
    EXPECT_EQ(tree.findItemOrDefault(u"a/b"), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_NOT_FOUND);
    EXPECT_EQ(tree.findItemOrDefault(u"//a/b//"), nullptr);
    EXPECT_EQ(tree.findItemOrDefault(u"a/b/x"), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_NOT_FOUND);
    EXPECT_EQ(tree.findItemOrDefault(u""), &tree.root);
}

TEST_F(Resolve, DefaultFallbackMissingDefaultIsStatus2) {
    tree.createPath(nullptr, u"defaults/b/c");
    errno = 0;
    EXPECT_EQ(tree.findItemOrDefault(u"a/b/c"), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_NOT_FOUND);
}

TEST_F(Resolve, CreatePathMakesOnlyTheMissingItems) {
    zrPropTreeItem *c = tree.createPath(nullptr, u"a/b/c");
    ASSERT_NE(c, nullptr);
    zrPropTreeItem *a = find(u"a");
    ASSERT_EQ(tree.root.count, 1);
    ASSERT_EQ(a->count, 1);
    ASSERT_EQ(a->childAt(0)->count, 1);
    EXPECT_EQ(a->childAt(0)->childAt(0), c);
    EXPECT_EQ(text(c->name), u"c");

    EXPECT_EQ(tree.createPath(nullptr, u"\\a/b//c/"), c);
    EXPECT_EQ(tree.createPath(a, u"b/c"), c);
    for (const char16_t *path : {u"", u"/", u"\\"})
        EXPECT_EQ(tree.createPath(a, path), a);
    EXPECT_EQ(a->count, 1);
    errno = 0;
    EXPECT_EQ(tree.createPath(nullptr, nullptr), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
}

TEST_F(Resolve, CreatePathFollowsNoLinkAndNoDefault) {
    tree.createPath(nullptr, u"fonts/size");
    tree.createPath(nullptr, u"default/size");
    link(u"title", u"fonts");
    zrPropTreeItem *made = tree.createPath(nullptr, u"title/size");
    EXPECT_NE(made, find(u"fonts/size"));
    EXPECT_EQ(find(u"title")->count, 1);
}

// Each allocation of createPath fails in turn: per new level the item, its
// name and the container's array (first a full one to grow, then fresh
// ones).
TEST(CreatePath, OutOfMemoryKeepsEarlierItemsAndLeaksNothing) {
    long step = 0;
    for (;; ++step) {
        zrPropertyTree tree;
        zrPropTreeItem *full = tree.createPath(nullptr, u"full");
        for (int i = 0; i < 32; ++i)
            ASSERT_NE(tree.createPath(full, u16(i).c_str()), nullptr);
        long live = zrMemLiveBlocks();
        zrMemFaultConfig(step, 1);
        errno = 0;
        zrPropTreeItem *made = tree.createPath(nullptr, u"full/new/deeper/deepest");
        bool injected = zrMemFaultsInjected() > 0;
        zrMemFaultConfig(0, 0);
        if (!injected) {
            EXPECT_NE(made, nullptr);
            break;
        }
        EXPECT_EQ(made, nullptr) << step;
        EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY) << step;
        // The levels completed before the failing one stay, named.
        long kept = 0;
        for (zrPropTreeItem *at = full->childAt(32); at; at = at->childAt(0)) {
            EXPECT_NE(at->name, nullptr) << step;
            ++kept;
        }
        EXPECT_EQ(kept, step / 3) << step;
        if (kept) {
            ASSERT_TRUE(tree.removeProperty(u"full/new"));
        }
        EXPECT_EQ(full->count, 32) << step;
        EXPECT_EQ(zrMemLiveBlocks(), live) << step;
    }
    EXPECT_EQ(step, 9);
}

// ---- Cycles of parent links --------------------------------------------

TEST_F(Resolve, CyclesOfLinksEndAsMisses) {
    std::u16string deep = repeatPath(90, u"d");
    struct Case {
        const char *what;
        std::u16string path, target, lookup;
    };
    const Case cases[] = {
        {"self link", u"a", u"a", u"a/x"},
        {"self link, deeper miss", u"a", u"a", u"a/x/y/z"},
        {"mutual links", u"p", u"q", u"p/x"},
        {"link to own child", u"m", u"m/n", u"m/n/x"},
        {"ring of three", u"w", u"u", u"u/x"},
        {"deep link to itself", deep, deep, deep + u"/x"},
    };
    tree.createPath(nullptr, u"m/n");
    link(u"q", u"p");
    link(u"u", u"v");
    link(u"v", u"w");
    for (const Case &c : cases) {
        link(c.path.c_str(), c.target.c_str());
        errno = 0;
        EXPECT_EQ(find(c.lookup.c_str()), nullptr) << c.what;
        EXPECT_EQ(errno, ZR_STATUS_NOT_FOUND) << c.what;
        EXPECT_EQ(tree.findItemOrDefault(c.lookup.c_str()), nullptr) << c.what;
    }
}

TEST_F(Resolve, CycleElsewhereLeavesOtherResultsAlone) {
    link(u"a", u"b");
    link(u"b", u"a");
    zrPropTreeItem *x = tree.createPath(nullptr, u"b/x");
    bool direct = true;
    EXPECT_EQ(tree.findItem(nullptr, u"a/x", nullptr, &direct, 0), x);
    EXPECT_FALSE(direct);
    EXPECT_EQ(find(u"a/y"), nullptr);
    EXPECT_EQ(find(u"b/x"), x); // the lookup after a spent budget starts afresh
}

TEST_F(Resolve, FanningCyclesEndAsMisses) {
    // Every level of the path retries through a link back to the top, so
    // the misses multiply at every level.
    std::u16string path;
    for (int i = 0; i < 8; ++i) {
        path += (i ? u"/" : u"") + std::u16string(u"f");
        link(path.c_str(), u"f");
    }
    errno = 0;
    EXPECT_EQ(find((path + u"/x").c_str()), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_NOT_FOUND);
}

TEST_F(Resolve, DoublingAcyclicRetriesEndAsMisses) {
    // No cycle, but a miss below x<i>/x is retried both through the link of
    // x<i>/x and through that of x<i>, each naming x<i+1>/x: the retries
    // double at every level, 2^40 of them without a bound on their number.
    for (int i = 0; i < 40; ++i) {
        std::u16string next = u"x" + u16(i + 1);
        link((u"x" + u16(i) + u"/x").c_str(), (next + u"/x").c_str());
        link((u"x" + u16(i)).c_str(), next.c_str());
    }
    errno = 0;
    EXPECT_EQ(find(u"x0/x/miss"), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_NOT_FOUND);
    // A target at the far end is still reached, by the first way tried.
    zrPropTreeItem *far = tree.createPath(nullptr, u"x40/x/hit");
    EXPECT_EQ(find(u"x0/x/hit"), far);
}

TEST_F(Resolve, LongAcyclicChainOfLinksResolves) {
    // l0 -> l1 -> ... -> l60, only the last holds the child.
    for (int i = 0; i < 60; ++i)
        link((u"l" + u16(i)).c_str(), (u"l" + u16(i + 1)).c_str());
    zrPropTreeItem *leaf = tree.createPath(nullptr, u"l60/leaf");
    EXPECT_EQ(find(u"l0/leaf"), leaf);
}

// ---- Very deep paths ----------------------------------------------------

TEST_F(Resolve, HundredThousandLevelsAreCreatedRemovedAndDestroyed) {
    const std::u16string path = repeatPath(100000, u"n");
    long live = zrMemLiveBlocks();
    {
        zrPropertyTree deep;
        zrPropTreeItem *deepest = deep.createPath(nullptr, path.c_str());
        ASSERT_NE(deepest, nullptr);
        EXPECT_EQ(deep.createPath(nullptr, path.c_str()), deepest);
        EXPECT_TRUE(deep.removeProperty(u"n"));
        EXPECT_EQ(deep.root.count, 0);

        ASSERT_NE(deep.createPath(nullptr, path.c_str()), nullptr);
        EXPECT_TRUE(deep.removeProperty(u"/"));
        EXPECT_EQ(deep.root.count, 0);

        ASSERT_NE(deep.createPath(nullptr, path.c_str()), nullptr); // left to the destructor
    }
    EXPECT_EQ(zrMemLiveBlocks(), live);
}

// ---- Stack use ------------------------------------------------------------

// Chains c, c/c, ... of `levels` items, each linking to the deepest one, so
// that a miss below any of them retries down the whole chain again: every
// retry opens `levels` lookup levels inside the one before, until a bound
// of the lookup ends it.  The worst lookups, and the operations built on
// them (also at the end of a chain of value links), run on a measured
// stack: a host thread of 64 KB must hold them.
TEST(ResolveStack, WorstLookupsThroughSelfLinkedChainsStayBelow64KB) {
    size_t worst = 0;
    for (int levels : {1, 2, 5, 20, 21, 50, 100}) {
        SCOPED_TRACE(testing::Message() << levels << " levels");
        zrPropertyTree tree;
        std::u16string deepest = u"c";
        for (int i = 1; i < levels; ++i)
            deepest += u"/c";
        std::u16string path;
        for (int i = 0; i < levels; ++i) {
            path += (i ? u"/" : u"") + std::u16string(u"c");
            ASSERT_TRUE(tree.setParent(path.c_str(), deepest.c_str()));
        }
        const std::u16string miss = u"c/x", deepMiss = deepest + u"/x/y";
        // A chain of 100 value-less links that ends in the worst miss.
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(tree.setParent((u"v" + u16(i)).c_str(),
                                       i < 99 ? (u"v" + u16(i + 1)).c_str() : deepMiss.c_str()));
        char16_t buffer[64];
        const std::function<void()> operations[] = {
            [&] { EXPECT_EQ(tree.findItem(nullptr, miss.c_str(), nullptr, nullptr, 0), nullptr); },
            [&] { EXPECT_EQ(tree.findItem(nullptr, deepMiss.c_str(), nullptr, nullptr, 0), nullptr); },
            [&] { EXPECT_EQ(tree.testProperty(miss.c_str(), 0), ZRPF_FOUND_NONE); },
            [&] { EXPECT_EQ(tree.testProperty(u"v0", 0), ZRPF_FOUND_NONE); },
            [&] { EXPECT_FALSE(tree.getValue(u"v0", buffer, 64)); },
            [&] { EXPECT_FALSE(tree.getValue(deepMiss.c_str(), buffer, 64)); },
            [&] { EXPECT_TRUE(tree.enumChildren(miss.c_str(), buffer, 64)); },
            [&] { EXPECT_FALSE(tree.removeProperty(deepMiss.c_str())); },
        };
        for (const auto &operation : operations) {
            size_t used = stackBytesUsed(operation);
            if (used == 0)
                GTEST_SKIP() << "no stack of the test's own on this platform";
            worst = std::max(worst, used);
        }
    }
    std::printf("worst stack of a lookup: %zu bytes\n", worst);
    EXPECT_LT(worst, size_t{64} * 1024);
}
