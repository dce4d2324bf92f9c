// normalize_test.cpp - path roots, file name normalisation and the
// environment expansion beneath it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/mem.h"
#include "base/wstr.h"
#include "platform/env.h"
#include "propfile/normalize.h"
#include "zrpropfile.h"

namespace {

// normalizePath of a heap copy of text; "<null>" when it fails.
std::u16string normalized(const std::u16string &text) {
    // The heap copy is handed over, so no pointer to it is kept. normalizePath is expected to
    // release it even when it fails, which the live-block counts in the failure tests below check.
    char16_t *result = normalizePath(zrWDup(text.c_str()));
    if (!result)
        return u"<null>";
    std::u16string out = result;
    // A successful result is a heap text that the caller must free.
    zrMemFree(result);
    return out;
}

// The expansion of text through a buffer of exactly the reported size.
std::u16string expanded(const std::u16string &text) {
    // A null buffer of size 0 only measures. The size includes the terminating zero, so "100%"
    // reports 5 and the empty text 1; that keeps back() and pop_back() valid for every input here.
    size_t size = zrOsExpandEnv(text.c_str(), nullptr, 0);
    std::u16string out(size, u'?');
    EXPECT_EQ(zrOsExpandEnv(text.c_str(), out.data(), size), size);
    EXPECT_EQ(out.back(), u'\0');
    out.pop_back();
    return out;
}

class Environment : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZRTEST_DIR", "/srv/data", 1);
        // The UTF-8 bytes of U+00E9 and U+1F600. The second lies beyond the 16-bit range and must
        // become a surrogate pair, so the expansion is 7 units long.
        setenv("ZRTEST_UTF8", "caf\xc3\xa9-\xf0\x9f\x98\x80", 1);
        // The surrounding environment might define it, and the undefined-name rows would then
        // expand.
        unsetenv("ZRTEST_UNDEFINED");
    }
    void TearDown() override {
        unsetenv("ZRTEST_DIR");
        unsetenv("ZRTEST_UTF8");
        // Set by one test only, but removed here so that it goes away however that test ends.
        unsetenv("ZRTEST_BAD");
    }
};

} // namespace

TEST(SkipPathRoot, FindsTheEndOfEachKindOfRoot) {
    struct Case {
        const char16_t *path;
        size_t rootLength;
    } cases[] = {
        {u"C:\\dir", 3},          {u"C:dir", 2},
        {u"c:", 2},               {u"\\dir", 1},
        {u"dir\\x", 0},           {u"1:\\x", 0},
        {u"\\\\srv\\sh\\d", 9},   {u"\\\\srv\\sh", 8},
        {u"\\\\srv", 5},          {u"\\\\?\\C:\\d", 7},
        {u"\\\\.\\C:x", 6},       {u"\\\\?\\UNC\\srv\\sh\\d", 15},
        {u"\\\\?\\UNC\\srv", 11}, {u"\\\\?\\unc\\srv\\sh\\d", 4},
        {u"\u00c4:\\x", 0},
    };
    // The failure text narrows each unit to a char, which garbles the non-ASCII row in the message
    // but not in the comparison.
    for (const Case &c : cases)
        EXPECT_EQ(skipPathRoot(c.path) - c.path, static_cast<ptrdiff_t>(c.rootLength))
            << std::string(c.path, c.path + zrWLen(c.path));
}

TEST(SkipPathRoot, ReturnsNullAndEmptyUnchanged) {
    const char16_t *empty = u"";
    EXPECT_EQ(skipPathRoot(nullptr), nullptr);
    EXPECT_EQ(skipPathRoot(empty), empty);
}

TEST(NormalizePath, TidiesSeparatorsAndDots) {
    struct Case {
        const char16_t *input, *result;
    } cases[] = {
        {u"C:/data//x/", u"C:\\data\\x"},
        {u"//server/share/", u"\\\\server\\share\\"},
        {u"//server/share/dir/", u"\\\\server\\share\\dir"},
        {u"\\\\\\x", u"\\\\x"},
        {u"a\\\\\\x", u"a\\x"},
        {u"dir\\", u"dir"},
        {u"C:\\", u"C:\\"},
        {u"\\", u"\\"},
        {u"C:dir\\", u"C:dir"},
        {u"\\\\?\\C:\\d\\", u"\\\\?\\C:\\d"},
        {u"\\\\?\\UNC\\srv\\sh\\", u"\\\\?\\UNC\\srv\\sh\\"},
        {u"a...b", u"a..b"},
        {u".....", u".."},
        {u"x/..../y", u"x\\..\\y"},
        {u"..\\y\\", u"..\\y"},
        {u"./a.b/", u".\\a.b"},
        {u"", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalized(c.input), c.result) << std::string(c.input, c.input + zrWLen(c.input));
}

TEST(NormalizePath, NullGivesNullAndLeavesStatus) {
    errno = 1234;
    EXPECT_EQ(normalizePath(nullptr), nullptr);
    EXPECT_EQ(errno, 1234);
}

// The slashes inside the variable's value come out as backslashes, which works only if expansion
// runs first.
TEST_F(Environment, ExpandsReferencesBeforeTidying) {
    EXPECT_EQ(normalized(u"%ZRTEST_DIR%/x.xml"), u"\\srv\\data\\x.xml");
    EXPECT_EQ(normalized(u"%ZRTEST_UNDEFINED%//x/"), u"%ZRTEST_UNDEFINED%\\x");
}

TEST_F(Environment, ExpansionKeepsWhatNamesNoVariable) {
    struct Case {
        const char16_t *input, *result;
    } cases[] = {
        {u"%ZRTEST_DIR%", u"/srv/data"},
        {u"a%ZRTEST_DIR%b%ZRTEST_DIR%", u"a/srv/datab/srv/data"},
        {u"%ZRTEST_UNDEFINED%", u"%ZRTEST_UNDEFINED%"},
        {u"%ZRTEST_UNDEFINED%ZRTEST_DIR%", u"%ZRTEST_UNDEFINED%ZRTEST_DIR%"},
        {u"100%", u"100%"},
        {u"50% of %ZRTEST_DIR%", u"50% of %ZRTEST_DIR%"}, // "% of %" names no variable
        {u"%%ZRTEST_DIR%", u"%%ZRTEST_DIR%"},
        {u"%ZRTEST_UTF8%", u"caf\u00e9-\U0001F600"},
        {u"", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expanded(c.input), c.result) << std::string(c.input, c.input + zrWLen(c.input));
}

// The full text "[/srv/data]" has 11 units plus the terminator, hence 12. Six units of room hold
// five characters and the terminator.
TEST_F(Environment, ExpansionTruncatesToTheBufferAndStillCountsAll) {
    char16_t buffer[6] = {u'?', u'?', u'?', u'?', u'?', u'?'};
    EXPECT_EQ(zrOsExpandEnv(u"[%ZRTEST_DIR%]", buffer, 6), 12u);
    EXPECT_EQ(std::u16string(buffer), u"[/srv");
}

TEST_F(Environment, ValueThatIsNotUtf8FailsWithStatus14) {
    setenv("ZRTEST_BAD", "\xff\xfe", 1);
    long before = zrMemLiveBlocks();
    errno = 0;
    EXPECT_EQ(normalized(u"%ZRTEST_BAD%/x"), u"<null>");
    EXPECT_EQ(errno, ZR_STATUS_EXPAND_FAILED);
    EXPECT_EQ(zrMemLiveBlocks(), before);
}

TEST_F(Environment, EveryFailedAllocationReleasesTheInput) {
    // Counted before the input is made, so an equal count afterwards means the input was released
    // along with everything else.
    long before = zrMemLiveBlocks();
    // Fails allocation 0, then 1, and so on, until a run finishes with no fault injected: k has
    // then passed the last allocation, and that run must succeed.
    for (long k = 0;; ++k) {
        // Made before the fault is armed, so that k counts only allocations inside normalizePath.
        char16_t *input = zrWDup(u"%ZRTEST_DIR%//x/");
        zrMemFaultConfig(k, 1);
        errno = 0;
        char16_t *result = normalizePath(input);
        bool injected = zrMemFaultsInjected() > 0;
        // Disarmed before the checks and the next round's copy, which must be able to allocate.
        zrMemFaultConfig(0, 0);
        if (!injected) {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(std::u16string(result), u"\\srv\\data\\x");
            zrMemFree(result);
            break;
        }
        EXPECT_EQ(result, nullptr);
        EXPECT_TRUE(errno == ZR_STATUS_NO_MEMORY || errno == ZR_STATUS_EXPAND_FAILED) << errno;
        EXPECT_EQ(zrMemLiveBlocks(), before) << "allocation " << k;
    }
}
