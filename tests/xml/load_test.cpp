// load_test.cpp - zrPropertyTree::load: what a load accepts, how it fails
// and what the tree holds then, both forms, chunk boundaries, deep nesting,
// failing reads and every failed allocation.
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "xml/tree_dump.h"
#include "xml/xml_fixture.h"
#include "zrpropfile.h"

namespace {

// The declaration and comment lines of a saved file.
const std::string kHead = crlfLines({kXmlDeclaration, kXmlComment});

const std::string kExample =
    kHead + crlfLines({"<zrproperty>", "   <a value=\"1\"/>", "   <b parent=\"a\">",
                       "      <c value=\"x&lt;y\"/>", "   </b>", "</zrproperty>"});
const char kExampleDump[] = "a=\"1\" b@\"a\"(c=\"x<y\")";

struct LoadCase {
    std::string input; // the 8-bit form; also loaded as UTF-16 (with its mark)
    bool ok;
    int status;        // left on failure
    const char *dump;  // the tree afterwards
};

const LoadCase kLoadCases[] = {
    {kExample, true, 0, kExampleDump},
    {kHead + "<zrproperty/>\r\n", true, 0, ""},
    {"<zrproperty/>", true, 0, ""},
    {"</zrproperty>", true, 0, ""},
    {"<zrproperty></zrproperty>", true, 0, ""},
    // End tags close the innermost element whatever their names.
    {"<zrproperty><a></b></zrproperty>", true, 0, "a"},
    {"<zrproperty><a><b></></x></y>", true, 0, "a(b)"},
    // The input ends before the root is closed, or without any root.
    {"<zrproperty><a><b/>", false, ZR_STATUS_INVALID, "a(b)"},
    {"<zrproperty>", false, ZR_STATUS_INVALID, ""},
    {"  \r\n\t", false, ZR_STATUS_INVALID, ""},
    {kHead, false, ZR_STATUS_INVALID, ""},
    {"<a/><b/>", false, ZR_STATUS_INVALID, ""},
    {"<ZRPROPERTY/>", false, ZR_STATUS_INVALID, ""},
    {"<zrpropertyx/>", false, ZR_STATUS_INVALID, ""},
    // An attribute other than value and parent: the element is not kept.
    {"<zrproperty><a value=\"1\"/><b x=\"2\"/><c/></zrproperty>", false, ZR_STATUS_INVALID,
     "a=\"1\""},
    {"<zrproperty><a><b value=\"1\" Value=\"2\"/></a></zrproperty>", false, ZR_STATUS_INVALID, "a"},
    {"<zrproperty><a/><a/></zrproperty>", true, 0, "a a"},
    // Character data, comments, instructions and "<!" constructs are passed over.
    {"<?xml?><!DOCTYPE x><!-- <b/> --><zrproperty>text<!-- <c/> --><a><?pi <d/>?>more</a>"
     "</zrproperty>",
     true, 0, "a"},
    // The root's own attributes are ignored.
    {"<zrproperty value=\"1\" x=\"2\"><a/></zrproperty>", true, 0, "a"},
    // Before the root: start tags load with their content, others are skipped.
    {"<x/></y><b><c/></b><zrproperty><a/></zrproperty>", true, 0, "b(c) a"},
    {"<b value=\"1\"></b></zrproperty>", true, 0, "b=\"1\""},
    {"<zrproperty><zrproperty value=\"1\"/></zrproperty>", true, 0, "zrproperty=\"1\""},
    // A tag that does not parse gives an item without name, value or link.
    {"<zrproperty><a value=><b/></a><c value=\"1\"/></zrproperty>", true, 0, "?(b) c=\"1\""},
    {"<zrproperty value=><a/></zrproperty>", false, ZR_STATUS_INVALID, "?(a)"},
    // "value=/>" makes the root an empty-element tag.
    {"<zrproperty value=/><a/></zrproperty>", true, 0, ""},
    // Attribute values: quoting, empty against absent, clearing, overriding.
    {"<zrproperty><a value=''/><b value=\"\"/><c/></zrproperty>", true, 0,
     "a=\"''\" b=\"\" c"},
    {"<zrproperty><a value=\"1\" value/><b value=\"1\" value=\"2\"/></zrproperty>", true, 0,
     "a b=\"2\""},
    // An unquoted value ends at "/", which ends the attributes as well.
    {"<zrproperty><a parent=\"p\" value=\"v\"/><b parent=x/y value=w/></zrproperty>", true, 0,
     "a=\"v\"@\"p\" b@\"x\""},
    {"<zrproperty><a value=1 parent=\"\"/></zrproperty>", true, 0, "a=\"1\"@\"\""},
    // References in names and values, 8-bit and wide results.
    {"<zrproperty><a value=\"&#65;&amp;&#x41;&#X41;&lt\"/></zrproperty>", true, 0,
     "a=\"#65;&A#X41;lt\""},
    {"<zrproperty><a&#x0100;b value=\"&#x20AC;&#xE9;\xE9\" parent=\"\xE9\"/></zrproperty>", true, 0,
     "a\\u0100b=\"\\u20AC\\u00E9\\u00E9\"@\"\\u00E9\""},
    {"<zrproperty><a value=\"&#x0D;&#x0A;&#x09;&quot;&apos;&gt;\"/></zrproperty>", true, 0,
     "a=\"\\u000D\\u000A\\u0009\"'>\""},
    // Above U+FFFF a surrogate pair, above U+10FFFF no reference, in names
    // and values alike.
    {"<zrproperty><a&#x1F600;&#x110000; value=\"v&#x10041;w&#x10000;\"/></zrproperty>", true, 0,
     "a\\uD83D\\uDE00#x110000;=\"v\\uD800\\uDC41w\\uD800\\uDC00\""},
    // A UTF-8 byte-order mark is character data.
    {"\xEF\xBB\xBF<zrproperty><a/></zrproperty>", true, 0, "a"},
    // Nothing after the root element is read.
    {"<zrproperty/><b x=\"1\"/>", true, 0, ""},
    {"<zrproperty></zrproperty><b x=\"1\"/><c>", true, 0, ""},
};

class XmlLoad : public XmlFixture {
protected:
    zrPropertyTree tree;

    // Destroys the items and gives back the chunks they came from.
    void emptyTree() {
        tree.root.removeAllChildren();
        tree.loadArena.release();
    }

    void expectLoad(const std::string &bytes, const LoadCase &c) {
        XmlOutcome outcome = loadFromBytes(tree, bytes);
        EXPECT_EQ(outcome.ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(outcome.status, c.status);
        }
        EXPECT_EQ(dumpTree(tree), c.dump);
        EXPECT_EQ(tree.root.value, nullptr);
        EXPECT_EQ(tree.root.parent, nullptr);
        EXPECT_EQ(std::u16string(tree.root.name), u"zrproperty");
    }

    // Loads the case from a file in both forms with the allocations after
    // the first 64 failing: none may be needed.
    void expectLoadWithin64Allocations(const LoadCase &c) {
        for (const std::string &bytes : {c.input, utf16File(c.input)}) {
            emptyTree();
            XmlTempFile input;
            input.write(bytes);
            zrMemFaultConfig(64, -1);
            errno = 0;
            EXPECT_EQ(tree.load(input.openRead()), c.ok);
            int status = errno;
            EXPECT_EQ(zrMemFaultsInjected(), 0);
            zrMemFaultConfig(0, 0);
            if (!c.ok) {
                EXPECT_EQ(status, c.status);
            }
            EXPECT_EQ(dumpTree(tree), c.dump);
        }
    }
};

TEST_F(XmlLoad, AcceptsAndRefusesAsTheFormatSays) {
    for (const LoadCase &c : kLoadCases) {
        SCOPED_TRACE(c.input);
        // Even 8-bit sizes: an odd one adds a character 0 at the end.
        std::string input = c.input.size() % 2 ? ' ' + c.input : c.input;
        expectLoad(input, c);
        SCOPED_TRACE("UTF-16");
        expectLoad(utf16File(input), c);
    }
}

TEST_F(XmlLoad, WideFormCarriesUnitsAboveLatin1) {
    std::u16string file = u"\uFEFF<zrproperty><\u4E2D value=\"\U0001F600\u00E9\" parent=\"&#x0100;\"/>"
                          u"</zrproperty>";
    LoadCase c = {"", true, 0, "\\u4E2D=\"\\uD83D\\uDE00\\u00E9\"@\"\\u0100\""};
    expectLoad(utf16le(file), c);
}

// The locale decides how the bytes of an 8-bit file become units; a UTF-16
// file's units stay as they are in any locale.
TEST_F(XmlLoad, LocaleConvertsOnly8BitFiles) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale";
    const std::string file = "<zrproperty><\xC3\xA9 value=\"\xC3\xA9\xE9\"/></zrproperty>";
    expectLoad(file, {"", true, 0, "\\u00E9=\"\\u00C3\\u00A9\\u00E9\""});
    expectLoad(utf16File(file), {"", true, 0, "\\u00C3\\u00A9=\"\\u00C3\\u00A9\\u00E9\""});
    std::setlocale(LC_CTYPE, "C");
}

// Without its byte-order mark a UTF-16 file is read as 8-bit text.
TEST_F(XmlLoad, UnmarkedUtf16IsReadAs8Bit) {
    XmlOutcome outcome = loadFromBytes(tree, utf16le(u"<zrproperty/>"));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.status, ZR_STATUS_INVALID);
}

// A load replaces what the tree held, the root's own fields included.
TEST_F(XmlLoad, ResetsTheRootFirst) {
    addItem(&tree.root, u"old", u"1");
    ASSERT_TRUE(tree.root.storeValue(u"stray"));
    ASSERT_TRUE(tree.root.storeName(u"other"));
    expectLoad("<zrproperty><a/></zrproperty>", {"", true, 0, "a"});
    addItem(&tree.root, u"old", u"1");
    expectLoad("<zrproperty><b/>", {"", false, ZR_STATUS_INVALID, "b"});
}

// Failures before the root is reset leave the tree as it was.
TEST_F(XmlLoad, EarlyFailuresLeaveTheTree) {
    addItem(&tree.root, u"kept", u"1");
    errno = 0;
    EXPECT_FALSE(tree.load(-1));
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
    for (const char *shortFile : {"", "<"}) {
        XmlOutcome outcome = loadFromBytes(tree, shortFile);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.status, 0); // the load sets no status of its own
    }
    // Descriptors that cannot be read: a directory, a file open for writing.
    int directory = ::open("/tmp", O_RDONLY | O_DIRECTORY);
    XmlTempFile file;
    file.write(kExample);
    int writeOnly = file.openWrite();
    for (int fd : {directory, writeOnly})
        EXPECT_FALSE(tree.load(fd));
    ::close(directory);
    // An 8-bit file cannot be read again from its start through a pipe.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "<zrproperty/>", 13), 13);
    ::close(ends[1]);
    errno = 0;
    EXPECT_FALSE(tree.load(ends[0]));
    EXPECT_EQ(errno, ESPIPE);
    ::close(ends[0]);
    EXPECT_EQ(dumpTree(tree), "kept=\"1\"");
}

// A read that fails in the middle ends the input: status 22, and the items
// read before stay.  (A UTF-16 file needs no seek, so a pipe will do.)
TEST_F(XmlLoad, FailingReadEndsTheLoad) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    std::string bytes = utf16File("<zrproperty><a value=\"1\"/><b>");
    ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    errno = 0;
    EXPECT_FALSE(tree.load(ends[0]));
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
    EXPECT_EQ(dumpTree(tree), "a=\"1\" b");
    ::close(ends[0]);
    ::close(ends[1]);
}

// Tags and wide units that straddle the end of a 1024-byte chunk, at every
// offset, and a value longer than one chunk.
TEST_F(XmlLoad, ReadsAcrossChunkBoundaries) {
    const std::string tag = "<item value=\"a&lt;b&#x20AC;\" parent=\"p\"/>";
    for (size_t pad = 1000 - tag.size(); pad <= 1030; ++pad) {
        SCOPED_TRACE(pad);
        std::string file = "<zrproperty>" + std::string(pad, ' ') + tag + "</zrproperty>";
        const LoadCase c = {"", true, 0, "item=\"a<b\\u20AC\"@\"p\""};
        expectLoad(file.size() % 2 ? file + ' ' : file, c);
        std::u16string wide = u"\uFEFF<zrproperty>" + std::u16string(pad / 2, u' ') +
                              u"<\u0100 value=\"\u20AC\u20AC\"/></zrproperty>";
        expectLoad(utf16le(wide), {"", true, 0, "\\u0100=\"\\u20AC\\u20AC\""});
    }
    std::string longValue(5000, 'v');
    std::string file = "<zrproperty><a value=\"" + longValue + "\"/></zrproperty>";
    expectLoad(file.size() % 2 ? file + ' ' : file,
               {"", true, 0, ("a=\"" + longValue + "\"").c_str()});
}

// Reading stops at the end of the root element: at most the block holding
// it has been read (64 KiB of a regular file).
TEST_F(XmlLoad, ReadsNothingAfterTheRoot) {
    XmlTempFile file;
    file.write("<zrproperty><a/></zrproperty>" + std::string(200000, 'x'));
    int fd = file.openRead();
    ASSERT_TRUE(tree.load(fd));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 65536);
}

// Nesting is taken down to 4096 levels below the root and refused deeper,
// with status 22 and the items above kept, as for other refused content;
// the levels of a start tag before the root count the same.  Neither the
// load nor the destruction of the tree costs call stack per level.
TEST_F(XmlLoad, RefusesNestingBeyond4096Levels) {
    struct Deep {
        std::string before; // before the root element
        size_t depth;       // start tags inside it
        bool closed;        // every element closed again
        const char *inner;  // the innermost tag
        bool ok;
        size_t levels;      // the levels of items afterwards
    };
    const Deep cases[] = {
        {"", 4095, true, "<b/>", true, 4096},
        {"", 4096, true, "", true, 4096},
        {"", 4096, true, "<b/>", false, 4096},
        {"", 4097, true, "", false, 4096},
        {"", 1000000, false, "", false, 4096},
        {"<x>", 4096, true, "", false, 4096},
    };
    for (const Deep &deep : cases) {
        SCOPED_TRACE(deep.depth);
        std::string file = deep.before + "<zrproperty>";
        file.reserve(7 * deep.depth + 40);
        for (size_t i = 0; i < deep.depth; ++i)
            file += "<a>";
        file += deep.inner;
        if (deep.closed) {
            for (size_t i = 0; i < deep.depth; ++i)
                file += "</a>";
            file += "</zrproperty>";
        }
        for (const std::string &bytes : {file, utf16File(file)}) {
            XmlOutcome outcome = loadFromBytes(tree, bytes);
            EXPECT_EQ(outcome.ok, deep.ok);
            if (!deep.ok) {
                EXPECT_EQ(outcome.status, ZR_STATUS_INVALID);
            }
            size_t levels = 0;
            for (const zrPropTreeItem *item = &tree.root; item->count == 1; item = item->children[0])
                ++levels;
            EXPECT_EQ(levels, deep.levels);
        }
    }
}

// Units of 256 or more in a UTF-16 file of several read chunks, at the
// start, inside and at the end of names and values and in character data
// between the tags, wherever the chunks' ends fall: every item comes out
// with its texts.
TEST_F(XmlLoad, LargeUnitsAnywhereInAWideFileOfManyChunks) {
    constexpr int kItems = 6000;
    auto nameOf = [](int i) {
        std::string digits = std::to_string(i);
        std::u16string name = (i % 5 == 0 ? u"\u0101n" : u"n") + std::u16string(digits.begin(), digits.end());
        return i % 7 == 0 ? name + u"\u0100" : name;
    };
    auto valueOf = [](int i) {
        std::u16string value(static_cast<size_t>(i % 23), u'v');
        return i % 11 == 0 ? u"\u20AC" + value + u"\uFFFF" : value;
    };
    std::u16string text = u"<zrproperty>";
    for (int i = 0; i < kItems; ++i) {
        text += u"\r\n   <" + nameOf(i) + u" value=\"" + valueOf(i) + u"\"/>";
        if (i % 13 == 0)
            text += u"\u4E2D";
    }
    text += u"</zrproperty>";
    ASSERT_TRUE(loadFromBytes(tree, "\xFF\xFE" + utf16le(text)).ok);
    ASSERT_EQ(tree.root.count, kItems);
    for (int i = 0; i < kItems; ++i) {
        const zrPropTreeItem *item = tree.root.children[i];
        ASSERT_EQ(std::u16string(item->name), nameOf(i)) << i;
        ASSERT_EQ(std::u16string(item->value), valueOf(i)) << i;
    }
}

// Long character data (also of NUL bytes, as /dev/zero gives), comments,
// instructions, "<!" constructs and end tags inside the root cost a load no
// more than short ones: a few dozen allocations load the whole file, the
// same tree as ever.
TEST_F(XmlLoad, LongPassedOverTextCostsNoMemory) {
    const std::string y(300000, 'y');
    const std::string file = std::string(300000, '\0') + "<zrproperty>" + y + "<!--" + y + "-->" +
                             "<?" + y + "?><!" + y + "><a value=\"1\">" + y + "</a" + y +
                             "></zrproperty>";
    for (const std::string &bytes : {file, utf16File(file)}) {
        emptyTree();
        XmlTempFile input;
        input.write(bytes);
        zrMemFaultConfig(64, -1);
        EXPECT_TRUE(tree.load(input.openRead()));
        EXPECT_EQ(zrMemFaultsInjected(), 0);
        zrMemFaultConfig(0, 0);
        EXPECT_EQ(dumpTree(tree), "a=\"1\"");
    }
}

// Long tags whose text cannot reach the tree cost a load no more than short
// ones, with the outcome of their whole text: end tags and tags named as the
// root before it (a name of any length can decode to the root's, through
// dropped "&"s and leading zeros), and tags with an attribute that the tree
// does not take, also when a later "=" without a value makes them split
// into nothing.
TEST_F(XmlLoad, LongTagsOutOfTheTreeCostNoMemory) {
    const size_t n = 300000;
    const std::string y(n, 'y'), spaces(n, ' '), amps(n, '&'), zeros(n, '0');
    const std::string root = "<zrproperty><a/></zrproperty>";
    const LoadCase cases[] = {
        {"</z" + amps + "rproperty>" + root, true, 0, ""},
        {"</&#x" + zeros + "7A;rproperty" + std::string(n, '\0') + ">" + root, true, 0, ""},
        {"</zr&#x" + zeros + "70roperty" + spaces + "value=\"" + y + "\">", true, 0, ""},
        {"</" + y + ">" + root, true, 0, "a"},
        {"</zrproperty" + y + ">" + root, true, 0, "a"},
        {"</zrproperty a" + spaces + "=>" + root, true, 0, "a"},
        {"<zrproperty" + spaces + "x=\"" + y + "\"/>" + root, true, 0, ""},
        {"<zrproperty" + std::string(n, '\0') + "><a/></zrproperty>", true, 0, "a"},
        {"<zrproperty a=" + spaces + "/>" + root, true, 0, ""},
        {"<b x=\"" + y + "\"/>" + root, true, 0, "a"},
        {"<b x=\"" + y + "\">" + root, false, ZR_STATUS_INVALID, ""},
        {"<zrproperty><a value=\"1\"/><b x=\"" + y + "\"/></zrproperty>", false, ZR_STATUS_INVALID,
         "a=\"1\""},
        {"<zrproperty><b valu" + y + "=\"1\"/></zrproperty>", false, ZR_STATUS_INVALID, ""},
        {"<zrproperty><b x" + spaces + "value=\"1\" c=" + spaces + "></b><c/></zrproperty>", true, 0,
         "? c"},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        expectLoadWithin64Allocations(c);
    }
}

// Long runs of NULs in the tags a load keeps (the root's children and start
// tags before the root) cost no more than one NUL: a word's text ends at
// its first NUL, so the rest of the run changes neither the words nor the
// texts, wherever it stands (name, attribute name, quoted and unquoted
// value, inside a reference, a word of its own, the end of the input).
TEST_F(XmlLoad, LongNulRunsInKeptTagsCostNoMemory) {
    const std::string z(300000, '\0');
    const std::string open = "<zrproperty>", close = "</zrproperty>";
    const LoadCase cases[] = {
        {open + "<a" + z + "b value=\"1\"/>" + close, true, 0, "a=\"1\""},
        {open + "<" + z + "a/>" + close, true, 0, ""},
        {open + "<&#x62" + z + ";/>" + close, true, 0, "b"},
        {open + "<a" + z + "><b/></a>" + close, true, 0, "a(b)"},
        {open + "<a value" + z + "=\"1\"/>" + close, true, 0, "a=\"1\""},
        {open + "<a parent" + z + "x=\"1\"/>" + close, true, 0, "a@\"1\""},
        {open + "<a value=\"1\" " + z + "/>" + close, false, ZR_STATUS_INVALID, ""},
        {open + "<a value=\"1" + z + "2\" parent=\"p" + z + "\"/>" + close, true, 0, "a=\"1\"@\"p\""},
        {open + "<a value=1" + z + "2/>" + close, true, 0, "a=\"1\""},
        {open + "<a value=\"&#x41" + z + ";\"/>" + close, true, 0, "a=\"A\""},
        {open + "<a value=\"&am" + z + "p;\"/>" + close, true, 0, "a=\"am\""},
        {open + "<a value=" + z + "/>" + close, true, 0, "a=\"\""},
        {"<a" + z + "></a>" + open + "<b/>" + close, true, 0, "a b"},
        {"<?xml version=\"1.0\" ?>\r\n<!-- ZR PROPERTY FILE -->\r\n" + open + "\r\n<" + z, false,
         ZR_STATUS_INVALID, ""},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(&c - cases);
        expectLoadWithin64Allocations(c);
    }
}

// A small file that touches every kind of allocation of a load: the read
// buffer, the root's name, token text beyond one step, names and values in
// both forms, forty attributes, child arrays and the open-element stack.
const std::string kSweepFile =
    kHead + "<zrproperty>\r\n   <a&#x0100; value=\"&#x20AC;x\" parent=\"p\">\r\n      <b value=\"" +
    std::string(1100, 'v') + "\"/>\r\n      <c" + [] {
        std::string many;
        for (int i = 0; i < 40; ++i)
            many += " value=\"" + std::to_string(i) + "\"";
        return many;
    }() + "/>\r\n   </a>\r\n</zrproperty>\r\n";

// Once an element ends its children array is cut to its children; a set
// below a loaded item grows the array again as usual.
TEST_F(XmlLoad, LoadedArraysHoldNoSpareSlots) {
    ASSERT_TRUE(loadFromBytes(tree, kExample).ok);
    EXPECT_EQ(tree.root.capacity, 2);
    zrPropTreeItem *b = tree.root.childAt(1);
    EXPECT_EQ(b->capacity, 1);
    EXPECT_EQ(tree.root.childAt(0)->children, nullptr);
    ASSERT_TRUE(tree.setValue(u"b/d", u"2"));
    EXPECT_EQ(b->capacity, 32);
    EXPECT_EQ(dumpTree(tree), "a=\"1\" b@\"a\"(c=\"x<y\" d=\"2\")");
}

// A load carves its items from the chunks of the previous one and keeps
// no more of them than its own items fill.
TEST_F(XmlLoad, ReloadHoldsOnlyTheChunksItsItemsUse) {
    std::string many = "<zrproperty>";
    for (int i = 0; i < 3000; ++i)
        many += "<k" + std::to_string(i) + " value=\"v\"/>";
    many += "</zrproperty>";
    ASSERT_TRUE(loadFromBytes(tree, many).ok);
    long first = zrMemLiveBlocks();
    ASSERT_TRUE(loadFromBytes(tree, many).ok);
    EXPECT_EQ(zrMemLiveBlocks(), first);
    ASSERT_TRUE(loadFromBytes(tree, kExample).ok);
    EXPECT_LT(zrMemLiveBlocks(), first - 1); // more than one chunk given back
    EXPECT_EQ(dumpTree(tree), kExampleDump);
}

// A load empties a tree that it loaded whole without visiting its items,
// but one changed since (a value on a loaded item, items below one) gives
// back every block of the changes.
TEST_F(XmlLoad, ReloadAfterChangesGivesTheirBlocksBack) {
    ASSERT_TRUE(loadFromBytes(tree, kExample).ok);
    long loaded = zrMemLiveBlocks();
    ASSERT_TRUE(tree.setValue(u"a", u"changed"));
    ASSERT_TRUE(tree.setValue(u"b/c/new", u"v"));
    EXPECT_GT(zrMemLiveBlocks(), loaded + 3);
    ASSERT_TRUE(loadFromBytes(tree, kExample).ok);
    EXPECT_EQ(zrMemLiveBlocks(), loaded);
    EXPECT_EQ(dumpTree(tree), kExampleDump);
}

// Every allocation of a load failed in turn, in both forms: false with
// status 12, the items read before kept, nothing leaked; with every
// allocation granted the whole tree loads.
TEST_F(XmlLoad, EveryFailedAllocationFailsWithStatus12) {
    const std::string full = "a\\u0100=\"\\u20ACx\"@\"p\"(b=\"" + std::string(1100, 'v') + "\" c=\"39\")";
    for (const std::string &bytes : {kSweepFile, utf16File(kSweepFile)}) {
        XmlTempFile file;
        file.write(bytes);
        int failures = 0;
        for (long k = 0;; ++k) {
            SCOPED_TRACE(k);
            emptyTree();
            long before = zrMemLiveBlocks();
            zrMemFaultConfig(k, 1);
            errno = 0;
            bool ok = tree.load(file.openRead());
            int status = errno;
            bool injected = zrMemFaultsInjected() > 0;
            zrMemFaultConfig(0, 0);
            if (!injected) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(dumpTree(tree), full);
                break;
            }
            ++failures;
            EXPECT_FALSE(ok);
            EXPECT_EQ(status, ZR_STATUS_NO_MEMORY);
            emptyTree();
            EXPECT_EQ(zrMemLiveBlocks(), before);
        }
        // read buffer, token growth, the attribute runs of forty
        // attributes, decoding of the references, three items, two child
        // arrays and the open-element stack
        EXPECT_GE(failures, 10);
    }
}

} // namespace
