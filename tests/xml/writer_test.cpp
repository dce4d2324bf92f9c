// writer_test.cpp - zrXmlWriter: the bytes of each call sequence, the state
// rules and misuse statuses, the element stack, the escape buffer and the
// gathered output with its failed writes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "base/mem.h"
#include "xml/writer.h"
#include "zrpropfile.h"
#include "xml/xml_fixture.h"

namespace {

const std::string kHead8 = crlfLines({kXmlDeclaration});

// A writer opened on a fresh temporary file.  The writer gathers its
// output, so written() hands it to the file before reading the file.
class XmlWriter : public XmlFixture {
protected:
    void SetUp() override { open(false); }

    // The writer lets go of the old descriptor before the file is reopened:
    // the new one may get the same number.
    void open(bool wide) {
        writer.close();
        int fd = file.openWrite();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(writer.open(fd, wide));
    }
    // The whole file, with everything the writer has gathered so far.
    std::string written() {
        if (writer.fd != -1) {
            EXPECT_TRUE(writer.flush());
        }
        return file.read();
    }
    // What the file holds after the declaration line of the 8-bit form.
    std::string body() {
        std::string bytes = written();
        EXPECT_EQ(bytes.substr(0, kHead8.size()), kHead8);
        return bytes.size() < kHead8.size() ? bytes : bytes.substr(kHead8.size());
    }
    // Runs a call that must fail with status, writing nothing.
    template <typename Call>
    void expectRefused(int status, Call call) {
        std::string before = written();
        errno = 0;
        EXPECT_FALSE(call());
        EXPECT_EQ(errno, status);
        EXPECT_EQ(written(), before);
    }

    XmlTempFile file;
    zrXmlWriter writer;
};

TEST_F(XmlWriter, ChildlessElementWithoutAttributesIsOneEmptyTag) {
    ASSERT_TRUE(writer.startElement(u"a"));
    EXPECT_EQ(body(), ""); // held back until its kind is known
    ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(body(), "<a/>\r\n");
    EXPECT_EQ(writer.state, zrXmlWriter::Content);
}

TEST_F(XmlWriter, AttributesEndWithSlashRightAfterTheLastQuote) {
    ASSERT_TRUE(writer.startElement(u"a"));
    ASSERT_TRUE(writer.writeAttribute(u"value", u"1"));
    EXPECT_EQ(writer.state, zrXmlWriter::TagOpen);
    ASSERT_TRUE(writer.writeAttribute(u"parent", nullptr));
    ASSERT_TRUE(writer.writeAttribute(u"x", u""));
    ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(body(), "<a value=\"1\" parent=\"\" x=\"\"/>\r\n");
}

TEST_F(XmlWriter, NestedElementsIndentThreeSpacesPerLevel) {
    // Three nested elements, each with a child, the last child with an
    // attribute: start and end tags share their indentation.
    for (const char16_t *name : {u"a", u"b", u"c", u"d"})
        ASSERT_TRUE(writer.startElement(name));
    ASSERT_TRUE(writer.writeAttribute(u"v", u"1"));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(body(), crlfLines({"<a>", "   <b>", "      <c>", "         <d v=\"1\"/>",
                                 "      </c>", "   </b>", "</a>"}));
    EXPECT_EQ(writer.depth, 0);
}

TEST_F(XmlWriter, SiblingsFollowAnEndedChildAtItsLevel) {
    ASSERT_TRUE(writer.startElement(u"r"));
    ASSERT_TRUE(writer.startElement(u"x"));
    ASSERT_TRUE(writer.endElement());
    ASSERT_TRUE(writer.startElement(u"y"));
    ASSERT_TRUE(writer.startElement(u"z"));
    ASSERT_TRUE(writer.endElement());
    ASSERT_TRUE(writer.endElement());
    ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(body(), crlfLines({"<r>", "   <x/>", "   <y>", "      <z/>", "   </y>", "</r>"}));
}

TEST_F(XmlWriter, CommentAfterOpenHasNoIndentation) {
    ASSERT_TRUE(writer.writeComment_A("ZR PROPERTY FILE"));
    ASSERT_TRUE(writer.writeComment(u"a<b"));
    EXPECT_EQ(body(), crlfLines({"<!-- ZR PROPERTY FILE -->", "<!-- a&lt;b -->"}));
    EXPECT_EQ(writer.escapeCapacity, 6u); // only the text that needed escapes
}

TEST_F(XmlWriter, CommentInsideAnElementIsIndentedAsItsContent) {
    ASSERT_TRUE(writer.startElement(u"a"));
    ASSERT_TRUE(writer.writeComment(u"c"));
    ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(body(), crlfLines({"<a>", "   <!-- c -->", "</a>"}));
}

TEST_F(XmlWriter, MisuseFailsWithStatus22AndWritesNothing) {
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.endElement(); });
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.startElement(nullptr); });
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.startElement(u""); });
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.writeAttribute(u"v", u"1"); });

    ASSERT_TRUE(writer.startElement(u"a"));
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.writeAttribute(nullptr, u"1"); });
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.writeAttribute(u"", u"1"); });
    EXPECT_EQ(writer.state, zrXmlWriter::TagPending);

    // Once a child has been ended the start tag is closed for attributes.
    ASSERT_TRUE(writer.startElement(u"b"));
    ASSERT_TRUE(writer.endElement());
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.writeAttribute(u"v", u"1"); });
    ASSERT_TRUE(writer.endElement());
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.endElement(); });
    EXPECT_EQ(body(), crlfLines({"<a>", "   <b/>", "</a>"}));
}

TEST_F(XmlWriter, OpenWithoutDescriptorLeavesTheWriterAsItWas) {
    ASSERT_TRUE(writer.startElement(u"a"));
    errno = 0;
    EXPECT_FALSE(writer.open(-1, true));
    EXPECT_EQ(errno, ZR_STATUS_INVALID);
    EXPECT_EQ(writer.fd, file.fd());
    ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(body(), "<a/>\r\n");
}

TEST_F(XmlWriter, ReopenDropsOpenElementsAndLeavesTheOldDescriptorOpen) {
    ASSERT_TRUE(writer.startElement(u"a"));
    ASSERT_TRUE(writer.startElement(u"b"));
    int oldFd = file.fd();

    XmlTempFile second;
    ASSERT_TRUE(writer.open(second.openWrite(), true));
    EXPECT_EQ(writer.depth, 0);
    EXPECT_EQ(writer.elements, nullptr);
    EXPECT_EQ(writer.state, zrXmlWriter::Content);
    // What was gathered went to the old file, no end tags followed, and
    // its descriptor still works.
    EXPECT_EQ(file.read(), kHead8 + "<a>\r\n");
    ASSERT_EQ(::write(oldFd, "!", 1), 1);
    EXPECT_EQ(file.read(), kHead8 + "<a>\r\n!");
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(second.read(), utf16File(kHead8));
}

TEST_F(XmlWriter, CloseCommitsLetsGoAndReleasesEverything) {
    long before = zrMemLiveBlocks();
    ASSERT_TRUE(writer.startElement(u"a"));
    ASSERT_TRUE(writer.writeAttribute(u"v", u"<"));
    EXPECT_GT(zrMemLiveBlocks(), before);

    EXPECT_TRUE(writer.close());
    EXPECT_EQ(writer.fd, -1);
    EXPECT_EQ(writer.depth, 0);
    EXPECT_EQ(writer.elements, nullptr);
    EXPECT_EQ(writer.escapeBuffer, nullptr);
    EXPECT_EQ(writer.escapeCapacity, 0u);
    EXPECT_EQ(writer.state, zrXmlWriter::Content);
    EXPECT_EQ(zrMemLiveBlocks(), before);
    EXPECT_TRUE(writer.close()); // a closed writer: nothing to do
    // The descriptor stays the caller's.
    EXPECT_EQ(::write(file.fd(), "!", 1), 1);
    EXPECT_EQ(body(), "<a v=\"&lt;\"!");
}

TEST_F(XmlWriter, ElementStackGrowsInBlocksOf32AndGoesWithTheLastEntry) {
    for (int i = 0; i < 33; ++i) {
        ASSERT_TRUE(writer.startElement(u"e"));
        EXPECT_EQ(writer.elementCapacity, i < 32 ? 32 : 64);
    }
    for (int slot = writer.depth; slot < writer.elementCapacity; ++slot)
        EXPECT_EQ(writer.elements[slot], nullptr) << slot;
    for (int i = 33; i > 1; --i)
        ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(writer.elementCapacity, 64); // no shrinking while entries remain
    ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(writer.elements, nullptr);
    EXPECT_EQ(writer.elementCapacity, 0);
}

TEST_F(XmlWriter, EscapeBufferGrowsToExactlyTheLongestTextAndIsReused) {
    ASSERT_TRUE(writer.startElement(u"a"));
    ASSERT_TRUE(writer.writeAttribute(u"v", u"x<y&")); // 4 units + 3 + 4
    EXPECT_EQ(writer.escapeCapacity, 11u);
    char16_t *buffer = writer.escapeBuffer;
    ASSERT_TRUE(writer.writeAttribute(u"w", u"\""));
    EXPECT_EQ(writer.escapeBuffer, buffer);
    EXPECT_EQ(writer.escapeCapacity, 11u);
    ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(body(), "<a v=\"x&lt;y&amp;\" w=\"&quot;\"/>\r\n");
}

TEST_F(XmlWriter, EightBitFormWritesLatin1BytesAndReferencesAbove) {
    ASSERT_TRUE(writer.startElement(u"\u00E9\u20AC"));
    ASSERT_TRUE(writer.writeAttribute(u"v", u"\u00E9\u20AC"));
    ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(body(), "<\xE9&#x20AC; v=\"\xE9&#x20AC;\"/>\r\n");
}

TEST_F(XmlWriter, Utf16FormWritesEveryUnitAndEveryLiteralAsOneUnit) {
    open(true);
    ASSERT_TRUE(writer.writeComment_A("c\xE9<"));
    ASSERT_TRUE(writer.startElement(u"\u00E9\u20AC"));
    ASSERT_TRUE(writer.writeAttribute(u"v", u"\u20AC&\U0001F600"));
    ASSERT_TRUE(writer.startElement(u"b"));
    ASSERT_TRUE(writer.endElement());
    ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(written(),
              "\xFF\xFE" + utf16le(u"<?xml version=\"1.0\" ?>\r\n<!-- c\u00E9&lt; -->\r\n"
                                   u"<\u00E9\u20AC v=\"\u20AC&amp;\U0001F600\">\r\n"
                                   u"   <b/>\r\n</\u00E9\u20AC>\r\n"));
}

// A failed write fails the call that makes it, with the write's status:
// flush(), or the call whose piece does not fit beside what is gathered.
TEST_F(XmlWriter, FailedWriteFailsTheCallThatMakesIt) {
    ASSERT_TRUE(writer.startElement(u"a"));
    ::close(file.fd()); // the descriptor goes away under the writer
    ASSERT_TRUE(writer.endElement()); // gathered, nothing written yet
    errno = 0;
    EXPECT_FALSE(writer.flush());
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(writer.outputUsed, 0u); // what did not get out is dropped

    // A name larger than the buffer makes endElement write at once; the
    // entry is released all the same.
    std::u16string huge(zrXmlWriter::kOutputCapacity + 1, u'n');
    ASSERT_TRUE(writer.startElement(huge.c_str()));
    errno = 0;
    EXPECT_FALSE(writer.endElement());
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(writer.depth, 0);

    // close() writes what is still gathered and commits; both fail here,
    // and the status of the earlier failure stays.
    ASSERT_TRUE(writer.startElement(u"b"));
    ASSERT_TRUE(writer.writeAttribute(u"v", u"1"));
    ASSERT_GT(writer.outputUsed, 0u);
    errno = ZR_STATUS_NO_MEMORY;
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
}

// On a full device the gathered head fails at flush(); after that the
// buffer takes pieces until the one that does not fit, whose call fails.
TEST_F(XmlWriter, FullDeviceFailsTheCallThatFindsTheBufferFull) {
    zrXmlWriter full;
    int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(full.open(fd, false));
    errno = 0;
    EXPECT_FALSE(full.flush());
    EXPECT_EQ(errno, ENOSPC);

    // A childless element with a name of 100 units is a line of 105 bytes.
    const std::u16string name(100, u'n');
    const size_t lines = zrXmlWriter::kOutputCapacity / 105;
    for (size_t i = 0; i < lines; ++i) {
        ASSERT_TRUE(full.startElement(name.c_str()));
        ASSERT_TRUE(full.endElement()) << i;
    }
    ASSERT_TRUE(full.startElement(name.c_str()));
    errno = 0;
    EXPECT_FALSE(full.endElement());
    EXPECT_EQ(errno, ENOSPC);
    full.close();
    ::close(fd);
}

// Without a descriptor nothing can be gathered: output fails with 22.
TEST_F(XmlWriter, ClosedWriterRefusesOutputWithStatus22) {
    writer.close();
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.writeComment(u"c"); });
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.flush(); });
    EXPECT_EQ(writer.outputUsed, 0u);
}

// Several buffers' worth of output with a value larger than the whole
// buffer in the middle: the file is exactly the document in both forms,
// and before the last flush it holds a start of it, short of at most one
// buffer.
TEST_F(XmlWriter, OutputAcrossBuffersIsExactWithPiecesLargerThanOne) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "UTF-16" : "8-bit");
        open(wide);
        std::string expected = kHead8 + "<r>\r\n";
        ASSERT_TRUE(writer.startElement(u"r"));
        for (int i = 0; i < 6000; ++i) {
            std::string name = "e" + std::to_string(i);
            size_t length = i == 3000 ? zrXmlWriter::kOutputCapacity + 7 : size_t(i % 40);
            std::string value(length, 'v');
            ASSERT_TRUE(writer.startElement(std::u16string(name.begin(), name.end()).c_str()));
            ASSERT_TRUE(writer.writeAttribute(u"v", (std::u16string(length, u'v') + u"&").c_str()));
            ASSERT_TRUE(writer.endElement());
            expected += "   <" + name + " v=\"" + value + "&amp;\"/>\r\n";
        }
        ASSERT_TRUE(writer.endElement());
        expected += "</r>\r\n";
        std::string document = wide ? utf16File(expected) : expected;

        std::string partial = file.read();
        EXPECT_LT(partial.size(), document.size());
        EXPECT_LE(document.size() - partial.size(), zrXmlWriter::kOutputCapacity);
        EXPECT_EQ(partial, document.substr(0, partial.size()));
        EXPECT_EQ(written(), document);
    }
}

// The allocations of a start (the name copy and, at 32 entries, the stack)
// and of an escape fail cleanly: status 12, no entry or copy left behind.
TEST_F(XmlWriter, AllocationFailuresLeaveNoEntryBehind) {
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(writer.startElement(u"e"));
    ASSERT_TRUE(writer.writeAttribute(u"v", u"1")); // the escape buffer exists
    long before = zrMemLiveBlocks();
    long n = 0;
    for (;; ++n) {
        zrMemFaultConfig(n, 1);
        errno = 0;
        bool started = writer.startElement(u"b");
        zrMemFaultConfig(0, 0);
        if (started)
            break;
        EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY) << n;
        EXPECT_EQ(writer.depth, 32) << n;
        EXPECT_EQ(writer.elementCapacity, 32) << n;
        EXPECT_EQ(zrMemLiveBlocks(), before) << n;
    }
    EXPECT_EQ(n, 2); // the copy, then the stack
    EXPECT_EQ(writer.elementCapacity, 64);

    zrMemFaultConfig(0, 1);
    errno = 0;
    EXPECT_FALSE(writer.writeAttribute(u"v", u"<<"));
    zrMemFaultConfig(0, 0);
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    EXPECT_EQ(writer.escapeCapacity, 1u); // the old buffer is kept
}

} // namespace
