// tree_test.cpp - the value, parent-link, classification and removal
// operations of zrPropertyTree, their failed allocations and their ends
// over cycles of parent links.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/mem.h"
#include "tree/tree.h"
#include "tree_helpers.h"

namespace {

// "errno=<n>" as TreeFixture::value reports a failure.
std::u16string failed(int status) { return u"errno=" + u16(status); }

class TreeQuery : public TreeFixture {
protected:
    // Links <p>0 -> <p>1 -> ... -> <p><n>, with the value "end" at <p><n>.
    void buildChain(const std::u16string &prefix, int n) {
        for (int i = 0; i < n; ++i)
            link((prefix + u16(i)).c_str(), (prefix + u16(i + 1)).c_str());
        set((prefix + u16(n)).c_str(), u"end");
    }

    // getParent: the link, or "errno=<n>|" and the buffer after it.
    std::u16string linkOf(const char16_t *path, int32_t size = 256) {
        return query(&zrPropertyTree::getParent, path, size);
    }
};

} // namespace

// ---- setValue / getValue ------------------------------------------------

TEST_F(TreeQuery, SetValueCreatesPathWithValueOnLastItemOnly) {
    set(u"a/b", u"1");
    EXPECT_EQ(value(u"a/b"), u"1");
    EXPECT_EQ(value(u"a"), failed(ZR_STATUS_NO_VALUE));
    set(u"a/b", u"");
    EXPECT_EQ(value(u"a/b"), u"");
    set(u"a/b", u"replaced");
    EXPECT_EQ(value(u"/a\\b/"), u"replaced");
    EXPECT_EQ(value(u"a/b", 4), u"rep");
    EXPECT_EQ(value(u"a/b", 1), u"");
    EXPECT_EQ(tree.root.count, 1);
    EXPECT_EQ(value(u"missing"), failed(ZR_STATUS_NOT_FOUND));
}

TEST_F(TreeQuery, RootIsNeverAValueOrLinkHolder) {
    for (const char16_t *path : {u"", u"/", u"\\//"}) {
        errno = 0;
        EXPECT_FALSE(tree.setValue(path, u"x"));
        EXPECT_EQ(errno, ZR_STATUS_INVALID);
        errno = 0;
        EXPECT_FALSE(tree.setParent(path, u"x"));
        EXPECT_EQ(errno, ZR_STATUS_INVALID);
        EXPECT_EQ(value(path), failed(ZR_STATUS_INVALID));
        EXPECT_EQ(linkOf(path), failed(ZR_STATUS_INVALID) + u"|?");
    }
    EXPECT_EQ(tree.root.count, 0);
    EXPECT_EQ(tree.root.value, nullptr);
    EXPECT_EQ(tree.root.parent, nullptr);
}

// A change may create only items that a lookup of the same path reaches:
// at most 100 components, counted as the lookup counts them (a run of more
// than 256 units is two components).  A deeper path creates nothing.
TEST_F(TreeQuery, ChangesBeyondTheLookupDepthAreRefused) {
    auto components = [](int n, const std::u16string &last = u"c") {
        std::u16string path;
        for (int i = 1; i < n; ++i)
            path += u"c/";
        return path + last;
    };
    const std::u16string longRun(300, u'q');
    struct Case {
        std::u16string path;
        bool reachable;
        const char *why;
    } cases[] = {
        {components(100), true, "100 components"},
        {u"//" + components(100) + u"\\", true, "100 components among separator runs"},
        {components(99, longRun), true, "98 components and a run split in two"},
        {components(100, longRun), false, "99 components and a run split in two"},
        {components(101), false, "101 components"},
        {components(5000), false, "far deeper"},
    };
    for (const Case &c : cases) {
        for (bool setsValue : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.why << (setsValue ? ", value" : ", link"));
            zrPropertyTree fresh;
            errno = 0;
            bool ok = setsValue ? fresh.setValue(c.path.c_str(), u"v")
                                : fresh.setParent(c.path.c_str(), u"v");
            int status = errno;
            EXPECT_EQ(ok, c.reachable);
            EXPECT_EQ(fresh.findItem(nullptr, c.path.c_str(), nullptr, nullptr, 0) != nullptr,
                      c.reachable);
            if (!c.reachable) {
                EXPECT_EQ(status, ZR_STATUS_INVALID);
                EXPECT_EQ(fresh.root.count, 0);
            }
        }
    }
}

TEST_F(TreeQuery, NullValueRemovesValueButKeepsItem) {
    set(u"a", u"1");
    set(u"a", nullptr);
    EXPECT_NE(find(u"a"), nullptr);
    EXPECT_EQ(value(u"a"), failed(ZR_STATUS_NO_VALUE));
    set(u"b", u"from b");
    link(u"a", u"b");
    EXPECT_EQ(value(u"a"), u"from b");
}

TEST_F(TreeQuery, ValueIsInheritedAlongAtMost100Links) {
    buildChain(u"l", 100);
    EXPECT_EQ(value(u"l0"), u"end");
    EXPECT_EQ(tree.testProperty(u"l0", 0), ZRPF_FOUND_INHERITED);
    buildChain(u"m", 101);
    EXPECT_EQ(value(u"m1"), u"end");
    EXPECT_EQ(value(u"m0"), failed(ZR_STATUS_NO_MEMORY));
}

TEST_F(TreeQuery, OwnValueWinsOverLinkAndLinkEndsWithoutValue) {
    set(u"target", u"linked");
    set(u"own", u"mine");
    link(u"own", u"target");
    EXPECT_EQ(value(u"own"), u"mine");

    tree.createPath(nullptr, u"bare");
    tree.createPath(nullptr, u"deep/item");
    struct Case {
        const char16_t *link;
        const char *why;
    } cases[] = {
        {u"nowhere", "link names nothing"},
        {u"/", "link names the root"},
        {u"", "empty link names the root"},
        {u"bare", "linked item has neither value nor link"},
        {u"deep", "linked item's children give no value"},
    };
    for (const Case &c : cases) {
        link(u"heir", c.link);
        EXPECT_EQ(value(u"heir"), failed(ZR_STATUS_NO_VALUE)) << c.why;
    }
}

TEST_F(TreeQuery, ValuesFallBackOnDefault) {
    set(u"default/b/c", u"fallback");
    set(u"default/x", u"top");
    set(u"default", u"itself");
    set(u"real/b/c", u"own");
    EXPECT_EQ(value(u"a/b/c"), u"fallback");
    EXPECT_EQ(value(u"real/b/c"), u"own");
    // One inner separator gives no fallback, though testProperty finds one.
    EXPECT_EQ(value(u"a/x"), failed(ZR_STATUS_NOT_FOUND));
    EXPECT_EQ(value(u"x"), failed(ZR_STATUS_NOT_FOUND));
    EXPECT_EQ(tree.testProperty(u"x", 0), ZRPF_FOUND_DEFAULT); // "default" itself
    EXPECT_EQ(tree.testProperty(u"a/x", 0), ZRPF_FOUND_DEFAULT);
    // A link is resolved with the fallback too.
    link(u"heir", u"z/b/c");
    EXPECT_EQ(value(u"heir"), u"fallback");
}

// ---- setParent / getParent ----------------------------------------------

TEST_F(TreeQuery, ParentLinkIsStoredAndReturnedVerbatim) {
    link(u"a/b", u"no/such\\item//");
    EXPECT_EQ(linkOf(u"a/b"), u"no/such\\item//");
    EXPECT_EQ(linkOf(u"a/b", 6), u"no/su");
    EXPECT_EQ(linkOf(u"a"), failed(ZR_STATUS_NO_VALUE) + u"|");
    EXPECT_EQ(linkOf(u"x/y"), failed(ZR_STATUS_NOT_FOUND) + u"|?");
    // The link, not what it leads to; the fallback applies to the path.
    link(u"default/b/c", u"elsewhere");
    EXPECT_EQ(linkOf(u"q/b/c"), u"elsewhere");
    ASSERT_TRUE(tree.setParent(u"a/b", nullptr));
    EXPECT_EQ(find(u"a/b")->parent, nullptr);
}

// ---- testProperty -------------------------------------------------------

TEST_F(TreeQuery, TestPropertyClassifiesEveryWayToAValue) {
    set(u"own", u"1");
    set(u"fonts/size", u"12");
    link(u"title", u"fonts");               // title/size found by a retry
    link(u"heir", u"own");                  // value-less, link to a value
    link(u"heir2", u"heir");                // two links to a value
    tree.createPath(nullptr, u"bare");      // neither value nor link
    link(u"dead", u"bare");                 // link to a value-less end
    link(u"dangling", u"nowhere");          // link names nothing
    set(u"default/d/v", u"dv");
    set(u"default/top", u"t");
    link(u"default/d/l", u"own");           // default counterpart inherits
    link(u"default/d/i", u"heir");          // ... through a further link
    link(u"default/d/e", u"bare");
    link(u"viadef", u"z/d/v");              // link resolved through default
    buildChain(u"c", 102);                  // links tested up to depth 100

    struct Case {
        const char16_t *path;
        int32_t code;
    } cases[] = {
        {u"own", ZRPF_FOUND_OWN},
        {u"title/size", ZRPF_FOUND_INHERITED},
        {u"heir", ZRPF_FOUND_INHERITED},
        {u"heir2", ZRPF_FOUND_INHERITED},
        {u"bare", ZRPF_FOUND_EMPTY},
        {u"dead", ZRPF_FOUND_EMPTY},
        {u"dangling", ZRPF_FOUND_EMPTY},    // "nowhere" names "default"
        {u"", ZRPF_FOUND_EMPTY},
        {u"//", ZRPF_FOUND_EMPTY},
        {u"missing", ZRPF_FOUND_EMPTY},     // the "default" item itself
        {u"x/d/v", ZRPF_FOUND_DEFAULT},
        {u"x/d/l", ZRPF_FOUND_DEFAULT},
        {u"x/d/i", ZRPF_FOUND_DEFAULT},
        {u"x/d/e", ZRPF_FOUND_EMPTY},
        {u"x/d/none", ZRPF_FOUND_NONE},
        {u"x/top", ZRPF_FOUND_DEFAULT},     // one separator is enough here
        {u"x", ZRPF_FOUND_EMPTY},           // the "default" item itself
        {u"viadef", ZRPF_FOUND_DEFAULT},
        {u"c1", ZRPF_FOUND_INHERITED},
        {u"c0", ZRPF_FOUND_NONE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tree.testProperty(c.path, 0), c.code) << text(c.path).size() << " " << c.code;
}

TEST(TestProperty, WithoutDefaultMissingPathsAreNone) {
    zrPropertyTree tree;
    ASSERT_TRUE(tree.setValue(u"a", u"1"));
    ASSERT_TRUE(tree.setParent(u"dangling", u"nowhere"));
    EXPECT_EQ(tree.testProperty(u"dangling", 0), ZRPF_FOUND_NONE);
    EXPECT_EQ(tree.testProperty(u"x", 0), ZRPF_FOUND_NONE);
    EXPECT_EQ(tree.testProperty(u"x/a", 0), ZRPF_FOUND_NONE);
    EXPECT_EQ(tree.testProperty(u"a/b", 0), ZRPF_FOUND_NONE);
}

// ---- removeProperty -----------------------------------------------------

TEST_F(TreeQuery, RemovePropertyTakesOnlyDirectItemsWithTheirSubtrees) {
    set(u"a/x/deep", u"1");
    set(u"a/y", u"2");
    set(u"a/z", u"3");
    set(u"lib/inherited", u"4");
    link(u"b", u"lib");
    long live = zrMemLiveBlocks();

    for (const char16_t *path : {u"missing", u"a/missing", u"b/inherited"}) {
        errno = 0;
        EXPECT_FALSE(tree.removeProperty(path));
        EXPECT_EQ(errno, ZR_STATUS_NOT_FOUND);
    }
    EXPECT_EQ(zrMemLiveBlocks(), live);
    EXPECT_EQ(value(u"b/inherited"), u"4");

    ASSERT_TRUE(tree.removeProperty(u"/a/x/"));
    zrPropTreeItem *a = find(u"a");
    ASSERT_EQ(a->count, 2);
    EXPECT_EQ(text(a->childAt(0)->name), u"y");
    EXPECT_EQ(text(a->childAt(1)->name), u"z");
    EXPECT_EQ(zrMemLiveBlocks(), live - 6); // x, deep: item, name each; deep's value, x's array
}

TEST_F(TreeQuery, RemovingTheRootEmptiesTheTreeDefaultIncluded) {
    set(u"a/b", u"1");
    set(u"default/b", u"2");
    for (const char16_t *path : {u"/", u""}) {
        ASSERT_TRUE(tree.removeProperty(path));
        EXPECT_EQ(tree.root.count, 0);
        EXPECT_EQ(tree.root.capacity, 0);
        EXPECT_EQ(tree.root.children, nullptr);
        EXPECT_EQ(text(tree.root.name), u"zrproperty");
    }
    EXPECT_EQ(value(u"x/b"), failed(ZR_STATUS_NOT_FOUND));
    set(u"again", u"3");
    EXPECT_EQ(tree.root.capacity, 32);
}

// ---- Failed allocations -------------------------------------------------

using Store = bool (zrPropertyTree::*)(const char16_t *, const char16_t *);

class SetOutOfMemory : public ::testing::TestWithParam<Store> {
protected:
    void TearDown() override { zrMemFaultConfig(0, 0); }
};

// Fails each allocation of a set in turn: per new level the item, its name
// and a fresh children array of the container, then the stored text.  The
// levels made before the failing step stay (named, without value or link),
// the old text of the existing item stays and no block is lost.
TEST_P(SetOutOfMemory, EachFailedStepKeepsEarlierItemsAndLeaksNothing) {
    Store store = GetParam();
    long step = 0;
    for (;; ++step) {
        long before = zrMemLiveBlocks();
        {
            zrPropertyTree tree;
            ASSERT_TRUE((tree.*store)(u"a", u"old"));
            zrPropTreeItem *a = tree.findItem(nullptr, u"a", nullptr, nullptr, 0);
            long live = zrMemLiveBlocks();
            zrMemFaultConfig(step, 1);
            errno = 0;
            bool made = (tree.*store)(u"a/b/c", u"new");
            bool injected = zrMemFaultsInjected() > 0;
            zrMemFaultConfig(0, 0);
            if (!injected) {
                EXPECT_TRUE(made);
                break;
            }
            EXPECT_FALSE(made) << step;
            EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY) << step;
            long kept = 0;
            for (zrPropTreeItem *at = a->childAt(0); at; at = at->childAt(0), ++kept) {
                EXPECT_NE(at->name, nullptr) << step;
                EXPECT_EQ(at->value, nullptr) << step;
                EXPECT_EQ(at->parent, nullptr) << step;
            }
            EXPECT_EQ(kept, step / 3) << step;
            EXPECT_EQ(zrMemLiveBlocks() - live, 3 * kept) << step;
            EXPECT_TRUE(text(a->value) == u"old" || text(a->parent) == u"old") << step;

            // Replacing the existing text fails as a whole.
            zrMemFaultConfig(0, 1);
            EXPECT_FALSE((tree.*store)(u"a", u"a much longer text than before"));
            zrMemFaultConfig(0, 0);
            EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
            EXPECT_TRUE(text(a->value) == u"old" || text(a->parent) == u"old") << step;
        }
        EXPECT_EQ(zrMemLiveBlocks(), before) << step;
    }
    EXPECT_EQ(step, 7);
}

INSTANTIATE_TEST_SUITE_P(TreeQuery, SetOutOfMemory,
                         ::testing::Values(&zrPropertyTree::setValue, &zrPropertyTree::setParent),
                         [](const auto &info) {
                             return info.index == 0 ? std::string("setValue")
                                                    : std::string("setParent");
                         });

// ---- Cycles of parent links ---------------------------------------------

// Value inheritance and classification over links that lead back to where
// they started end: the step limit stops getValue (status 12), the depth
// limit testProperty (none), and lookups below the cycle miss (status 2).
TEST_F(TreeQuery, CyclesOfLinksEndForValuesAndClassification) {
    link(u"self", u"self");
    link(u"p", u"q");
    link(u"q", u"p");
    link(u"m", u"m/n");
    link(u"m/n", u"m");
    struct Case {
        const char16_t *path;
        std::u16string value;
        int32_t code;
    } cases[] = {
        {u"self", failed(ZR_STATUS_NO_MEMORY), ZRPF_FOUND_NONE},
        {u"p", failed(ZR_STATUS_NO_MEMORY), ZRPF_FOUND_NONE},
        {u"m", failed(ZR_STATUS_NO_MEMORY), ZRPF_FOUND_NONE},
        {u"m/n", failed(ZR_STATUS_NO_MEMORY), ZRPF_FOUND_NONE},
        {u"self/x", failed(ZR_STATUS_NOT_FOUND), ZRPF_FOUND_NONE},
        {u"p/x/y", failed(ZR_STATUS_NOT_FOUND), ZRPF_FOUND_NONE},
        {u"m/x", failed(ZR_STATUS_NOT_FOUND), ZRPF_FOUND_NONE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(value(c.path), c.value) << text(c.path).size();
        EXPECT_EQ(tree.testProperty(c.path, 0), c.code) << text(c.path).size();
        errno = 0;
        EXPECT_FALSE(tree.removeProperty((std::u16string(c.path) + u"/x").c_str()));
        EXPECT_EQ(errno, ZR_STATUS_NOT_FOUND);
    }
    // A value on the cycle is found from every item of it.
    set(u"q", u"on the ring");
    EXPECT_EQ(value(u"p"), u"on the ring");
    EXPECT_EQ(tree.testProperty(u"p", 0), ZRPF_FOUND_INHERITED);
}
