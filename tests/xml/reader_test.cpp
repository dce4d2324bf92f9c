// reader_test.cpp - zrXmlReader's tokens: classification, quoting, both
// forms, chunk boundaries, odd sizes, a lost token and failing reads.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xml/reader_fixture.h"
#include "zrpropfile.h"

namespace {

const std::string kNul(1, '\0');

struct TokenCase {
    const char *input;
    std::vector<Token> expected;
};

// The 8-bit form; every case is also read as UTF-16 (the same characters,
// one unit each), which must give the same tokens.
const TokenCase kTokenCases[] = {
    {"hello <a>", {{TokenText, "hello "}, {TokenStartTag, "<a>"}}},
    {"<a/>", {{TokenEmptyTag, "<a/>"}}},
    {"<a />", {{TokenEmptyTag, "<a />"}}},
    {"<a / >", {{TokenEmptyTag, "<a / >"}}},
    {"<a/ b>", {{TokenStartTag, "<a/ b>"}}},
    {"<a v=\"/\">", {{TokenStartTag, "<a v=\"/\">"}}},
    {"<a v=\">\"/>", {{TokenEmptyTag, "<a v=\">\"/>"}}},
    {"</a/>", {{TokenEndTag, "</a/>"}}},
    {"< a>", {{TokenStartTag, "< a>"}}},
    {"<><a>", {{TokenStartTag, "<><a>"}}},
    {"<!-->", {{TokenComment, "<!-->"}}},
    {"<?>", {{TokenInstruction, "<?>"}}},
    {"<?a > ?>x", {{TokenInstruction, "<?a > ?>"}, {TokenText, "x"}}},
    {"<?a \"?>\" ?>", {{TokenInstruction, "<?a \"?>\" ?>"}}},
    {"<!-- a > b -->", {{TokenComment, "<!-- a > b -->"}}},
    {"<!-- \" --> \" --><a>", {{TokenComment, "<!-- \" --> \" -->"}, {TokenStartTag, "<a>"}}},
    {"<!DOCTYPE x><a>", {{TokenText, "<!DOCTYPE x>"}, {TokenStartTag, "<a>"}}},
    {"<!-x<a>", {{TokenText, "<!-x"}, {TokenStartTag, "<a>"}}},
    {" \t\r\n<a>\r\n  </a>  ", {{TokenStartTag, "<a>"}, {TokenEndTag, "</a>"}}},
    {"<a value", {{TokenStartTag, "<a value"}}},
    {"<!-- open", {{TokenComment, "<!-- open"}}},
    {"x<", {{TokenText, "x"}}},
    // The input ends while the markup is still being classified.
    {"<", {}},
    {"< \r\n", {}},
    {"<!", {}},
    {"<!-", {}},
    {"", {}},
    {" \r\n\t ", {}},
};

// Spells a Latin-1 text as UTF-16 little-endian bytes.
std::string asUtf16(const std::string &latin1) {
    std::u16string units;
    for (char byte : latin1)
        units += static_cast<char16_t>(static_cast<unsigned char>(byte));
    return utf16le(units);
}

TEST(XmlReader, SplitsTokensInBothForms) {
    for (const TokenCase &c : kTokenCases) {
        SCOPED_TRACE(c.input);
        std::string input = c.input;
        // Even sizes only (an odd size adds a character of its own); white
        // space before the first token changes nothing.
        if (input.size() % 2)
            input = ' ' + input;
        EXPECT_EQ(BoundReader(input, false).tokens(), c.expected);
        EXPECT_EQ(BoundReader(asUtf16(input), true).tokens(), c.expected);
    }
}

TEST(XmlReader, TokenTextIsTerminatedAndTypeKept) {
    BoundReader bound("<a b=\"1\"/>text", false);
    ASSERT_EQ(bound.reader.nextToken(), TokenEmptyTag);
    EXPECT_EQ(bound.reader.tokenType, TokenEmptyTag);
    EXPECT_EQ(bound.reader.tokenLength, 10u);
    EXPECT_EQ(bound.reader.token[10], '\0');
    ASSERT_EQ(bound.reader.nextToken(), TokenText);
    EXPECT_STREQ(bound.reader.token, "text");
    EXPECT_EQ(bound.reader.nextToken(), TokenEnd);
    EXPECT_EQ(bound.reader.tokenType, -1);
    EXPECT_EQ(bound.reader.tokenLength, 0u);
}

TEST(XmlReader, SavedFileGivesOneTagPerLine) {
    std::string file = crlfLines({kXmlDeclaration, kXmlComment, "<zrproperty>", "   <a value=\"1\"/>",
                                  "   <b parent=\"a\">", "      <c value=\"x&lt;y\"/>", "   </b>",
                                  "</zrproperty>"});
    std::vector<Token> expected = {
        {TokenInstruction, std::string(kXmlDeclaration)},
        {TokenComment, std::string(kXmlComment)},
        {TokenStartTag, "<zrproperty>"},
        {TokenEmptyTag, "<a value=\"1\"/>"},
        {TokenStartTag, "<b parent=\"a\">"},
        {TokenEmptyTag, "<c value=\"x&lt;y\"/>"},
        {TokenEndTag, "</b>"},
        {TokenEndTag, "</zrproperty>"},
    };
    EXPECT_EQ(BoundReader(file, false).tokens(), expected);
    EXPECT_EQ(BoundReader(asUtf16(file), true).tokens(), expected);
}

// A unit whose low byte is white space, "/" or ">" is none of them: it is
// neither passed over between tokens nor ends or marks a tag.
TEST(XmlReader, WideUnitsAbove255AreNoMarkup) {
    struct WideCase {
        std::u16string input;
        std::vector<Token> expected;
    };
    const WideCase cases[] = {
        {u"\u0120<a/>", {{TokenText, "&#x0120;"}, {TokenEmptyTag, "<a/>"}}},
        {u"<a>\u0A0D\u0909</a>",
         {{TokenStartTag, "<a>"}, {TokenText, "&#x0A0D;&#x0909;"}, {TokenEndTag, "</a>"}}},
        {u"<a\u0120/>", {{TokenEmptyTag, "<a&#x0120;/>"}}},
        {u"<a/\u0120>", {{TokenStartTag, "<a/&#x0120;>"}}},
        {u"<a \u013E b>", {{TokenStartTag, "<a &#x013E; b>"}}},
    };
    for (const WideCase &c : cases)
        EXPECT_EQ(BoundReader(utf16le(c.input), true).tokens(), c.expected);
}

// White space between tokens, however long, ends at the first other
// character, also one that stands right after a block of sixteen bytes or
// inside one; in UTF-16 also at a unit whose low byte is white space.
TEST(XmlReader, WhiteSpaceBetweenTokensEndsAtItsLastCharacter) {
    const std::string spaces = " \t\r\n   \n\r\t    \r\n \t  \r\n\t\t  \r\n     ";
    for (size_t n = 0; n <= spaces.size(); ++n) {
        SCOPED_TRACE(n);
        std::string space = spaces.substr(0, n);
        std::vector<Token> expected = {{TokenText, "x "}, {TokenEmptyTag, "<a/>"}};
        EXPECT_EQ(BoundReader(space + (n % 2 ? "x <a/> " : "x <a/>"), false).tokens(), expected);
        EXPECT_EQ(BoundReader(asUtf16(space + "x <a/>"), true).tokens(), expected);
        std::u16string wide(space.begin(), space.end());
        EXPECT_EQ(BoundReader(utf16le(wide + u"\u0120 <a/>"), true).tokens(),
                  (std::vector<Token>{{TokenText, "&#x0120; "}, {TokenEmptyTag, "<a/>"}}));
    }
}

// Runs of UTF-16 units of every length up to three steps of sixteen keep
// every character, in character data and in a tag.
TEST(XmlReader, WideRunsOfEveryLengthKeepEveryCharacter) {
    for (size_t n = 1; n <= 48; ++n) {
        SCOPED_TRACE(n);
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text += static_cast<char>('a' + 7 * i % 26 + (i % 3 ? 0x80 : 0));
        std::string tag = "<a v=\"" + text + "\"/>";
        EXPECT_EQ(BoundReader(asUtf16(text + tag + tag), true).tokens(),
                  (std::vector<Token>{{TokenText, text}, {TokenEmptyTag, tag}, {TokenEmptyTag, tag}}));
    }
}

// Units from 256 up travel as references; 0x80 to 0xFF as single bytes.
TEST(XmlReader, WideUnitsAbove255BecomeReferences) {
    std::u16string text = u"<a v=\"\u00E9\u0100\u20AC\uFFFF\U0001F600\"/>";
    std::vector<Token> expected = {
        {TokenEmptyTag, "<a v=\"\xE9&#x0100;&#x20AC;&#xFFFF;&#xD83D;&#xDE00;\"/>"}};
    EXPECT_EQ(BoundReader(utf16le(text), true).tokens(), expected);
}

TEST(XmlReader, OddSizeAddsOneCharacterZero) {
    // 8-bit: the zero joins the last token or forms one of its own.
    EXPECT_EQ(BoundReader("<a/>x", false).tokens(),
              (std::vector<Token>{{TokenEmptyTag, "<a/>"}, {TokenText, "x" + kNul}}));
    EXPECT_EQ(BoundReader("<a/>\n", false).tokens(),
              (std::vector<Token>{{TokenEmptyTag, "<a/>"}, {TokenText, kNul}}));
    // UTF-16: the last byte becomes a unit with a zero high byte.
    EXPECT_EQ(BoundReader(utf16le(u"<a/>") + "b", true).tokens(),
              (std::vector<Token>{{TokenEmptyTag, "<a/>"}, {TokenText, "b"}}));
}

// Tokens and wide units that straddle the end of a 1024-byte chunk, and a
// token longer than one growth step of the token text.
TEST(XmlReader, TokensCrossChunkBoundaries) {
    const std::string tag = "<item value=\"abc\"/>";
    for (size_t pad = 1024 - tag.size(); pad <= 1024; ++pad) {
        SCOPED_TRACE(pad);
        std::string tail = (pad + tag.size()) % 2 ? "<x>" : "<xy>"; // an even size
        std::string input = std::string(pad, ' ') + tag + tail;
        EXPECT_EQ(BoundReader(input, false).tokens(),
                  (std::vector<Token>{{TokenEmptyTag, tag}, {TokenStartTag, tail}}));
    }
    const std::u16string wideTag = u"<\u0100 v=\"\u20AC\"/>";
    const std::string spelled = "<&#x0100; v=\"&#x20AC;\"/>";
    for (size_t pad = 512 - wideTag.size(); pad <= 512; ++pad) {
        SCOPED_TRACE(pad);
        std::u16string input = std::u16string(pad, u' ') + wideTag;
        EXPECT_EQ(BoundReader(utf16le(input), true).tokens(),
                  (std::vector<Token>{{TokenEmptyTag, spelled}}));
    }
    std::string longValue(3001, 'v'); // an even size
    std::string longTag = "<a value=\"" + longValue + "\"/>";
    BoundReader bound(longTag + "<b/>", false);
    EXPECT_EQ(bound.tokens(), (std::vector<Token>{{TokenEmptyTag, longTag}, {TokenEmptyTag, "<b/>"}}));
    EXPECT_EQ(bound.reader.tokenCapacity % 1024, 0u);
    EXPECT_GE(bound.reader.tokenCapacity, longTag.size() + 1);
}

// Character data, comments, instructions and (when the caller says so) end
// tags keep only the ends of a long text, enough to find where they end
// (also past quotes and at every offset of a fold), so their token text
// never grows beyond its first step; the tokens and what follows are the
// same.  A start tag whose attributes the tree takes keeps its text whole.
TEST(XmlReader, LongPassedOverTokensKeepOnlyTheirEnds) {
    struct LongCase {
        std::string head, body, tail;
        int32_t type;
        zrXmlReader::TagUse use;
    };
    const std::string y(3000, 'y');
    const LongCase cases[] = {
        {"", std::string(100000, 'x'), "", TokenText, zrXmlReader::TagsKept},
        {"<!DOCTYPE", y, ">", TokenText, zrXmlReader::TagsKept},
        {"<!-- \"", y + "-->" + y, "\" -->", TokenComment, zrXmlReader::TagsKept},
        {"<?pi ", y + "\">\"" + y, "?>", TokenInstruction, zrXmlReader::TagsKept},
        {"</a", y, ">", TokenEndTag, zrXmlReader::InsideRoot},
    };
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "UTF-16" : "8-bit");
        for (const LongCase &c : cases) {
            SCOPED_TRACE(c.head);
            std::string input = c.head + c.body + c.tail + "<b/>";
            BoundReader bound(wide ? asUtf16(input) : input, wide);
            bound.reader.tagUse = c.use;
            ASSERT_EQ(bound.reader.nextToken(), c.type);
            std::string text(bound.reader.token, bound.reader.tokenLength);
            EXPECT_EQ(text.substr(0, 64), input.substr(0, 64));
            EXPECT_TRUE(text.ends_with(c.tail));
            EXPECT_EQ(bound.reader.tokenCapacity, 1024u);
            EXPECT_EQ(bound.current(bound.reader.nextToken()), Token(TokenEmptyTag, "<b/>"));
        }
        // The end of a comment or instruction at every offset around the
        // first fold, and wide units (eight bytes each) in character data.
        for (size_t pad = 950; pad <= 1100; ++pad) {
            std::string input = "<!--" + std::string(pad, '-') + "-->" + "<?" +
                                std::string(pad, '?') + "?>" + "<b/>";
            BoundReader bound(wide ? asUtf16(input) : input, wide);
            EXPECT_EQ(bound.reader.nextToken(), TokenComment) << pad;
            EXPECT_EQ(bound.reader.nextToken(), TokenInstruction) << pad;
            EXPECT_EQ(bound.reader.nextToken(), TokenEmptyTag) << pad;
        }
        if (wide) {
            BoundReader bound(utf16le(std::u16string(20000, u'\u4E2D') + u"<b/>"), true);
            EXPECT_EQ(bound.reader.nextToken(), TokenText);
            EXPECT_EQ(bound.reader.tokenCapacity, 1024u);
            EXPECT_EQ(bound.current(bound.reader.nextToken()), Token(TokenEmptyTag, "<b/>"));
        }
    }
    const std::string longTag = "<a" + std::string(5000, ' ') + "value=\"1\">";
    BoundReader bound(longTag, false);
    bound.reader.tagUse = zrXmlReader::InsideRoot;
    EXPECT_EQ(bound.tokens(), std::vector<Token>{Token(TokenStartTag, longTag)});
}

class XmlReaderFaults : public XmlFixture {};

// A token that cannot grow is lost; reading goes on behind it.
TEST_F(XmlReaderFaults, LostTokenResumesAfterLastCharacterRead) {
    std::string first = "<a value=\"" + std::string(1101, 'v') + "\"/>"; // an even size
    BoundReader bound(first + "<b/>", false);
    zrMemFaultConfig(1, 1); // the first step succeeds, the second fails
    errno = 0;
    EXPECT_EQ(bound.reader.nextToken(), TokenNoMemory);
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    zrMemFaultConfig(0, 0);
    // The 1025th character was read and dropped with the token.
    std::string rest = first.substr(1025);
    EXPECT_EQ(bound.tokens(), (std::vector<Token>{{TokenText, rest}, {TokenEmptyTag, "<b/>"}}));
}

TEST(XmlReader, PushBackNeedsRoomBeforePosition) {
    BoundReader bound("ab", false);
    EXPECT_FALSE(bound.reader.pushBack('x'));
    EXPECT_EQ(bound.reader.nextChar(), 'a');
    EXPECT_TRUE(bound.reader.pushBack('z'));
    EXPECT_EQ(bound.reader.nextChar(), 'z');
    EXPECT_EQ(bound.reader.nextChar(), 'b');
    EXPECT_EQ(bound.reader.nextChar(), -1);

    BoundReader wideBound(utf16le(u"\u20ACb"), true);
    EXPECT_FALSE(wideBound.reader.pushBack(u'x'));
    EXPECT_EQ(wideBound.reader.nextChar(), 0x20AC);
    EXPECT_TRUE(wideBound.reader.pushBack(0x1234));
    EXPECT_EQ(wideBound.reader.nextChar(), 0x1234);
    EXPECT_EQ(wideBound.reader.nextChar(), 'b');
}

// A descriptor that cannot be read (a directory, or open for writing only)
// ends the input; the error result is never taken as characters.
TEST(XmlReader, FailingReadEndsTheInput) {
    int directory = ::open("/tmp", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    XmlTempFile file;
    file.write("<a/>");
    int writeOnly = file.openWrite();
    for (int fd : {directory, writeOnly}) {
        BoundReader bound(fd, false);
        EXPECT_EQ(bound.reader.nextChar(), -1);
        EXPECT_EQ(bound.reader.nextToken(), TokenEnd);
    }
    ::close(directory);
}

// A read that fails after some input ends it for good, even when later
// reads would succeed again: no token resumes behind a gap.
TEST(XmlReader, FailedReadIsNotResumed) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    ASSERT_EQ(::write(ends[1], "<a", 2), 2);
    {
        BoundReader bound(ends[0], false);
        EXPECT_EQ(bound.current(bound.reader.nextToken()), Token(TokenStartTag, "<a"));
        ASSERT_EQ(::write(ends[1], "b>", 2), 2);
        EXPECT_EQ(bound.reader.nextToken(), TokenEnd);
        EXPECT_EQ(bound.reader.nextChar(), -1);
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(XmlReader, CloseReleasesAndKeepsModeAndOwnership) {
    long before = zrMemLiveBlocks();
    {
        BoundReader bound(utf16le(u"<a b=\"1\" c=\"2\"/>"), true);
        ASSERT_EQ(bound.reader.nextToken(), TokenEmptyTag);
        ASSERT_TRUE(bound.reader.parseTag());
        ASSERT_EQ(bound.reader.attributes.count, 2);
        bound.reader.close();
        EXPECT_EQ(bound.reader.attributes.items, nullptr);
        EXPECT_EQ(bound.reader.tagName_A, nullptr);
        EXPECT_EQ(bound.reader.fd, -1);
        EXPECT_EQ(bound.reader.token, nullptr);
        EXPECT_EQ(bound.reader.buffer, nullptr);
        EXPECT_EQ(bound.reader.tokenType, 0);
        EXPECT_TRUE(bound.reader.wide);
        EXPECT_FALSE(bound.reader.ownsFd);
        EXPECT_EQ(bound.reader.nextToken(), TokenEnd);
    }
    EXPECT_EQ(zrMemLiveBlocks(), before);
}

// An owned descriptor is closed with the reader; one not owned stays open.
TEST(XmlReader, ClosesOnlyAnOwnedDescriptor) {
    XmlTempFile file;
    int kept = ::dup(file.openRead());
    {
        BoundReader bound(kept, false);
    }
    EXPECT_NE(::fcntl(kept, F_GETFD), -1);
    {
        BoundReader bound(kept, false);
        bound.reader.ownsFd = true;
    }
    EXPECT_EQ(::fcntl(kept, F_GETFD), -1);
}

} // namespace
