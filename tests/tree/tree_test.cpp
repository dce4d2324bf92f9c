// tree_test.cpp - the value, parent-link, classification and removal
// operations of zrPropertyTree.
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
    // Links l0 -> l1 -> ... -> l<n>, with the value "end" at l<n>.
    void buildChain(int n) {
        for (int i = 0; i < n; ++i)
            link((u"l" + u16(i)).c_str(), (u"l" + u16(i + 1)).c_str());
        set((u"l" + u16(n)).c_str(), u"end");
    }
};

} // namespace

TEST_F(TreeQuery, SetValueCreatesPathWithValueOnLastItemOnly) {
    set(u"a/b", u"1");
    EXPECT_EQ(value(u"a/b"), u"1");
    EXPECT_EQ(value(u"a"), failed(ZR_STATUS_NO_VALUE));
    set(u"a/b", u"");
    EXPECT_EQ(value(u"a/b"), u"");
    set(u"a/b", u"replaced");
    EXPECT_EQ(value(u"/a\\b/"), u"replaced");
    EXPECT_EQ(value(u"a/b", 4), u"rep");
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
        char16_t buffer[8];
        errno = 0;
        EXPECT_FALSE(tree.getParent(path, buffer, 8));
        EXPECT_EQ(errno, ZR_STATUS_INVALID);
    }
    EXPECT_EQ(tree.root.count, 0);
    EXPECT_EQ(tree.root.value, nullptr);
    EXPECT_EQ(tree.root.parent, nullptr);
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

TEST_F(TreeQuery, ValueIsInheritedAlongLinksUpTo100Steps) {
    buildChain(100);
    EXPECT_EQ(value(u"l0"), u"end");
    EXPECT_EQ(tree.testProperty(u"l0", 0), ZRPF_FOUND_INHERITED);
}
