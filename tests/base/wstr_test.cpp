// wstr_test.cpp - the UTF-16 string helpers: length, equality, copies,
// truncated copies and stores into owned fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>

#include "base/mem.h"
#include "base/wstr.h"
#include "zrpropfile.h"

namespace {

// Covers helpers that take null as "no text", which differs from the empty text in equality and in
// stored fields but counts as length 0. Copies and stored fields live in blocks of the module
// allocator, so the tests use its live-block count to find leaks and its fault hook to make an
// allocation fail. The fixture switches the hook off after each test, because its setting would
// carry over to the next.
class WStr : public ::testing::Test {
protected:
    void TearDown() override { zrMemFaultConfig(0, 0); }
};

} // namespace

TEST_F(WStr, LengthAndEqualityKeepNullApartFromEmpty) {
    EXPECT_EQ(zrWLen(nullptr), 0u);
    EXPECT_EQ(zrWLen(u""), 0u);
    EXPECT_EQ(zrWLen(u"abc"), 3u);
    // Unequal lengths are tried in both orders, to catch a comparison that stops at the end of the
    // shorter text. The last pair differs only in case, which is not folded.
    struct Case {
        const char16_t *a, *b;
        bool equal;
    } cases[] = {
        {nullptr, nullptr, true}, {nullptr, u"", false}, {u"", nullptr, false},
        {u"", u"", true},         {u"ab", u"abc", false}, {u"abc", u"ab", false},
        {u"abc", u"abc", true},   {u"abc", u"abd", false}, {u"\u00e9", u"\u00c9", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zrWEqual(c.a, c.b), c.equal) << zrWLen(c.a) << " " << zrWLen(c.b);
}

TEST_F(WStr, DupMakesAPrivateCopyOrFailsWithStatus12) {
    const char16_t original[] = u"copy me";
    long live = zrMemLiveBlocks();
    char16_t *copy = zrWDup(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_EQ(std::u16string(copy), original);
    zrMemFree(copy);

    errno = 0;
    // Null in gives null out with errno untouched. That is how a caller tells it from a failed
    // allocation, which also returns null but sets the status.
    EXPECT_EQ(zrWDup(nullptr), nullptr);
    EXPECT_EQ(errno, 0);
    zrMemFaultConfig(0, 1);
    EXPECT_EQ(zrWDup(original), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    EXPECT_EQ(zrMemLiveBlocks(), live);
}

// The size counts the terminator: "abcdef" with size 4 keeps three units, 6 loses the last one,
// and 7 is the first size that holds it all.
TEST_F(WStr, CopyTruncatedAlwaysTerminates) {
    struct Case {
        const char16_t *text;
        size_t size;
        const char16_t *copied;
    } cases[] = {
        {u"abcdef", 1, u""},    {u"abcdef", 4, u"abc"}, {u"abcdef", 6, u"abcde"},
        {u"abcdef", 7, u"abcdef"}, {u"abcdef", 64, u"abcdef"}, {u"", 8, u""},
        {nullptr, 8, u""},
    };
    for (const Case &c : cases) {
        char16_t buffer[64];
        // The filler makes any write visible, whether it is padding or an overrun.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        size_t written = zrWCopyTruncated(buffer, c.size, c.text);
        EXPECT_EQ(std::u16string(buffer), c.copied) << c.size;
        EXPECT_EQ(written, zrWLen(c.copied)) << c.size;
        EXPECT_EQ(buffer[written + 1], u'#') << "nothing written past the terminator";
    }
}

TEST_F(WStr, StoreReplacesClearsAndKeepsTheOldTextOnFailure) {
    long live = zrMemLiveBlocks();
    char16_t *field = nullptr;
    ASSERT_TRUE(zrWStore(&field, u""));
    // Storing the empty text allocates a block, so the field is not null.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(std::u16string(field), u"");
    ASSERT_TRUE(zrWStore(&field, u"a longer text"));
    EXPECT_EQ(std::u16string(field), u"a longer text");
    ASSERT_TRUE(zrWStore(&field, u"short"));
    EXPECT_EQ(std::u16string(field), u"short");
    // Three stores leave a single block, so the texts replaced were not leaked.
    EXPECT_EQ(zrMemLiveBlocks(), live + 1);

    zrMemFaultConfig(0, 1);
    errno = 0;
    // At 21 units this is longer than any text stored before, so even a store that reused its
    // block would need new memory.
    EXPECT_FALSE(zrWStore(&field, u"does not fit any more"));
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    EXPECT_EQ(std::u16string(field), u"short");

    ASSERT_TRUE(zrWStore(&field, nullptr));
    EXPECT_EQ(field, nullptr);
    // Clearing a field that is already null succeeds as well.
    ASSERT_TRUE(zrWStore(&field, nullptr));
    EXPECT_EQ(zrMemLiveBlocks(), live);
}
