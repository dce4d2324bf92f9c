// platform_test.cpp - the Windows sides of environment expansion and of the
// "C" locale's 8-bit conversion, where the POSIX suites assume UTF-8
// environments and a "POSIX" locale name.
#include <gtest/gtest.h>
#include <windows.h>

#include <clocale>
#include <string>

#include "platform/env.h"
#include "platform/mbconv.h"

namespace {

std::u16string expand(const char16_t *text, size_t room) {
    std::u16string out(room, u'#');
    size_t size = zrOsExpandEnv(text, out.data(), room);
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out + u"|" + std::u16string(1, static_cast<char16_t>(u'0' + size));
}

} // namespace

// Values are UTF-16 in the environment, surrogate pairs included.
TEST(WinEnvironment, ExpandsUtf16ValuesAndKeepsUndefinedNames) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZRWIN_V", L"\u00E9\U0001F600"));
    SetEnvironmentVariableW(L"ZRWIN_UNDEFINED", nullptr);
    struct Case {
        const char16_t *text;
        size_t room;
        std::u16string result; // text, "|", size with the terminator
    } cases[] = {
        {u"a%ZRWIN_V%b", 16, u"a\u00E9\U0001F600b|6"},
        {u"%ZRWIN_UNDEFINED%", 32, u"%ZRWIN_UNDEFINED%|" + std::u16string(1, u'0' + 18)},
        {u"%%x%", 8, u"%%x%|5"},
        {u"a%ZRWIN_V%b", 3, u"a\u00E9|6"}, // the head of the whole result
        {u"a%ZRWIN_V%b", 1, u"|6"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expand(c.text, c.room), c.result) << c.room;
    EXPECT_EQ(zrOsExpandEnv(u"%ZRWIN_V%", nullptr, 0), 4u);
    SetEnvironmentVariableW(L"ZRWIN_V", nullptr);
}

TEST(WinCLocale, EveryByteIsTheUnitOfTheSameValueAndBack) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    std::string bytes;
    std::u16string units;
    for (int b = 1; b < 256; ++b) {
        bytes += static_cast<char>(b);
        units += static_cast<char16_t>(b);
    }
    char16_t wide[300];
    ASSERT_EQ(zrOsMbToWide(wide, 300, bytes.c_str(), bytes.size()), 255);
    EXPECT_EQ(std::u16string(wide), units);
    char narrow[300];
    ASSERT_EQ(zrOsWideToMb(narrow, 300, units.c_str()), 255);
    EXPECT_EQ(std::string(narrow), bytes);
    errno = 0;
    EXPECT_EQ(zrOsWideToMb(narrow, 300, u"ab\u0100c"), -1);
    EXPECT_EQ(errno, 22);
    EXPECT_EQ(std::string(narrow), "ab");
}
