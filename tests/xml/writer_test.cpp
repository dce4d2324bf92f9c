// writer_test.cpp - zrXmlWriter: the bytes of each call sequence, the state
// rules and misuse statuses, the element stack, the escape buffer and the
// gathered output with its failed writes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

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
    // For each form and buffer: reopens the writer with that buffer and
    // opens reference (small buffer) on a file of its own, runs
    // write(reference), which writes one document on both in two ways, and
    // expects the same bytes in both files.
    template <typename Write>
    void expectSameBytesAsReference(Write write) {
        for (bool wide : {false, true}) {
            for (auto buffer : {zrXmlWriter::SmallBuffer, zrXmlWriter::GrowingBuffer}) {
                SCOPED_TRACE(std::string(wide ? "UTF-16 " : "8-bit ") + (buffer ? "growing" : "small"));
                XmlTempFile other;
                zrXmlWriter reference;
                writer.close();
                ASSERT_TRUE(writer.open(file.openWrite(), wide, zrXmlWriter::CopyNames,
                                        zrXmlWriter::CommitOnClose, buffer));
                ASSERT_TRUE(reference.open(other.openWrite(), wide));
                write(reference);
                ASSERT_TRUE(reference.flush());
                EXPECT_EQ(written(), other.read());
            }
        }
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

// A name fixed in the code writes the same bytes as the same name given as
// text, in both forms, up to the longest one.
TEST_F(XmlWriter, FixedAttributeNamesWriteWhatTheirTextWould) {
    constexpr zrXmlWriter::Name kLongest(u"a-b.c_d:0~!#$%()");
    static_assert(kLongest.nameUnits == 16);
    for (bool wide : {false, true}) {
        open(wide);
        ASSERT_TRUE(writer.startElement(u"a"));
        ASSERT_TRUE(writer.writeAttribute(zrXmlWriter::Name(u"value"), u"1<"));
        ASSERT_TRUE(writer.writeAttribute(kLongest, nullptr));
        ASSERT_TRUE(writer.endElement());
        std::string line = "<a value=\"1&lt;\" a-b.c_d:0~!#$%()=\"\"/>\r\n";
        EXPECT_EQ(written(), wide ? utf16File(kHead8 + line) : kHead8 + line);
    }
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
    EXPECT_EQ(writer.escapeBuffer, nullptr); // escaped straight into the output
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

    expectRefused(ZR_STATUS_INVALID,
                  [&] { return writer.writeAttribute(zrXmlWriter::Name(u"v"), u"1"); });

    ASSERT_TRUE(writer.startElement(u"a"));
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.writeAttribute(nullptr, u"1"); });
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.writeAttribute(u"", u"1"); });
    EXPECT_EQ(writer.state, zrXmlWriter::TagPending);

    // Once a child has been ended the start tag is closed for attributes.
    ASSERT_TRUE(writer.startElement(u"b"));
    ASSERT_TRUE(writer.endElement());
    expectRefused(ZR_STATUS_INVALID, [&] { return writer.writeAttribute(u"v", u"1"); });
    expectRefused(ZR_STATUS_INVALID,
                  [&] { return writer.writeAttribute(zrXmlWriter::Name(u"v"), u"1"); });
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

// writeEmptyElement writes what startElement, writeAttribute for each
// attribute with a value and endElement write, in both forms and at any
// depth, and leaves the stack alone.
TEST_F(XmlWriter, EmptyElementIsTheLineOfStartAttributesAndEnd) {
    constexpr zrXmlWriter::Name kV(u"v"), kP(u"p");
    struct Case {
        const char16_t *value, *parent;
    } cases[] = {{nullptr, nullptr}, {u"1&", nullptr}, {nullptr, u""}, {u"", u"\u20AC"}};
    for (bool wide : {false, true}) {
        XmlTempFile other;
        zrXmlWriter reference;
        open(wide);
        ASSERT_TRUE(reference.open(other.openWrite(), wide));
        for (zrXmlWriter *w : {&writer, &reference}) {
            ASSERT_TRUE(w->startElement(u"r"));
            ASSERT_TRUE(w->writeAttribute(kV, u"0")); // the start tag is still open
        }
        long before = zrMemLiveBlocks();
        for (const Case &c : cases) {
            ASSERT_TRUE(writer.writeEmptyElement(u"e<", {{kV, c.value}, {kP, c.parent}}));
            EXPECT_EQ(writer.depth, 1);
            ASSERT_TRUE(reference.startElement(u"e<"));
            EXPECT_TRUE(!c.value || reference.writeAttribute(u"v", c.value));
            EXPECT_TRUE(!c.parent || reference.writeAttribute(u"p", c.parent));
            ASSERT_TRUE(reference.endElement());
        }
        EXPECT_EQ(zrMemLiveBlocks(), before);
        expectRefused(ZR_STATUS_INVALID, [&] { return writer.writeEmptyElement(nullptr, {}); });
        expectRefused(ZR_STATUS_INVALID, [&] { return writer.writeEmptyElement(u"", {}); });
        ASSERT_TRUE(writer.endElement());
        ASSERT_TRUE(writer.writeEmptyElement(u"top", {})); // at the top level
        ASSERT_TRUE(reference.endElement());
        ASSERT_TRUE(reference.startElement(u"top"));
        ASSERT_TRUE(reference.endElement());
        ASSERT_TRUE(reference.flush());
        EXPECT_EQ(written(), other.read());
    }
}

// Lines of every length up to the buffer's end and past it (stored whole
// when they fit, piece by piece at the end) give the bytes of the same
// lines made by startElement, writeAttribute and endElement, in both forms
// and both buffers.
TEST_F(XmlWriter, EmptyElementsAcrossTheBufferEndGiveTheBytesOfTheirPieces) {
    constexpr zrXmlWriter::Name kV(u"value"), kP(u"parent");
    expectSameBytesAsReference([&](zrXmlWriter &reference) {
        for (zrXmlWriter *w : {&writer, &reference})
            ASSERT_TRUE(w->startElement(u"r") && w->startElement(u"s"));
        for (int i = 0; i < 4000; ++i) {
            std::u16string name = u"n" + std::u16string(size_t(i % 23), u'=') + u"\u0100";
            std::u16string value = std::u16string(size_t(i % 37), u'v') + u"<\u20AC";
            const char16_t *parent = i % 3 ? u"p&" : nullptr;
            ASSERT_TRUE(writer.writeEmptyElement(name.c_str(), {{kV, value.c_str()}, {kP, parent}}));
            ASSERT_TRUE(reference.startElement(name.c_str()));
            ASSERT_TRUE(reference.writeAttribute(kV, value.c_str()));
            ASSERT_TRUE(!parent || reference.writeAttribute(kP, parent));
            ASSERT_TRUE(reference.endElement());
        }
    });
}

// A run of empty elements in one call, and a start tag's attributes in
// one call, give the bytes and statuses of the calls one by
// one: at every depth (also past one copy of indentation), for names that
// start oddly or need escapes, for long texts, across the buffer's end,
// and up to an element without a name, which fails the run with 22 after
// the elements before it.
TEST_F(XmlWriter, RunsAndAttributesInOneCallGiveTheBytesOfTheirPieces) {
    constexpr zrXmlWriter::Name kV(u"value"), kP(u"parent");
    const std::u16string names[] = {u"n", u"?q", u"=", u"=a", u"\u00E9<", std::u16string(40, u'x')};
    const std::u16string values[] = {u"", u"v&", std::u16string(17, u'v'), u"\u20AC\"" + std::u16string(50, u'w')};
    auto text = [](const std::u16string *texts, size_t i, bool present) {
        return present ? texts[i % 4].c_str() : nullptr;
    };
    expectSameBytesAsReference([&](zrXmlWriter &reference) {
        size_t item = 0;
        for (int depth : {0, 11, 23}) {
            for (int level = 0; level < depth; ++level)
                ASSERT_TRUE(writer.startElement(u"d") && reference.startElement(u"d"));
            for (int run = 0; run < 60; ++run, ++item) {
                const char16_t *name = names[item % std::size(names)].c_str();
                const char16_t *value = text(values, item, item % 4), *parent = text(values, run, item % 3 == 0);
                ASSERT_TRUE(writer.startElement(name) && writer.writeAttributes({{kV, value}, {kP, parent}}));
                ASSERT_TRUE(reference.startElement(name));
                ASSERT_TRUE(!value || reference.writeAttribute(kV, value));
                ASSERT_TRUE(!parent || reference.writeAttribute(kP, parent));
                std::vector<zrXmlWriter::EmptyElement> elements;
                for (size_t k = item; k < item + item % 40; ++k) {
                    elements.push_back({names[k % std::size(names)].c_str(), text(values, k, k % 5),
                                        text(values, k / 2, k % 2)});
                    const zrXmlWriter::EmptyElement &e = elements.back();
                    ASSERT_TRUE(reference.writeEmptyElement(e.name, {{kV, e.first}, {kP, e.second}}));
                }
                ASSERT_TRUE(writer.writeEmptyElements(kV, kP, elements.data(), elements.size()));
                ASSERT_TRUE(writer.endElement() && reference.endElement());
            }
        }
        const zrXmlWriter::EmptyElement broken[] = {{u"a", u"1", nullptr}, {nullptr, u"2", nullptr}, {u"c", nullptr, nullptr}};
        ASSERT_TRUE(reference.writeEmptyElement(u"a", {{kV, u"1"}}));
        errno = 0;
        EXPECT_FALSE(writer.writeEmptyElements(kV, kP, broken, std::size(broken)));
        EXPECT_EQ(errno, ZR_STATUS_INVALID);
    });
}

// With BorrowNames the stack holds the caller's names: nothing is copied
// or released but the stack, the bytes are those of copied names, and the
// next document copies again.
TEST_F(XmlWriter, BorrowedNamesAreTheCallersAndGiveTheSameBytes) {
    writer.close();
    ASSERT_TRUE(writer.open(file.openWrite(), false, zrXmlWriter::BorrowNames));
    const std::u16string outer = u"r&", inner = u"c";
    long before = zrMemLiveBlocks();
    zrMemFaultConfig(0, 1); // the stack cannot be had: status 12, no entry
    errno = 0;
    EXPECT_FALSE(writer.startElement(outer.c_str()));
    zrMemFaultConfig(0, 0);
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    EXPECT_EQ(writer.depth, 0);
    EXPECT_EQ(zrMemLiveBlocks(), before);

    ASSERT_TRUE(writer.startElement(outer.c_str()));
    ASSERT_TRUE(writer.startElement(inner.c_str()));
    EXPECT_EQ(writer.elements[0], outer.c_str());
    EXPECT_EQ(writer.elements[1], inner.c_str());
    EXPECT_EQ(zrMemLiveBlocks(), before + 1); // the stack alone
    ASSERT_TRUE(writer.endElement());
    ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(body(), crlfLines({"<r&amp;>", "   <c/>", "</r&amp;>"}));

    ASSERT_TRUE(writer.startElement(inner.c_str()));
    EXPECT_TRUE(writer.close()); // drops the entry, leaves the name alone
    EXPECT_EQ(zrMemLiveBlocks(), before);
    EXPECT_EQ(writer.names, zrXmlWriter::CopyNames);
    EXPECT_EQ(inner, u"c");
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

// Only a text whose escaped form is larger than the whole output buffer
// goes through the escape buffer, which grows to exactly that size and is
// reused by the next such text that fits in it.
TEST_F(XmlWriter, EscapeBufferServesTextsLargerThanTheOutputAtExactlyTheirSize) {
    const size_t big = zrXmlWriter::kOutputCapacity;
    ASSERT_TRUE(writer.startElement(u"a"));
    ASSERT_TRUE(writer.writeAttribute(u"v", u"x<y&"));
    EXPECT_EQ(writer.escapeBuffer, nullptr);
    std::u16string large = std::u16string(big, u'x') + u"<&"; // + 2 units + 3 + 4
    ASSERT_TRUE(writer.writeAttribute(u"w", large.c_str()));
    EXPECT_EQ(writer.escapeCapacity, big + 9);
    char16_t *buffer = writer.escapeBuffer;
    std::u16string smaller = std::u16string(big, u'y') + u"\""; // + 1 unit + 5
    ASSERT_TRUE(writer.writeAttribute(u"z", smaller.c_str()));
    EXPECT_EQ(writer.escapeBuffer, buffer);
    EXPECT_EQ(writer.escapeCapacity, big + 9);
    ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(body(), "<a v=\"x&lt;y&amp;\" w=\"" + std::string(big, 'x') + "&lt;&amp;\" z=\"" +
                          std::string(big, 'y') + "&quot;\"/>\r\n");
}

// Units up to U+00FF are their bytes, units above references, also at
// the ends of the byte range and of the ranges that packing a block keeps
// apart (U+00FF, U+0100, U+7FFF, U+8000, U+FFFF), in a text's first block
// and after one, piece by piece and as one line.
TEST_F(XmlWriter, EightBitFormWritesLatin1BytesAndReferencesAbove) {
    ASSERT_TRUE(writer.startElement(u"\u00E9\u20AC"));
    ASSERT_TRUE(writer.writeAttribute(u"v", u"\u00E9\u20AC"));
    ASSERT_TRUE(writer.endElement());
    EXPECT_EQ(body(), "<\xE9&#x20AC; v=\"\xE9&#x20AC;\"/>\r\n");

    constexpr zrXmlWriter::Name kV(u"v");
    const std::u16string edges = u"\u00FF\u0100\u00FE\u7FFF\u8000\u00FF\uFFFF\u001F \u00A0";
    const std::string edgeBytes = "\xFF&#x0100;\xFE&#x7FFF;&#x8000;\xFF&#xFFFF;&#x1F;";
    for (size_t before : {0, 16}) {
        std::u16string text = std::u16string(before, u'a') + edges;
        open(false);
        ASSERT_TRUE(writer.startElement(text.c_str()));
        ASSERT_TRUE(writer.writeAttribute(u"v", text.c_str()));
        ASSERT_TRUE(writer.endElement());
        ASSERT_TRUE(writer.writeEmptyElement(text.c_str(), {{kV, text.c_str()}}));
        std::string a(before, 'a');
        std::string line = "<" + a + edgeBytes + "&#x20;\xA0 v=\"" + a + edgeBytes + " \xA0\"/>\r\n";
        EXPECT_EQ(body(), line + line);
    }
}

// A text that ends right before a page that cannot be read, its NUL at
// every place of a block of units, is read no further than its end, as a
// name and as a value in both forms.
TEST_F(XmlWriter, TextEndingBeforeAnUnreadablePageIsNotReadPastItsEnd) {
    const size_t page = 4096;
    char *pages = static_cast<char *>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(static_cast<void *>(pages), MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    char16_t *end = reinterpret_cast<char16_t *>(pages + page);
    end[-1] = 0;
    constexpr zrXmlWriter::Name kV(u"v");
    for (bool wide : {false, true}) {
        for (size_t units = 1; units <= 40; ++units) {
            // Piece by piece, as one line, in a run, and as a start tag
            // in one call (then ended with and without content).
            for (int way = 0; way < 5; ++way) {
                SCOPED_TRACE(std::to_string(units) + (wide ? " UTF-16 " : " 8-bit ") + std::to_string(way));
                char16_t *text = end - 1 - units;
                std::fill(text, end - 1, u'a');
                open(wide);
                std::string a(units, 'a');
                std::string line = "<" + a + " v=\"" + a + "\"/>\r\n";
                const zrXmlWriter::EmptyElement run[] = {{text, text, nullptr}, {text, text, nullptr}};
                if (way == 0) {
                    ASSERT_TRUE(writer.startElement(text));
                    ASSERT_TRUE(writer.writeAttribute(u"v", text));
                    ASSERT_TRUE(writer.endElement());
                } else if (way == 1) {
                    ASSERT_TRUE(writer.writeEmptyElement(text, {{kV, text}}));
                } else if (way == 2) {
                    ASSERT_TRUE(writer.writeEmptyElements(kV, kV, run, std::size(run)));
                    line += line;
                } else {
                    ASSERT_TRUE(writer.startElement(text) && writer.writeAttributes({{kV, text}}));
                    if (way == 4) {
                        ASSERT_TRUE(writer.writeEmptyElement(u"c", {}));
                        line = "<" + a + " v=\"" + a + "\">\r\n   <c/>\r\n</" + a + ">\r\n";
                    }
                    ASSERT_TRUE(writer.endElement());
                }
                EXPECT_EQ(written(), wide ? utf16File(kHead8 + line) : kHead8 + line);
            }
        }
    }
    munmap(pages, 2 * page);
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

// An 8-bit comment larger than the buffer goes out straight from the text
// when it needs no escape in the 8-bit form, and through the escape buffer
// otherwise.
TEST_F(XmlWriter, LargeEightBitTextGoesOutWhole) {
    const std::string plain(zrXmlWriter::kOutputCapacity + 1, 'p');
    const std::string escaped = plain + "<";
    for (bool wide : {false, true}) {
        open(wide);
        ASSERT_TRUE(writer.writeComment_A(plain.c_str()));
        EXPECT_EQ(writer.escapeCapacity, wide ? plain.size() : 0u);
        ASSERT_TRUE(writer.writeComment_A(escaped.c_str()));
        EXPECT_EQ(writer.escapeCapacity, escaped.size() + 3);
        std::string lines = kHead8 + crlfLines({"<!-- " + plain + " -->", "<!-- " + plain + "&lt; -->"});
        EXPECT_EQ(written(), wide ? utf16File(lines) : lines);
    }
}

// ---- The buffer's end ---------------------------------------------------------

// Opens the writer in one form and gathers a comment line that leaves
// `room` bytes of the buffer free, then `tail` (a literal piece written by
// the test) fits exactly before them.  Returns the document so far.
std::string fillLeaving(zrXmlWriter &writer, XmlTempFile &file, bool wide, size_t room) {
    const size_t charBytes = wide ? 2 : 1;
    const size_t head = wide ? 25 : 24; // characters, with the byte-order mark
    const size_t filler = (zrXmlWriter::kOutputCapacity - room) / charBytes - head - 11;
    writer.close();
    EXPECT_TRUE(writer.open(file.openWrite(), wide));
    EXPECT_TRUE(writer.writeComment_A(std::string(filler, 'f').c_str()));
    EXPECT_EQ(writer.outputUsed, zrXmlWriter::kOutputCapacity - room);
    std::string document = kHead8 + "<!-- " + std::string(filler, 'f') + " -->\r\n";
    return wide ? utf16File(document) : document;
}

// An escaped text is one piece: it stays in the buffer when all of it fits
// beside what is gathered, else the buffer is handed over before it, also
// when the buffer's end falls inside an escape.  The file shows where the
// buffer was handed over.
TEST_F(XmlWriter, EscapedTextAtTheBufferEndIsOnePiece) {
    const std::u16string text = u"a\u20ACb<\u00E9\u0001c";
    for (bool wide : {false, true}) {
        const size_t charBytes = wide ? 2 : 1;
        const std::string escaped =
            wide ? utf16le(u"a\u20ACb&lt;\u00E9&#x01;c") : std::string("a&#x20AC;b&lt;\xE9&#x01;c");
        const std::string tail = wide ? utf16le(u" -->\r\n") : " -->\r\n";
        for (size_t room = 0; room <= escaped.size() + tail.size(); room += charBytes) {
            SCOPED_TRACE(std::string(wide ? "UTF-16" : "8-bit") + ", room " + std::to_string(room));
            const size_t used = zrXmlWriter::kOutputCapacity - room;
            std::string document = fillLeaving(writer, file, wide, room + 5 * charBytes);
            ASSERT_TRUE(writer.writeComment(text.c_str()));
            size_t handedOver = escaped.size() > room                  ? used
                                : escaped.size() + tail.size() > room ? used + escaped.size()
                                                                       : 0;
            document += (wide ? utf16le(u"<!-- ") : "<!-- ") + escaped + tail;
            EXPECT_EQ(file.read(), document.substr(0, handedOver));
            EXPECT_EQ(written(), document);
        }
    }
}

// Each unit of three spaces is a piece of its own: at the buffer's end as
// many go in as fit, the others follow after the buffer is handed over.
TEST_F(XmlWriter, IndentationAtTheBufferEndGoesInUnitByUnit) {
    constexpr int kDepth = 12;
    for (bool wide : {false, true}) {
        const size_t charBytes = wide ? 2 : 1;
        const size_t unitBytes = 3 * charBytes;
        std::string nested; // the start tags, and the innermost closed
        for (int level = 0; level < kDepth; ++level)
            nested += std::string(3 * static_cast<size_t>(level), ' ') + "<e>\r\n";
        for (size_t room = 0; room <= kDepth * unitBytes; room += charBytes) {
            SCOPED_TRACE(std::string(wide ? "UTF-16" : "8-bit") + ", room " + std::to_string(room));
            std::string document = fillLeaving(writer, file, wide, room + nested.size() * charBytes);
            for (int level = 0; level < kDepth; ++level)
                ASSERT_TRUE(writer.startElement(u"e"));
            ASSERT_TRUE(writer.writeComment(u"c"));
            const size_t fit = room / unitBytes;
            size_t handedOver = zrXmlWriter::kOutputCapacity - room + fit * unitBytes;
            std::string line = std::string(3 * kDepth, ' ') + "<!-- c -->\r\n";
            document += wide ? utf16le(std::u16string(nested.begin(), nested.end()) +
                                       std::u16string(line.begin(), line.end()))
                             : nested + line;
            EXPECT_EQ(file.read(), document.substr(0, handedOver));
            EXPECT_EQ(written(), document);
        }
    }
}

// The pieces of an attribute, " ", the name, `="`, the value and the
// closing quote, each go in whole or after the buffer is handed over,
// whether the name is given as text or fixed in the code.
TEST_F(XmlWriter, AttributeAtTheBufferEndGoesInPieceByPiece) {
    const size_t pieces[] = {1, 5, 2, 5, 1}; // characters of each piece
    for (bool wide : {false, true}) {
        const size_t charBytes = wide ? 2 : 1;
        for (bool fixed : {false, true}) {
            for (size_t room = 0; room <= 16 * charBytes; room += charBytes) {
                SCOPED_TRACE(std::string(wide ? "UTF-16" : "8-bit") + (fixed ? ", fixed" : "") +
                             ", room " + std::to_string(room));
                std::string document = fillLeaving(writer, file, wide, room + 2 * charBytes);
                ASSERT_TRUE(writer.startElement(u"a"));
                ASSERT_TRUE(fixed ? writer.writeAttribute(zrXmlWriter::Name(u"value"), u"x<")
                                  : writer.writeAttribute(u"value", u"x<"));
                size_t handedOver = 0, used = zrXmlWriter::kOutputCapacity - room;
                for (size_t piece : pieces) {
                    if (piece * charBytes > zrXmlWriter::kOutputCapacity - used) {
                        handedOver = used;
                        break;
                    }
                    used += piece * charBytes;
                }
                document += wide ? utf16le(u"<a value=\"x&lt;\"") : "<a value=\"x&lt;\"";
                EXPECT_EQ(file.read(), document.substr(0, handedOver));
                EXPECT_EQ(written(), document);
            }
        }
    }
}

// The allocations of a start (the name copy and, at 32 entries, the stack)
// and of an escape fail cleanly: status 12, no entry or copy left behind.
TEST_F(XmlWriter, AllocationFailuresLeaveNoEntryBehind) {
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(writer.startElement(u"e"));
    ASSERT_TRUE(writer.writeAttribute(u"v", u"1"));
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

    // A text larger than the output buffer needs the escape buffer.
    const std::u16string large(zrXmlWriter::kOutputCapacity + 1, u'<');
    ASSERT_TRUE(writer.writeAttribute(u"v", large.c_str() + 1));
    const uint64_t kept = writer.escapeCapacity;
    zrMemFaultConfig(0, 1);
    errno = 0;
    EXPECT_FALSE(writer.writeAttribute(u"v", large.c_str()));
    zrMemFaultConfig(0, 0);
    EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
    EXPECT_EQ(writer.escapeCapacity, kept); // the old buffer is kept
}

} // namespace
