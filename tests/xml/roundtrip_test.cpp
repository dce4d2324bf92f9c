// roundtrip_test.cpp - save, load and save again: the same tree and the
// same bytes, in both forms, for chosen and for random trees.
#include <clocale>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "xml/tree_dump.h"
#include "xml/xml_fixture.h"

namespace {

// Saves tree in the form, loads the bytes into a second tree and saves
// that: both trees and both files must be equal.
void expectRoundTrip(zrPropertyTree &tree, bool wide) {
    SCOPED_TRACE(wide ? "UTF-16" : "8-bit");
    XmlOutcome saved = saveToBytes(tree, wide);
    ASSERT_TRUE(saved.ok) << saved.status;
    zrPropertyTree loaded;
    XmlOutcome outcome = loadFromBytes(loaded, saved.bytes);
    ASSERT_TRUE(outcome.ok) << outcome.status;
    EXPECT_EQ(dumpTree(loaded), dumpTree(tree));
    XmlOutcome again = saveToBytes(loaded, wide);
    ASSERT_TRUE(again.ok) << again.status;
    EXPECT_EQ(again.bytes, saved.bytes);
}

// Every unit from 1 to last, in order.
std::u16string unitsUpTo(char16_t last) {
    std::u16string units;
    for (char16_t unit = 1; unit <= last; ++unit)
        units += unit;
    return units;
}

class XmlRoundTrip : public XmlFixture {};

TEST_F(XmlRoundTrip, EscapesWideUnitsEmptyAndAbsentFields) {
    zrPropertyTree tree;
    zrPropTreeItem *root = &tree.root;
    addItem(root, u"plain", u"1");
    addItem(root, u"esc&<>\"'", u"x<y>&\"' \t\r\n=/", u"p/q");
    std::u16string all = unitsUpTo(0x17F);
    addItem(root, u"e\u00E9\u00FF", all.c_str(), all.c_str());
    const char16_t loneSurrogate[] = {0x0100, 0xD800, 0xFFFF, 0};
    addItem(root, u"\u20AC\U0001F600\u4E2D", loneSurrogate, u"");
    addItem(root, u"empty", u"");
    addItem(root, u"absent");
    zrPropTreeItem *outer = addItem(root, u"1x", nullptr, u"plain");
    zrPropTreeItem *inner = addItem(outer, u".dot", u"v");
    addItem(inner, u"-dash", u"deep");
    addItem(inner, u"dup", u"first");
    addItem(inner, u"dup", u"second");
    for (bool wide : {false, true})
        expectRoundTrip(tree, wide);
}

// Names a file can give through references, with units that would be the
// tag's syntax if they stood raw: each such unit is written as a reference,
// in start, empty-element and end tags alike, and the name comes back whole
// (once raw, "/x" closed the root and the next load lost every item).  Units
// that read back as themselves stay as they are.
TEST_F(XmlRoundTrip, NamesComeBackWhole) {
    struct NameCase {
        std::u16string name;
        std::string spelled; // in the 8-bit form
    };
    const NameCase cases[] = {
        {u"/x", "&#x2F;x"},
        {u"a/", "a&#x2F;"},
        {u"a b", "a&#x20;b"},
        {u" a", "&#x20;a"},
        {u"x value", "x&#x20;value"},
        {u"a=b", "a&#x3D;b"},
        {u"=x", "&#x3D;x"},
        {u"?x", "&#x3F;x"},
        {u"!--x", "&#x21;--x"},
        {u"!", "&#x21;"},
        {u"\u20AC/", "&#x20AC;&#x2F;"},
        // Nothing changes where the name read back before: a lone "=",
        // "?" and "!" after the first unit, escapes of every text.
        {u"=", "="},
        {u"a?!", "a?!"},
        {u"\tx", "&#x09;x"},
        {u"<a", "&lt;a"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.spelled);
        zrPropertyTree tree;
        addItem(&tree.root, c.name.c_str(), u"1");
        addItem(addItem(&tree.root, c.name.c_str()), u"c");
        addItem(&tree.root, u"k", u"keep");
        const std::string saved = saveToBytes(tree, false).bytes;
        for (const std::string &tag : {"<" + c.spelled + " value=\"1\"/>", "<" + c.spelled + ">",
                                       "</" + c.spelled + ">"})
            EXPECT_NE(saved.find(tag), std::string::npos) << tag;
        for (bool wide : {false, true})
            expectRoundTrip(tree, wide);
    }
}

TEST_F(XmlRoundTrip, EmptyTree) {
    zrPropertyTree tree;
    for (bool wide : {false, true})
        expectRoundTrip(tree, wide);
}

// A file as the save writes it loads and saves back to the same bytes.
TEST_F(XmlRoundTrip, SavedFileComesBackByteForByte) {
    const std::string file =
        crlfLines({kXmlDeclaration, kXmlComment, "<zrproperty>", "   <a value=\"1\"/>",
                   "   <b parent=\"a\">", "      <c value=\"x&lt;y&#x20AC;\xE9\"/>", "   </b>",
                   "</zrproperty>"});
    zrPropertyTree tree;
    ASSERT_TRUE(loadFromBytes(tree, file).ok);
    EXPECT_EQ(saveToBytes(tree, false).bytes, file);
    std::u16string wideFile = u"\uFEFF";
    for (unsigned char byte : file)
        wideFile += byte;
    // The UTF-16 form carries U+20AC as a unit of its own.
    const size_t reference = wideFile.find(u"&#x20AC;");
    wideFile = wideFile.substr(0, reference) + u'\u20AC' + wideFile.substr(reference + 8);
    zrPropertyTree wideTree;
    ASSERT_TRUE(loadFromBytes(wideTree, utf16le(wideFile)).ok);
    EXPECT_EQ(saveToBytes(wideTree, true).bytes, utf16le(wideFile));
}

// ---- Random trees -------------------------------------------------------------

// Builds random trees: names from the units a property name may hold
// (letters, digits, "_", ".", "-" and anything from U+0080 up), values and
// links over every unit but 0, some empty, some absent.
class RandomTrees {
public:
    explicit RandomTrees(unsigned seed) : random_(seed) {}

    void fill(zrPropTreeItem *parent, int levels) {
        int children = levels > 0 ? pick(0, 5) : 0;
        for (int i = 0; i < children; ++i) {
            std::u16string name = makeName();
            std::u16string value = makeText(), link = makeText();
            int shape = pick(0, 8); // value absent (0, 1), empty (2) or any text
            const char16_t *valueField = shape < 2 ? nullptr : shape == 2 ? u"" : value.c_str();
            zrPropTreeItem *item = addItem(parent, name.c_str(), valueField,
                                           shape % 3 == 0 ? nullptr : link.c_str());
            fill(item, levels - 1);
        }
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    char16_t anyUnit() { return static_cast<char16_t>(pick(1, 0xFFFF)); }

    std::u16string makeName() {
        static const char16_t kAscii[] = u"abcxyzABCXYZ0123456789_.-";
        std::u16string name;
        for (int n = pick(1, 8); n > 0; --n)
            name += pick(0, 3) ? kAscii[pick(0, 24)] : static_cast<char16_t>(pick(0x80, 0xFFFF));
        return name;
    }
    std::u16string makeText() {
        std::u16string text;
        for (int n = pick(0, 12); n > 0; --n)
            text += pick(0, 1) ? static_cast<char16_t>(pick(0x20, 0x7E)) : anyUnit();
        return text;
    }

    std::mt19937 random_;
};

TEST_F(XmlRoundTrip, RandomTreesComeBackEqual) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        zrPropertyTree tree;
        RandomTrees(seed).fill(&tree.root, 4);
        for (bool wide : {false, true})
            expectRoundTrip(tree, wide);
    }
}

// The UTF-16 form carries its units exactly in any locale, also where the
// locale would read Latin-1 bytes such as C3 A9 as one character.
TEST_F(XmlRoundTrip, Utf16FormIgnoresTheLocale) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale";
    zrPropertyTree tree;
    addItem(&tree.root, u"\u00C3\u00A9", u"\u00C3\u00A9\u00E2\u0082\u00AC", u"\u00F0\u009F");
    expectRoundTrip(tree, true);
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        zrPropertyTree randomTree;
        RandomTrees(seed).fill(&randomTree.root, 4);
        expectRoundTrip(randomTree, true);
    }
    std::setlocale(LC_CTYPE, "C");
}

} // namespace
