// mbconv_test.cpp - 8-bit text <-> UTF-16 in the current C locale: the
// "C" locale's byte-for-unit mapping, a UTF-8 locale with surrogate pairs,
// truncation at character boundaries and invalid input (-1, status 22).
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <string>

#include "platform/mbconv.h"
#include "zrpropfile.h"

namespace {

// Runs each test in the named locale and restores "C" afterwards.
class MbConv : public ::testing::Test {
protected:
    // The locale belongs to the whole process, so one left set here would change what the
    // conversions of the next test do.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    // setlocale returns null for a name it cannot honour and leaves the locale as it was. The
    // UTF-8 tests skip on false, because they would otherwise run under "C" rules and fail.
    static bool useLocale(const char *name) { return std::setlocale(LC_ALL, name) != nullptr; }
};

using CLocale = MbConv;
using Utf8Locale = MbConv;

} // namespace

// Bytes start at 1 because a zero would end the text, which leaves 255 of them. Each one must come
// back unchanged after both conversions, including those from 0x80 up, where a signed char is
// negative.
TEST_F(CLocale, EveryByteIsTheUnitOfTheSameValueAndBack) {
    for (const char *name : {"C", "POSIX"}) {
        ASSERT_TRUE(useLocale(name));
        EXPECT_TRUE(zrOsLocaleIsLatin1()) << name;
        std::string bytes;
        std::u16string units;
        for (int b = 1; b < 256; ++b) {
            bytes += static_cast<char>(b);
            units += static_cast<char16_t>(b);
        }
        char16_t wide[300];
        // The result counts units without the terminator, so 255 bytes give 255 although 256 units
        // are written.
        ASSERT_EQ(zrOsMbToWide(wide, 300, bytes.c_str(), bytes.size()), 255) << name;
        EXPECT_EQ(std::u16string(wide), units) << name;
        char narrow[300];
        ASSERT_EQ(zrOsWideToMb(narrow, 300, units.c_str()), 255) << name;
        EXPECT_EQ(std::string(narrow), bytes) << name;
    }
}

// The room counts the terminator: "abcd" with room for 3 gives two units and a zero, and room for
// 1 gives the empty text and 0. In the first case the NUL at index 2 ends the text before the 5
// source bytes are used up.
TEST_F(CLocale, StopsAtNulAtTheByteCountAndAtTheRoom) {
    struct Case {
        const char *bytes;
        size_t srcBytes, dstUnits;
        const char16_t *units;
    } cases[] = {
        {"ab\0cd", 5, 16, u"ab"}, {"abcd", 2, 16, u"ab"}, {"abcd", 4, 3, u"ab"},
        {"abcd", 4, 1, u""},      {"", 0, 4, u""},
    };
    for (const Case &c : cases) {
        // The '#' must be overwritten even when the result is empty, which proves that a
        // terminator was written.
        char16_t wide[16] = {u'#'};
        long n = zrOsMbToWide(wide, c.dstUnits, c.bytes, c.srcBytes);
        EXPECT_EQ(std::u16string(wide), c.units) << c.srcBytes << "/" << c.dstUnits;
        EXPECT_EQ(n, static_cast<long>(std::u16string(c.units).size()));
    }
    char narrow[3] = {'#'};
    // Three units meet room for two bytes and the terminator. Running out of room is no error: the
    // result is the count that fitted, 2, not -1.
    EXPECT_EQ(zrOsWideToMb(narrow, 3, u"\u00ff\u00e9x"), 2);
    EXPECT_EQ(std::string(narrow), "\xff\xe9");
}

TEST_F(CLocale, UnitAboveFFHasNoByte) {
    char narrow[16] = {'#'};
    errno = 0;
    // Failure is -1 even though "ok" was converted, and that part stays in the buffer with its
    // terminator.
    EXPECT_EQ(zrOsWideToMb(narrow, 16, u"ok\u0100more"), -1);
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
    EXPECT_EQ(std::string(narrow), "ok");
}

TEST_F(Utf8Locale, ConvertsCharactersAndSurrogatePairs) {
    if (!useLocale("C.UTF-8"))
        GTEST_SKIP() << "no UTF-8 locale";
    EXPECT_FALSE(zrOsLocaleIsLatin1());
    // Four characters take 1 + 2 + 3 + 4 = 10 bytes but 5 units, because the last one needs a
    // surrogate pair. These are the two counts expected below.
    const char bytes[] = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"; // a, e acute, euro, U+1F600
    const char16_t units[] = u"a\u00e9\u20ac\xd83d\xde00";
    char16_t wide[16];
    // The array size includes the literal's own terminator, which is not part of the text to
    // convert.
    ASSERT_EQ(zrOsMbToWide(wide, 16, bytes, sizeof bytes - 1), 5);
    EXPECT_EQ(std::u16string(wide), units);
    char narrow[16];
    ASSERT_EQ(zrOsWideToMb(narrow, 16, units), 10);
    EXPECT_EQ(std::string(narrow), bytes);
}

TEST_F(Utf8Locale, TruncatesAtCharacterBoundaries) {
    if (!useLocale("C.UTF-8"))
        GTEST_SKIP() << "no UTF-8 locale";
    char16_t wide[8] = {u'#'};
    // Room for two units: "a" and only half of the pair, so just "a".
    EXPECT_EQ(zrOsMbToWide(wide, 3, "a\xf0\x9f\x98\x80", 5), 1);
    EXPECT_EQ(std::u16string(wide), u"a");
    char narrow[8] = {'#'};
    // Room for two bytes: "a" and not half of e acute.
    EXPECT_EQ(zrOsWideToMb(narrow, 3, u"a\u00e9"), 1);
    EXPECT_EQ(std::string(narrow), "a");
}

TEST_F(Utf8Locale, InvalidInputIsStatus22WithTheTextBeforeIt) {
    if (!useLocale("C.UTF-8"))
        GTEST_SKIP() << "no UTF-8 locale";
    struct Case {
        const char *bytes;
        const char *why;
    } cases[] = {
        {"ok\xff", "byte that starts nothing"},
        {"ok\xc3(", "broken sequence"},
        {"ok\xc3", "sequence cut by the end"},
        {"ok\xed\xa0\x80", "encoded surrogate"},
    };
    for (const Case &c : cases) {
        char16_t wide[16] = {u'#'};
        // Cleared for each case, so that the status left by the one before cannot pass for this
        // one.
        errno = 0;
        // The byte count ends right after the text, so "ok\xc3" stops in the middle of a
        // character. That is invalid input, not a truncation that succeeds with 2.
        EXPECT_EQ(zrOsMbToWide(wide, 16, c.bytes, std::string(c.bytes).size()), -1) << c.why;
        EXPECT_EQ(errno, ZR_STATUS_INVALID) << c.why;
        EXPECT_EQ(std::u16string(wide), u"ok") << c.why;
    }
    // A high surrogate at the end, a low one with no high before it, and a high one followed by
    // 'A'. The 'A' is written as an escape because a plain one would be read as another hex digit
    // of the unit before it.
    for (const char16_t *units : {u"ok\xd800", u"ok\xdc00x", u"ok\xd800\x0041"}) {
        char narrow[16] = {'#'};
        errno = 0;
        EXPECT_EQ(zrOsWideToMb(narrow, 16, units), -1) << "lone surrogate";
        EXPECT_EQ(errno, ZR_STATUS_INVALID);
        EXPECT_EQ(std::string(narrow), "ok");
    }
}
