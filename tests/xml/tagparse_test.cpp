// tagparse_test.cpp - reference decoding, tag parsing into a name and
// attribute records, widening of 8-bit text and the attribute array.
#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xml/reader_fixture.h"
#include "zrpropfile.h"

namespace {

// Latin-1 text shown as is, other units as \uHHHH.
std::string show(const char16_t *text) {
    std::string shown;
    for (; *text; ++text) {
        if (*text < 0x100) {
            shown += static_cast<char>(*text);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(*text));
            shown += hex;
        }
    }
    return shown;
}

// One decoded string: "{text}" in 8-bit form, "W{text}" in wide form,
// "<none>" when neither is set.
std::string show(const char *narrow, const char16_t *wide) {
    if (narrow && wide)
        return "<both>";
    if (narrow)
        return "{" + std::string(narrow) + "}";
    if (wide)
        return "W{" + show(wide) + "}";
    return "<none>";
}

// ---- Decoding -------------------------------------------------------------

struct DecodeCase {
    const char *run;
    size_t count;        // what measureEntities counts
    const char *decoded; // as decodeText stores it (see show)
};

const DecodeCase kDecodeCases[] = {
    {"plain", 5, "{plain}"},
    {"a&lt;b", 3, "{a<b}"},
    {"&gt;&quot;&apos;&amp;", 4, "{>\"'&}"},
    {"AT&T", 3, "{ATT}"},
    {"&LT;", 3, "{LT;}"},
    {"&lt", 2, "{lt}"},
    {"a&", 1, "{a}"},
    {"&#65;", 4, "{#65;}"},
    {"&#X41;", 5, "{#X41;}"},
    {"&#x41;", 1, "{A}"},
    {"&#x41", 1, "{A}"},
    {"&#x41 b", 3, "{A b}"},
    {"&#x61;&amp;", 2, "{a&}"},
    {"&#xe9;\xE9", 2, "{\xE9\xE9}"},
    {"&#xFF;", 1, "{\xFF}"},
    {"&#x100;", 1, "W{\\u0100}"},
    {"&#x20AC;\xE9", 2, "W{\\u20AC\xE9}"},
    // Above U+FFFF a surrogate pair; above U+10FFFF no reference at all,
    // however many digits; leading zeros count for nothing.
    {"&#x1F600;", 2, "W{\\uD83D\\uDE00}"},
    {"v&#x10041;w", 4, "W{v\\uD800\\uDC41w}"},
    {"&#x10000", 2, "W{\\uD800\\uDC00}"},
    {"&#x10FFFF;", 2, "W{\\uDBFF\\uDFFF}"},
    {"&#x110000;", 9, "{#x110000;}"},
    {"&#x123456789;", 12, "{#x123456789;}"},
    {"&#x100000041 ", 12, "{#x100000041 }"},
    {"&#x00000000041;", 1, "{A}"},
    // A reference without digits is the character 0, which ends the string.
    {"a&#x;b", 3, "{a}"},
    {"&#x", 1, "{}"},
    {"", 0, "{}"},
};

TEST(XmlDecode, MeasuresAndDecodesReferences) {
    for (const DecodeCase &c : kDecodeCases) {
        SCOPED_TRACE(c.run);
        size_t length = std::strlen(c.run);
        bool needsWide = false;
        EXPECT_EQ(measureEntities(c.run, length, &needsWide), c.count);
        char *narrow = nullptr;
        char16_t *wide = nullptr;
        ASSERT_TRUE(decodeText(c.run, length, &narrow, &wide));
        EXPECT_EQ(show(narrow, wide), c.decoded);
        EXPECT_EQ(needsWide, wide != nullptr);
        zrMemFree(narrow);
        zrMemFree(wide);
    }
}

// Only the given length counts: an entity cut off by the end of the run is
// no entity.
TEST(XmlDecode, StaysInsideTheRun) {
    char narrow[8];
    EXPECT_EQ(decodeEntities_A("a&lt;b", 4, narrow, sizeof narrow), 3u);
    EXPECT_STREQ(narrow, "alt");
    EXPECT_EQ(decodeEntities_A("&#x41;&#x42;", 5, narrow, sizeof narrow), 1u);
    EXPECT_STREQ(narrow, "A");
}

TEST(XmlDecode, StopsWhenTheOutputIsFull) {
    char narrow[4] = {'?', '?', '?', '?'};
    EXPECT_EQ(decodeEntities_A("abcdef", 6, narrow, 3), 3u);
    EXPECT_EQ(std::string(narrow, 4), "abc?"); // full: no terminator
    char16_t wide[4] = {u'?', u'?', u'?', u'?'};
    EXPECT_EQ(decodeEntities("&#x20AC;b", 9, wide, 4), 2u);
    EXPECT_EQ(std::u16string(wide), u"\u20ACb");
    EXPECT_EQ(wide[3], u'?');
}

// Decoding into fields that already hold text replaces it and drops the
// other form.
TEST(XmlDecode, DecodeTextReplacesBothFields) {
    char *narrow = nullptr;
    char16_t *wide = nullptr;
    ASSERT_TRUE(decodeText("&#x20AC;", 8, &narrow, &wide));
    ASSERT_TRUE(decodeText("plain text", 10, &narrow, &wide));
    EXPECT_EQ(show(narrow, wide), "{plain text}");
    ASSERT_TRUE(decodeText("&#x0100;", 8, &narrow, &wide));
    EXPECT_EQ(show(narrow, wide), "W{\\u0100}");
    zrMemFree(wide);
}

class XmlDecodeFaults : public XmlFixture {};

TEST_F(XmlDecodeFaults, FailedAllocationLeavesStatus12) {
    for (const char *run : {"narrow", "&#x20AC;"}) {
        char *narrow = nullptr;
        char16_t *wide = nullptr;
        zrMemFaultConfig(0, 1);
        errno = 0;
        EXPECT_FALSE(decodeText(run, std::strlen(run), &narrow, &wide));
        EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
        EXPECT_EQ(show(narrow, wide), "<none>");
        zrMemFaultConfig(0, 0);
    }
    char16_t *field = nullptr;
    ASSERT_TRUE(widenText("keep", &field));
    zrMemFaultConfig(0, 1);
    EXPECT_FALSE(widenText("a much longer text", &field));
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    EXPECT_EQ(std::u16string(field), u"keep");
    zrMemFaultConfig(0, 0);
    zrMemFree(field);
}

// ---- Widening ---------------------------------------------------------------

TEST(XmlWiden, ConvertsInTheCurrentLocale) {
    char16_t *field = nullptr;
    ASSERT_TRUE(widenText("a\xE9\xFF", &field)); // the "C" locale: Latin-1
    EXPECT_EQ(std::u16string(field), u"a\u00E9\u00FF");
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
        ASSERT_TRUE(widenText("\xC3\xA9\xF0\x9F\x98\x80", &field));
        EXPECT_EQ(std::u16string(field), u"\u00E9\U0001F600");
        // Invalid in UTF-8: one unit per byte.
        ASSERT_TRUE(widenText("x\xE9y", &field));
        EXPECT_EQ(std::u16string(field), u"x\u00E9y");
        // widenBytes ignores the locale.
        ASSERT_TRUE(widenBytes("\xC3\xA9", &field));
        EXPECT_EQ(std::u16string(field), u"\u00C3\u00A9");
        std::setlocale(LC_CTYPE, "C");
    }
    ASSERT_TRUE(widenText(nullptr, &field));
    EXPECT_EQ(field, nullptr);
    ASSERT_TRUE(widenBytes("\xFF", &field));
    EXPECT_EQ(std::u16string(field), u"\u00FF");
    ASSERT_TRUE(widenBytes(nullptr, &field));
    EXPECT_EQ(field, nullptr);
}

// Every length up to three steps of sixteen, each byte to its own unit
// and nothing past the terminator (the block has room for exactly that).
TEST(XmlWiden, WidensEveryByteOfEveryLength) {
    for (size_t n = 0; n <= 48; ++n) {
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text += static_cast<char>(0x80 + 7 * i % 127 + 1);
        char16_t *field = nullptr;
        ASSERT_TRUE(widenBytes(text.c_str(), &field));
        std::u16string expected(text.begin(), text.end());
        for (char16_t &u : expected)
            u &= 0xFF;
        EXPECT_EQ(std::u16string(field), expected) << n;
        zrMemFree(field);
    }
}

// ---- The attribute array -------------------------------------------------

TEST(XmlAttributes, InsertSlotGrowsInBlocksOf32) {
    zrXmlAttributeList list;
    zrXmlAttribute *records[40];
    for (int i = 0; i < 33; ++i) {
        zrXmlAttribute **slot = insertSlot(&list, list.count);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(*slot, nullptr);
        *slot = records[i] = new (std::nothrow) zrXmlAttribute;
        EXPECT_EQ(list.capacity, i < 32 ? 32 : 64);
    }
    EXPECT_EQ(list.count, 33);
    for (int i = 33; i < 64; ++i)
        EXPECT_EQ(list.items[i], nullptr);
    // A slot in the middle moves the later ones up.
    zrXmlAttribute **middle = insertSlot(&list, 1);
    ASSERT_EQ(middle, list.items + 1);
    *middle = records[33] = new (std::nothrow) zrXmlAttribute;
    EXPECT_EQ(list.items[0], records[0]);
    EXPECT_EQ(list.items[1], records[33]);
    EXPECT_EQ(list.items[2], records[1]);
    EXPECT_EQ(list.items[33], records[32]);
    EXPECT_EQ(list.count, 34);
    errno = 0;
    EXPECT_EQ(insertSlot(&list, -1), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
    long before = zrMemLiveBlocks();
    freeAttributes(&list);
    EXPECT_EQ(zrMemLiveBlocks(), before - 35); // 34 records and the array
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
}

TEST_F(XmlDecodeFaults, InsertSlotKeepsTheArrayWhenItCannotGrow) {
    zrXmlAttributeList list;
    for (int i = 0; i < 32; ++i)
        ASSERT_NE(insertSlot(&list, list.count), nullptr);
    zrXmlAttribute **items = list.items;
    zrMemFaultConfig(0, 1);
    errno = 0;
    EXPECT_EQ(insertSlot(&list, 32), nullptr);
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    EXPECT_EQ(list.items, items);
    EXPECT_EQ(list.count, 32);
    EXPECT_EQ(list.capacity, 32);
    zrMemFaultConfig(0, 0);
    freeAttributes(&list);
}

// ---- Tag parsing -------------------------------------------------------------

// The parse of a reader's current tag: the name (see show), then each
// attribute as " name" with "[value]" when it has one; "failed" when
// parseTag returns false.
std::string parsedTag(zrXmlReader &reader) {
    if (!reader.parseTag())
        return "failed";
    std::string shown = show(reader.tagName_A, reader.tagName);
    for (int32_t i = 0; i < reader.attributes.count; ++i) {
        const zrXmlAttribute *a = reader.attributes.items[i];
        shown += " " + show(a->attrName_A, a->attrName);
        if (a->attrValue_A || a->attrValue)
            shown += "[" + show(a->attrValue_A, a->attrValue) + "]";
    }
    return shown;
}

struct TagCase {
    const char *token;
    int32_t type;
    const char *parsed;
};

const TagCase kTagCases[] = {
    {"<a value=\"1\" parent=\"b/c\">", TokenStartTag, "{a} {value}[{1}] {parent}[{b/c}]"},
    {"<a value=1/>", TokenEmptyTag, "{a} {value}[{1}]"},
    {"<a value>", TokenStartTag, "{a} {value}"},
    {"<a value=>", TokenStartTag, "failed"},
    {"<a value= >", TokenStartTag, "failed"},
    {"<a value=", TokenStartTag, "failed"},
    {"<a value=\"\">", TokenStartTag, "{a} {value}[{}]"},
    {"<\"\" value=\"x\">", TokenStartTag, "{} {value}[{x}]"},
    {"<my item>", TokenStartTag, "{my} {item}"},
    {"<\"my item\" value=\"x\">", TokenStartTag, "{my item} {value}[{x}]"},
    {"<a \"value\"=\"1\">", TokenStartTag, "{a} {value}[{1}]"},
    {"<a value = \"1\" >", TokenStartTag, "{a} {value}[{1}]"},
    {"<a\tvalue\r\n=\r\n1>", TokenStartTag, "{a} {value}[{1}]"},
    {"<a value=/>", TokenEmptyTag, "{a} {value}[{/}]"},
    {"<a value='x'>", TokenStartTag, "{a} {value}[{'x'}]"},
    {"<t a=\"1\"b=\"2\">", TokenStartTag, "{t} {a}[{1}] {b}[{2}]"},
    {"<t a=1b=2>", TokenStartTag, "{t} {a}[{1b}] {=} {2}"},
    {"<a b/c>", TokenStartTag, "{a} {b}"},
    {"<a / b=\"1\">", TokenStartTag, "{a}"},
    {"<a v=\"open>", TokenStartTag, "{a} {v}[{open>}]"},
    {"<a value=\"1\" value=\"2\">", TokenStartTag, "{a} {value}[{1}] {value}[{2}]"},
    {"</a>", TokenEndTag, "{a}"},
    {"</>", TokenEndTag, "<none>"},
    {"< / a>", TokenEndTag, "{a}"},
    {"<//a>", TokenEndTag, "{a}"},
    {"<><a>", TokenStartTag, "<none>"},
    {"<\"/\"b>", TokenStartTag, "{b}"},
    {"<\">\">", TokenStartTag, "<none>"},
    {"<&#x20AC;x value=\"&#x0100;\xE9\" parent=\"&lt;p\">", TokenStartTag,
     "W{\\u20ACx} {value}[W{\\u0100\xE9}] {parent}[{<p}]"},
    {"<a&amp;b v&#x41;l=x>", TokenStartTag, "{a&b} {vAl}[{x}]"},
    // Tokens that are no tags are not parsed.
    {"<?xml version=\"1.0\" ?>", TokenInstruction, "<none>"},
    {"<!-- a=b -->", TokenComment, "<none>"},
};

TEST(XmlTag, ParsesNameAndAttributes) {
    for (const TagCase &c : kTagCases) {
        SCOPED_TRACE(c.token);
        std::string input = c.token;
        if (input.size() % 2)
            input = ' ' + input;
        BoundReader bound(input, false);
        ASSERT_EQ(bound.reader.nextToken(), c.type);
        EXPECT_EQ(parsedTag(bound.reader), c.parsed);
    }
}

TEST(XmlTag, WideFileGivesTheSameResults) {
    BoundReader bound(utf16le(u"<\u20ACx value=\"\u0100\u00E9\" parent=\"&lt;p\">"), true);
    ASSERT_EQ(bound.reader.nextToken(), TokenStartTag);
    EXPECT_EQ(parsedTag(bound.reader), "W{\\u20ACx} {value}[W{\\u0100\xE9}] {parent}[{<p}]");
}

// What the loader takes from a reader's current tag: splitTag's result,
// then for the name and each attribute name and value the room the tree
// text needs and the tree text (see show).
std::string treeTexts(zrXmlReader &reader) {
    if (!reader.splitTag())
        return "unsplit";
    std::string shown;
    auto add = [&](const zrXmlRun &run) {
        std::u16string text(reader.treeTextRoom(run), u'*');
        if (!reader.writeTreeText(run, text.data()))
            shown += " failed";
        else
            shown += " " + std::to_string(text.size()) + ":" + show(text.c_str());
    };
    if (reader.tagRuns.named)
        add(reader.tagRuns.name);
    for (int32_t i = 0; i < reader.tagRuns.count; ++i) {
        add(reader.tagRuns.attributes[i].name);
        if (reader.tagRuns.attributes[i].hasValue)
            add(reader.tagRuns.attributes[i].value);
    }
    return shown;
}

// The token text, type, parse and tree texts of a tag read as the second
// token of a file, when the token already has room and a common tag is read
// in one pass (the runs array empty or with room for 32 attributes), are
// those of the same tag read first, in both forms (a tag with units from
// 256 up only in UTF-16).  Long names and values cross the blocks that are
// passed over at once, with a mark, an "&", a NUL, a control character or
// a large unit at different offsets.
TEST(XmlTag, TagAfterTheFirstReadsAsTheFirst) {
    auto latin1 = [](const std::string &bytes) {
        std::u16string units;
        for (char byte : bytes)
            units += static_cast<char16_t>(static_cast<unsigned char>(byte));
        return units;
    };
    std::string many = "<a";
    for (int i = 0; i < 40; ++i)
        many += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    std::vector<std::u16string> tags;
    for (const std::string &tag :
         {std::string("<a value=\"1\"/>"), std::string("<ab  value = \"x y\"\tparent=\"p\" / >"),
          std::string("</a>"), std::string("</a />"), std::string("<a value=\"x&lt;y\"/>"),
          std::string("<a v=\"\">\"/>"), std::string("<a<b?! v=\"<\">"),
          std::string("<a v=\"x\0y\"/>", 12), std::string("<a\r\n>"),
          std::string("<a value=\"\xE9\xFF\"/>"), many + ">", many + "/>",
          std::string("<a b=\"1\"c=\"2\"/>"), std::string("<a b=\"1\" c>"),
          // value attributes as the writer spells them, and near that
          std::string("<a value=\"1\" value=\"\">"), std::string("<a value=\"1\"value=\"2\"/>"),
          std::string("<a value=\"1\"  value=\"2\" parent=\"3\"/>"), std::string("<a value=\"x"),
          std::string("<a value=\"1\" valuex=\"2\"/>"), std::string("<a  value=\"1\" value =\"2\">")})
        tags.push_back(latin1(tag));
    for (const TagCase &c : kTagCases)
        tags.push_back(latin1(c.token));
    for (size_t at : {0, 7, 8, 15, 16, 17, 31, 39}) {
        for (const std::u16string &odd :
             {std::u16string(u"&amp;"), std::u16string(1, u'\0'), std::u16string(u"\u0100"),
              std::u16string(u"\u2022>"), std::u16string(u"\""), std::u16string(u" "),
              std::u16string(u"\t"), std::u16string(u"\r\n"), std::u16string(u"="), std::u16string(u"/"),
              std::u16string(u"\u0120"), std::u16string(u"\x01\x1F-9"), std::u16string(u"\uFFFF")}) {
            std::u16string value(40, u'v');
            value.insert(at, odd);
            tags.push_back(u"<a value=\"" + value + u"\" parent=\"" + value + u"\"/>");
            tags.push_back(u"<" + value + u"=\"1\"/>");
            tags.push_back(u"<a " + value + u"=\"1\"/>");
        }
    }
    const char *const firsts[] = {"<p/>", "<p q=\"1\"/>"};
    for (const std::u16string &tag : tags) {
        bool narrow = std::all_of(tag.begin(), tag.end(), [](char16_t u) { return u < 256; });
        SCOPED_TRACE(show(tag.c_str()));
        for (bool wide : {false, true}) {
            if (!wide && !narrow)
                continue;
            auto spell = [wide](std::u16string units) {
                if (units.size() % 2)
                    units += u' ';
                std::string bytes(units.begin(), units.end());
                return wide ? utf16le(units) : bytes;
            };
            BoundReader alone(spell(tag), wide);
            Token expected = alone.current(alone.reader.nextToken());
            std::string parse = parsedTag(alone.reader), texts = treeTexts(alone.reader);
            for (const char *first : firsts) {
                BoundReader bound(spell(latin1(first)) + spell(tag), wide);
                ASSERT_GT(bound.reader.nextToken(), 0);
                parsedTag(bound.reader);
                EXPECT_EQ(bound.current(bound.reader.nextToken()), expected);
                EXPECT_EQ(treeTexts(bound.reader), texts);
                EXPECT_EQ(parsedTag(bound.reader), parse);
            }
        }
    }
}

TEST(XmlTag, ParseIsKeptUntilTheNextToken) {
    BoundReader bound("<a value=\"1\"><b v=>", false);
    ASSERT_EQ(bound.reader.nextToken(), TokenStartTag);
    ASSERT_TRUE(bound.reader.parseTag());
    EXPECT_TRUE(bound.reader.parsed);
    const char *name = bound.reader.tagName_A;
    EXPECT_TRUE(bound.reader.parseTag());
    EXPECT_EQ(bound.reader.tagName_A, name); // not parsed again
    // A failed parse stays off and fails again; the old results are gone.
    ASSERT_EQ(bound.reader.nextToken(), TokenStartTag);
    EXPECT_FALSE(bound.reader.parsed);
    errno = 0;
    EXPECT_FALSE(bound.reader.parseTag());
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
    EXPECT_FALSE(bound.reader.parsed);
    EXPECT_EQ(bound.reader.attributes.count, 0);
    EXPECT_FALSE(bound.reader.parseTag());
}

// Forty attributes grow the array twice; the parse keeps them in order.
TEST(XmlTag, ManyAttributesKeepTheirOrder) {
    std::string tag = "<a";
    for (int i = 0; i < 40; ++i)
        tag += " n" + std::to_string(i) + "=" + std::to_string(i);
    tag += ">";
    BoundReader bound(tag.size() % 2 ? ' ' + tag : tag, false);
    ASSERT_EQ(bound.reader.nextToken(), TokenStartTag);
    ASSERT_TRUE(bound.reader.parseTag());
    ASSERT_EQ(bound.reader.attributes.count, 40);
    EXPECT_EQ(bound.reader.attributes.capacity, 64);
    for (int i = 0; i < 40; ++i)
        EXPECT_STREQ(bound.reader.attributes.items[i]->attrValue_A, std::to_string(i).c_str());
}

// One reader parses tag after tag: each sees only its own attributes, and
// the slots a longer tag used before are null again.
TEST(XmlTag, EachTagOfAFileHasOnlyItsOwnAttributes) {
    std::string many = "<m";
    for (int i = 0; i < 40; ++i)
        many += " n" + std::to_string(i);
    many += ">";
    const std::string expected[] = {"{m}", "{a} {value}[{1}] {parent}[{p}]", "{b}",
                                    "{c} {x}[{2}]", "{d}"};
    std::string file = many + "<a value=\"1\" parent=p>text<b/><c x=2></d>";
    long before = zrMemLiveBlocks();
    {
        BoundReader bound(file.size() % 2 ? ' ' + file : file, false);
        for (const std::string &tag : expected) {
            int32_t type = bound.reader.nextToken();
            if (type == TokenText)
                type = bound.reader.nextToken();
            ASSERT_NE(type, TokenEnd);
            std::string shown = parsedTag(bound.reader);
            if (tag == "{m}") {
                EXPECT_EQ(bound.reader.attributes.count, 40);
                continue;
            }
            EXPECT_EQ(shown, tag);
            for (int32_t i = bound.reader.attributes.count; i < bound.reader.attributes.capacity;
                 ++i)
                EXPECT_EQ(bound.reader.attributes.items[i], nullptr) << tag << " slot " << i;
        }
    }
    EXPECT_EQ(zrMemLiveBlocks(), before); // the kept array goes with the reader
}

// Every allocation of a parse, failed in turn: false with status 12, no
// record left behind, and the same tag parses once memory is back.
TEST_F(XmlDecodeFaults, EveryFailedAllocationFailsTheParse) {
    const std::string tag = "<&#x20AC; value=\"1\" parent=\"&#x0100;\" x>";
    const std::string expected = "W{\\u20AC} {value}[{1}] {parent}[W{\\u0100}] {x}";
    int failures = 0;
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        long before = zrMemLiveBlocks();
        bool injected;
        {
            BoundReader bound(tag, false);
            ASSERT_EQ(bound.reader.nextToken(), TokenStartTag);
            zrMemFaultConfig(k, 1);
            errno = 0;
            bool parsed = bound.reader.parseTag();
            injected = zrMemFaultsInjected() > 0;
            zrMemFaultConfig(0, 0);
            EXPECT_EQ(parsed, !injected);
            if (injected) {
                ++failures;
                EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
                EXPECT_FALSE(bound.reader.parsed);
            }
            EXPECT_EQ(parsedTag(bound.reader), expected);
        }
        EXPECT_EQ(zrMemLiveBlocks(), before);
        if (!injected)
            break;
    }
    EXPECT_GT(failures, 5);
}

} // namespace
