// format_test.cpp - bounded formatting of UTF-16 formats.
#include "diag/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Formats into a local buffer and compares the bytes, so a test states only the format, its
// arguments and, for truncation, the size. That size includes the terminator and must not exceed
// the 256 bytes of the buffer. The argument list is handed to the formatter by pointer. The
// overload without a size passes the full 256, and the wide tests call their formatter directly
// because they also check the count returned and the unit behind the terminator.
std::string utf8(size_t size, const char16_t *format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    zrFormatUtf8(buffer, size, format, &args);
    va_end(args);
    return buffer;
}

std::string utf8(const char16_t *format, auto... args) {
    return utf8(256, format, args...);
}

TEST(Format, MessageConversions) {
    EXPECT_EQ(utf8(u"plain text"), "plain text");
    EXPECT_EQ(utf8(u"100%% sure"), "100% sure");
    EXPECT_EQ(utf8(u"(prop '%ls'?)", u"a/b"), "(prop 'a/b'?)");
    // A char16_t passed through "..." is promoted to int, and the cast spells out the type that
    // arrives.
    EXPECT_EQ(utf8(u"(name='%ls', wrong char='%lc')", u"a b", int(u' ')),
              "(name='a b', wrong char=' ')");
    EXPECT_EQ(utf8(u"(%i bytes)", 66), "(66 bytes)");
    // Written as a subtraction because 2147483648 does not fit an int. Its magnitude does not fit
    // either, so negating the value in the formatter would overflow.
    EXPECT_EQ(utf8(u"%i", -2147483647 - 1), "-2147483648");
    EXPECT_EQ(utf8(u"(function=%08x?)", uint32_t(0x1003)), "(function=00001003?)");
    EXPECT_EQ(utf8(u"%08x", uint32_t(0xFFFFFFFFu)), "ffffffff");
    EXPECT_EQ(utf8(u"%X/%u", 0xABCu, 7u), "ABC/7");
    // The sign counts towards the width, so -42 with %05i has room for two zeros only.
    EXPECT_EQ(utf8(u"[%5i|%-4i|%05i]", 42, 42, -42), "[   42|42  |-0042]");
    EXPECT_EQ(utf8(u"%.2ls", u"abc"), "ab");
    EXPECT_EQ(utf8(u"%s", "bytes"), "bytes");
}

TEST(Format, NullStringAndNullFormat) {
    EXPECT_EQ(utf8(u"'%ls'", static_cast<const char16_t *>(nullptr)), "'(null)'");
    EXPECT_EQ(utf8(nullptr), "");
}

TEST(Format, TextThatIsNoConversionStandsAsWritten) {
    EXPECT_EQ(utf8(u"50%q"), "50%q");
    EXPECT_EQ(utf8(u"end %"), "end %");
    EXPECT_EQ(utf8(u"%l"), "%l");
}

TEST(Format, EncodesUtf8WithSurrogatePairs) {
    EXPECT_EQ(utf8(u"\u00e9\u20ac"), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(utf8(u"%ls", u"\U0001F600"), "\xF0\x9F\x98\x80");
    // A high surrogate followed by 'x' and a low one on its own: each becomes U+FFFD, and the 'x'
    // between them survives.
    const char16_t lone[] = {0xD800, u'x', 0xDC00, 0};
    EXPECT_EQ(utf8(u"%ls", lone), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    EXPECT_EQ(utf8(u"%lc", 0xDBFF), "\xEF\xBF\xBD");
}

TEST(Format, Utf8TruncatesAtCharacterBoundary) {
    EXPECT_EQ(utf8(4, u"abcdef"), "abc");
    // Size 3 leaves two bytes for text. "a" takes one and e acute needs two, so it is dropped
    // whole; size 4 holds both.
    EXPECT_EQ(utf8(3, u"a\u00e9"), "a");
    EXPECT_EQ(utf8(4, u"a\u00e9"), "a\xC3\xA9");
    EXPECT_EQ(utf8(4, u"\U0001F600"), "");
    EXPECT_EQ(utf8(1, u"%ls", u"anything"), "");
}

TEST(Format, WideTruncatesAndTerminates) {
    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The full text would have 10 units. The result is the 4 that were stored, not the length that
    // was needed.
    EXPECT_EQ(zrFormatWideV(buffer, 5, u"(%08x)", 0x1011u), 4u);
    EXPECT_EQ(std::u16string(buffer), u"(000");
    // Index 4 holds the terminator, so this is the first unit that must stay untouched.
    EXPECT_EQ(buffer[5], u'#');
    EXPECT_EQ(zrFormatWideV(buffer, 1, u"abc"), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(zrFormatWideV(buffer, 8, u"%ls-%i", u"ab", 12), 5u);
    EXPECT_EQ(std::u16string(buffer), u"ab-12");
}

TEST(Format, HugeWidthIsBoundedByTheBuffer) {
    // The padding has to stop at the room for five characters, before the number itself is
    // reached.
    EXPECT_EQ(utf8(6, u"%999999999i", 1), "     ");
}

} // namespace
