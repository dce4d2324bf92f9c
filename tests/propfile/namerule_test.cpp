// namerule_test.cpp - the property name rule: accepted units and the
// message for the first refused one.
#include <gtest/gtest.h>

#include <string>

#include "propfile/operations.h"
#include "support/syslib_capture.h"

namespace {

// 67 units: 10 digits, 52 letters and five signs, the last of them a single backslash.
const std::u16string kAcceptedAscii =
    u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_.-/\\";

TEST(NameRule, AcceptsExactlyTheListedAsciiUnits) {
    SysLibCapture capture;
    // Starts at 1 because a zero unit would end the name.
    for (char16_t unit = 1; unit < 0x80; ++unit) {
        // The unit stands between two accepted letters, so the verdict depends on it alone.
        const char16_t name[] = {u'a', unit, u'b', 0};
        bool expected = kAcceptedAscii.find(unit) != std::u16string::npos;
        EXPECT_EQ(checkPropertyName(name), expected) << "unit " << static_cast<int>(unit);
    }
    // One report for each refused unit: 127 tried less 67 accepted leaves 60.
    EXPECT_EQ(capture.count(), 0x7Fu - kAcceptedAscii.size());
}

TEST(NameRule, AcceptsEmptyNamesPathsAndUnitsFromDecimal128Up) {
    SysLibCapture capture;
    // Among them the first and last units of the upper range, a surrogate pair and the empty name.
    const char16_t *names[] = {
        u"", u"Aa0_.-/\\z9", u"caf\u00e9", u"\u0080", u"\uffff", u"\xd800\xdc00", u"//",
    };
    for (const char16_t *name : names)
        EXPECT_TRUE(checkPropertyName(name));
    EXPECT_EQ(capture.count(), 0u);
}

TEST(NameRule, ReportsTheWholeNameAndTheFirstRefusedUnit) {
    // In "x y:z" both the space and the colon are refused; only the space, which comes first, may
    // be reported.
    const struct {
        const char16_t *name;
        const char *message;
    } cases[] = {
        {u"a b", "[zrpropfile] (name='a b', wrong char=' ')"},
        {u"a:b", "[zrpropfile] (name='a:b', wrong char=':')"},
        {u"*", "[zrpropfile] (name='*', wrong char='*')"},
        {u"x y:z", "[zrpropfile] (name='x y:z', wrong char=' ')"},
        {u"\u00e9/a?", "[zrpropfile] (name='\u00e9/a?', wrong char='?')"},
    };
    for (const auto &c : cases) {
        // A fresh capture for each case, so that a count of 1 means one report for this name.
        SysLibCapture capture;
        EXPECT_FALSE(checkPropertyName(c.name));
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.last().code, static_cast<uint32_t>(ZR_STATUS_INVALID));
        EXPECT_EQ(capture.last().text, c.message);
    }
}

// The name at every place in a block, the refused unit anywhere in it.
TEST(NameRule, FindsTheFirstRefusedUnitWhereverTheNameAndTheUnitLie) {
    // 16 units, many at the edges of the accepted ranges; doubled below, they make a name of 32.
    const std::u16string accepted = u"Zz09_.-/\\\u0080\uffffAaYy8";
    // Eight starts of two bytes each cover every unit position in a 16-byte block.
    for (size_t start = 0; start < 8; ++start) {
        // The last value, 32, lies past the name and stands for no refused unit, the one case that
        // must be accepted.
        for (size_t bad = 0; bad <= 2 * accepted.size(); ++bad) {
            // The units before the name are themselves refused, so a check that looked at them
            // would fail the accepted case.
            std::u16string buffer(start, u'*');
            buffer += accepted + accepted;
            if (bad < 2 * accepted.size())
                buffer[start + bad] = u' ';
            const char16_t *name = buffer.c_str() + start;
            SysLibCapture capture;
            EXPECT_EQ(checkPropertyName(name), bad == 2 * accepted.size())
                << "start " << start << " bad " << bad;
            EXPECT_EQ(capture.count(), bad < 2 * accepted.size() ? 1u : 0u);
        }
    }
}

} // namespace
