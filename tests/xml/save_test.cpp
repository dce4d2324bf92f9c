// save_test.cpp - zrPropertyTree::save: golden bytes of both forms, the
// escaping table, failed writes, allocation failures and deep trees.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/mem.h"
#include "support/stack_use.h"
#include "tree/tree.h"
#include "xml/writer.h"
#include "xml/xml_fixture.h"
#include "zrpropfile.h"

namespace {

// Both forms of a file whose characters are all below U+0100.
std::string form(const std::string &latin1, bool wide) { return wide ? utf16File(latin1) : latin1; }

// A whole file: the head, then body lines.
std::string fileOf(std::initializer_list<std::string_view> body) {
    return crlfLines({kXmlDeclaration, kXmlComment}) + crlfLines(body);
}

class Save : public XmlFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool wide() const { return GetParam(); }

    // The tree of the format's example: a (value "1"), b (link "a") with
    // the child c (value "x<y").
    void buildExample() {
        addItem(&tree.root, u"a", u"1");
        zrPropTreeItem *b = addItem(&tree.root, u"b", nullptr, u"a");
        addItem(b, u"c", u"x<y");
    }
    // Saves and expects success; the file's bytes.
    std::string saved() {
        XmlOutcome out = saveToBytes(tree, wide());
        EXPECT_TRUE(out.ok) << "status " << out.status;
        return out.bytes;
    }

    zrPropertyTree tree;
};

INSTANTIATE_TEST_SUITE_P(Forms, Save, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Utf16" : "EightBit"; });

const std::string kExample = fileOf({"<zrproperty>", "   <a value=\"1\"/>", "   <b parent=\"a\">",
                                     "      <c value=\"x&lt;y\"/>", "   </b>", "</zrproperty>"});

TEST_P(Save, ExampleTreeGivesTheEightLines) {
    buildExample();
    std::string bytes = saved();
    EXPECT_EQ(bytes, form(kExample, wide()));
    // The first bytes tell the form apart: FF FE or the "<" of the declaration.
    EXPECT_EQ(bytes.substr(0, wide() ? 12 : 1),
              wide() ? std::string("\xFF\xFE\x3C\x00\x3F\x00\x78\x00\x6D\x00\x6C\x00", 12) : "<");
}

TEST_P(Save, TreeWithoutItemsIsHeadAndOneEmptyRoot) {
    std::string bytes = saved();
    EXPECT_EQ(bytes, form(fileOf({"<zrproperty/>"}), wide()));
    EXPECT_EQ(bytes.size(), wide() ? 2 + 2 * (24 + 27 + 15) : 24 + 27 + 15);
}

TEST_P(Save, EmptyAndAbsentFieldsStayApart) {
    addItem(&tree.root, u"none");
    addItem(&tree.root, u"empty", u"", u"");
    addItem(&tree.root, u"both", u"v", u"p");
    addItem(&tree.root, u"link", nullptr, u"");
    EXPECT_EQ(saved(), form(fileOf({"<zrproperty>", "   <none/>", "   <empty value=\"\" parent=\"\"/>",
                                    "   <both value=\"v\" parent=\"p\"/>", "   <link parent=\"\"/>",
                                    "</zrproperty>"}),
                            wide()));
}

TEST_P(Save, ChildrenInStoredOrderIndentedThreeSpacesPerLevel) {
    zrPropTreeItem *z = addItem(&tree.root, u"z");
    zrPropTreeItem *y = addItem(z, u"y", u"1");
    addItem(addItem(y, u"x"), u"w");
    addItem(z, u"a");
    addItem(&tree.root, u"m");
    addItem(&tree.root, u"1.-name"); // not an XML name; written as stored
    EXPECT_EQ(saved(), form(fileOf({"<zrproperty>", "   <z>", "      <y value=\"1\">", "         <x>",
                                    "            <w/>", "         </x>", "      </y>", "      <a/>",
                                    "   </z>", "   <m/>", "   <1.-name/>", "</zrproperty>"}),
                            wide()));
}

// One code unit (or pair) of a value and what each form makes of it, in a
// name as well unless given apart.
struct Escape {
    std::u16string value;
    std::string eightBit;     // the 8-bit form's bytes
    std::u16string utf16;     // the UTF-16 form's units
    const char *nameEightBit = nullptr;
    const char16_t *nameUtf16 = nullptr;
};

const Escape kEscapes[] = {
    {u"<", "&lt;", u"&lt;"},
    {u">", "&gt;", u"&gt;"},
    {u"&", "&amp;", u"&amp;"},
    {u"\"", "&quot;", u"&quot;"},
    {u"'", "&apos;", u"&apos;"},
    {u"\u0001", "&#x01;", u"&#x01;"},
    {u"\t", "&#x09;", u"&#x09;"},
    {u"\r\n", "&#x0D;&#x0A;", u"&#x0D;&#x0A;"},
    {u"\u001F", "&#x1F;", u"&#x1F;"},
    // In a name, what would end the name's word is a reference.
    {u" =/?\u007F", " =/?\x7F", u" =/?\u007F", "&#x20;&#x3D;&#x2F;?\x7F",
     u"&#x20;&#x3D;&#x2F;?\u007F"},
    {u"\u0080\u00E9\u00FF", "\x80\xE9\xFF", u"\u0080\u00E9\u00FF"},
    {u"\u0100", "&#x0100;", u"\u0100"},
    {u"\u20AC", "&#x20AC;", u"\u20AC"},
    {u"\uFFFF", "&#xFFFF;", u"\uFFFF"},
    {u"\U0001F600", "&#xD83D;&#xDE00;", u"\U0001F600"},
    {u"a<\u00E9>\u20ACb", "a&lt;\xE9&gt;&#x20AC;b", u"a&lt;\u00E9&gt;\u20ACb"},
};

// Each case stands after 0 to 17 plain units and before 5 more, so that it
// falls at every place of the blocks the writer classifies at once.
TEST_P(Save, ValuesLinksAndNamesAreEscapedByTheTable) {
    for (const Escape &e : kEscapes) {
        for (size_t before = 0; before < 18; ++before) {
            SCOPED_TRACE(e.eightBit + " after " + std::to_string(before));
            const std::string pad8(before, 'p'), tail8 = "qqqqq";
            const std::u16string pad(before, u'p'), tail = u"qqqqq";
            const std::u16string text = pad + e.value + tail;
            zrPropertyTree one;
            addItem(&one.root, (u"n" + text).c_str(), text.c_str(), text.c_str());
            XmlOutcome out = saveToBytes(one, wide());
            ASSERT_TRUE(out.ok);
            if (wide()) {
                std::u16string name = pad + (e.nameUtf16 ? e.nameUtf16 : e.utf16) + tail;
                std::u16string escaped = pad + e.utf16 + tail;
                std::u16string line = u"   <n" + name + u" value=\"" + escaped + u"\" parent=\"" +
                                      escaped + u"\"/>\r\n";
                EXPECT_EQ(out.bytes,
                          utf16File(crlfLines({kXmlDeclaration, kXmlComment, "<zrproperty>"})) +
                              utf16le(line) + utf16le(u"</zrproperty>\r\n"));
            } else {
                std::string name = pad8 + (e.nameEightBit ? e.nameEightBit : e.eightBit) + tail8;
                std::string escaped = pad8 + e.eightBit + tail8;
                std::string line = "<n" + name + " value=\"" + escaped + "\" parent=\"" + escaped +
                                   "\"/>";
                EXPECT_EQ(out.bytes, fileOf({"<zrproperty>", "   " + line, "</zrproperty>"}));
            }
        }
    }
}

TEST_P(Save, DescriptorStaysOpenAtTheEndOfTheData) {
    buildExample();
    XmlTempFile file;
    int fd = file.openWrite();
    ASSERT_TRUE(tree.save(fd, wide()));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(form(kExample, wide()).size()));
    ASSERT_EQ(::write(fd, "!", 1), 1);
    EXPECT_EQ(file.read(), form(kExample, wide()) + "!");
}

// An item without a name and a null child entry fail the save with 22
// where they stand, after everything before them; no end tags follow.
TEST_P(Save, BrokenItemsFailWithStatus22AfterTheItemsBefore) {
    buildExample();
    zrPropTreeItem *b = tree.root.children[1];
    // b's start tag stays open: the child fails before it is closed.
    std::string before = fileOf({"<zrproperty>", "   <a value=\"1\"/>"}) + "   <b parent=\"a\"";

    ASSERT_TRUE(b->children[0]->storeName(nullptr));
    XmlOutcome out = saveToBytes(tree, wide());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.status, ZR_STATUS_INVALID);
    EXPECT_EQ(out.bytes, form(before, wide()));

    ASSERT_TRUE(b->children[0]->storeName(u"c"));
    zrPropTreeItem *child = b->children[0];
    b->children[0] = nullptr;
    out = saveToBytes(tree, wide());
    b->children[0] = child;
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.status, ZR_STATUS_INVALID);
    EXPECT_EQ(out.bytes, form(before, wide()));
}

// The whole file fits in the writer's buffer, so the one write is the last
// one, made before the commit; its failure fails the save.
TEST_P(Save, FullDeviceFailsTheSaveWithTheWritesStatus) {
    buildExample();
    int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_FALSE(tree.save(fd, wide()));
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);

    errno = 0;
    EXPECT_FALSE(tree.save(fd, wide())); // closed descriptor
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(tree.save(-1, wide()));
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
}

// A pipe that takes one page and then refuses more, under a tree larger
// than the writer's large block: the save fails in the middle of the tree,
// when the block first fills, with the write's status, and the pipe holds
// a start of the complete file, which is the same through every buffer.
TEST_P(Save, WriteFailingMidwayFailsWithWhatWasWrittenBefore) {
    const int items = static_cast<int>(zrXmlWriter::kLargeCapacity / 20);
    for (int i = 0; i < items; ++i)
        addItem(&tree.root, u"item", u"value");
    std::string complete = saved();
    ASSERT_GT(complete.size(), zrXmlWriter::kLargeCapacity);
    std::string lines;
    for (int i = 0; i < items; ++i)
        lines += "   <item value=\"value\"/>\r\n";
    EXPECT_EQ(complete, form(fileOf({"<zrproperty>"}) + lines + "</zrproperty>\r\n", wide()));

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    long page = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(page, 0);
    ASSERT_LT(static_cast<size_t>(page), complete.size());
    errno = 0;
    EXPECT_FALSE(tree.save(ends[1], wide()));
    EXPECT_EQ(errno, EAGAIN);
    std::string got(static_cast<size_t>(page), '\0');
    ssize_t size = ::read(ends[0], got.data(), got.size());
    ASSERT_GT(size, page / 2);
    got.resize(static_cast<size_t>(size));
    EXPECT_EQ(got, complete.substr(0, got.size()));
    ::close(ends[0]);
    ::close(ends[1]);
}

// Fails the 1st, 2nd, ... allocation of a save until it succeeds: each
// failure gives status 12, frees everything and leaves a prefix of the
// complete file.  A chain deeper than 32 makes both stacks grow twice, and
// a value larger than the writer's buffer needs the escape buffer.
TEST_P(Save, AllocationFailuresGiveStatus12WithoutLeaks) {
    buildExample();
    addItem(tree.root.children[0], u"d\u20AC", u"\"&\"");
    zrPropTreeItem *at = tree.root.children[1];
    for (int level = 0; level < 40; ++level)
        at = addItem(at, u"n");
    std::u16string large(zrXmlWriter::kOutputCapacity, u'v');
    addItem(at, u"big", (large + u"&").c_str());
    std::string complete = saved();
    long failures = 0;
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        long live = zrMemLiveBlocks();
        zrMemFaultConfig(n, 1);
        XmlOutcome out = saveToBytes(tree, wide());
        bool injected = zrMemFaultsInjected() > 0;
        zrMemFaultConfig(0, 0);
        EXPECT_EQ(zrMemLiveBlocks(), live);
        if (out.ok) {
            EXPECT_FALSE(injected);
            EXPECT_EQ(out.bytes, complete);
            break;
        }
        ++failures;
        EXPECT_EQ(out.status, ZR_STATUS_NO_MEMORY);
        EXPECT_EQ(out.bytes, complete.substr(0, out.bytes.size()));
        ASSERT_LT(n, 1000);
    }
    EXPECT_GT(failures, 4);
}

// ---- Deep trees -------------------------------------------------------------

// A chain of `levels` items below the root, each named "d".
void buildChain(zrPropertyTree &tree, int levels) {
    zrPropTreeItem *at = &tree.root;
    for (int i = 0; i < levels; ++i)
        at = addItem(at, u"d");
}

// The file of buildChain(levels): the start tags indented level by level,
// the innermost as an empty tag, then the end tags back out.
std::string chainFile(int levels) {
    std::string body = "<zrproperty>\r\n";
    for (int i = 1; i < levels; ++i)
        body += std::string(3 * static_cast<size_t>(i), ' ') + "<d>\r\n";
    body += std::string(3 * static_cast<size_t>(levels), ' ') + "<d/>\r\n";
    for (int i = levels - 1; i >= 1; --i)
        body += std::string(3 * static_cast<size_t>(i), ' ') + "</d>\r\n";
    return crlfLines({kXmlDeclaration, kXmlComment}) + body + "</zrproperty>\r\n";
}

// How many bytes of stack tree.save(fd, wide) touches.
size_t stackUsedBySave(zrPropertyTree &tree, int fd, bool wide) {
    bool ok = false;
    size_t used = stackBytesUsed([&] { ok = tree.save(fd, wide); });
    EXPECT_TRUE(ok || used == 0);
    return used;
}

TEST_P(Save, DeepChainKeepsTheFormat) {
    buildChain(tree, 40);
    EXPECT_EQ(saved(), form(chainFile(40), wide()));
}

// The walk keeps its place on the heap: a chain twenty times deeper
// needs no more stack.  (A file of a chain n levels deep holds about
// 3 n^2 bytes of indentation, so depth is shown by stack use rather than
// by a chain deep enough to overflow.)
TEST_P(Save, StackUseDoesNotGrowWithDepth) {
    int devNull = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(devNull, 0);
    zrPropertyTree shallow, deep;
    buildChain(shallow, 20);
    buildChain(deep, 400);
    size_t shallowUse = stackUsedBySave(shallow, devNull, wide());
    size_t deepUse = stackUsedBySave(deep, devNull, wide());
    ::close(devNull);
    if (shallowUse == 0)
        GTEST_SKIP() << "no stack of the test's own on this platform";
    EXPECT_LE(deepUse, shallowUse + 512) << "shallow " << shallowUse << ", deep " << deepUse;
}

} // namespace
