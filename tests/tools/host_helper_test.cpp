// host_helper_test.cpp - the C++ host helper zrpropfile.hpp on the built
// module: texts longer than its first buffer, the module's message on
// failure, a module that cannot be loaded, moves, and its UTF-8 forms.
#include <gtest/gtest.h>

#include "tools/tool_fixture.h"
#include "zrpropfile.hpp"

namespace zr {
// Items in test failures, as path, origin, value and link.
void PrintTo(const Item &item, std::ostream *out) {
    *out << '{' << item.path << " (" << item.name << ", " << item.depth << ") "
         << static_cast<int>(item.origin) << " = " << item.value.value_or("(none)") << " -> "
         << item.link.value_or("(none)") << '}';
}
} // namespace zr

namespace {

class HostHelper : public ::testing::Test {
protected:
    zr::Module module{builtFile(zr::kModuleFile)};
    zr::PropFile file{module};
};

TEST_F(HostHelper, LoadsTheModuleAndCreatesAnObject) {
    ASSERT_TRUE(module) << module.error().text;
    EXPECT_EQ(module.version(), "7.2.10.0");
    EXPECT_TRUE(file);
}

// The helper's first buffer holds 255 units and a terminator.
TEST_F(HostHelper, TextsAroundAndBeyondTheFirstBufferComeWhole) {
    for (size_t length : {0u, 254u, 255u, 256u, 1023u, 1024u, 70000u}) {
        SCOPED_TRACE(length);
        std::u16string value(length, u'v');
        if (length)
            value.back() = u'\x20AC';
        ASSERT_TRUE(file.set(u"a", value));
        EXPECT_EQ(file.get(u"a"), value);
        ASSERT_TRUE(file.link(u"a", value));
        EXPECT_EQ(file.link(u"a"), value);
    }
    std::vector<std::u16string> names;
    for (int i = 0; i < 300; ++i) {
        names.push_back(u"n" + zr::utf16(std::to_string(1000 + i)));
        ASSERT_TRUE(file.set(u"list/" + names.back(), u"1"));
    }
    EXPECT_EQ(file.children(u"list"), names);
    EXPECT_EQ(file.enumerate(u"list"), names);
}

TEST_F(HostHelper, FailuresCarryTheModulesMessage) {
    EXPECT_EQ(file.get(u"no/such"), std::nullopt);
    EXPECT_EQ(file.error().code, ZR_STATUS_NOT_FOUND);
    EXPECT_EQ(file.error().text, "[zrpropfile] (prop 'no/such' -> not found)");

    EXPECT_FALSE(file.set(u"bad name", u"1"));
    EXPECT_EQ(file.error().code, ZR_STATUS_INVALID);
    EXPECT_EQ(file.error().text, "[zrpropfile] (name='bad name', wrong char=' ')");

    EXPECT_FALSE(file.load(u"/no/such/file.xml"));
    EXPECT_EQ(file.error().code, ZRPF_ERR_LOAD);
}

TEST_F(HostHelper, EmptyListsAndTestResults) {
    ASSERT_TRUE(file.set(u"a/b", u"1"));
    ASSERT_TRUE(file.unset(u"a/b"));
    EXPECT_EQ(file.children(u"a/b"), std::vector<std::u16string>{});
    EXPECT_EQ(file.test(u"a/b"), zr::Found::Empty);
    EXPECT_TRUE(file.exists("a/b"));
    ASSERT_TRUE(file.remove(u"a"));
    EXPECT_EQ(file.test(u"a/b"), zr::Found::None);
    EXPECT_FALSE(file.exists("a/b"));
    EXPECT_EQ(file.children(u"a"), std::nullopt);
    EXPECT_FALSE(file.exists("bad name"));
    EXPECT_EQ(file.error().code, ZR_STATUS_INVALID);
}

// Without an argument the UTF-8 forms list the root.
TEST_F(HostHelper, ListsOfTheRootComeInUtf8WithoutAnArgument) {
    ASSERT_TRUE(file.set("b", "1"));
    ASSERT_TRUE(file.set("a", "2"));
    EXPECT_EQ(file.children(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(file.enumerate(), (std::vector<std::string>{"a", "b"}));
}

class HostHelperWalk : public HostHelper {
protected:
    TempDir dir;
    void SetUp() override {
        std::string path = dir.file("walk.xml");
        writeBytes(path, propertyFile({
                             "<zrproperty>",
                             "   <default>",
                             "      <b value=\"dv\"/>",
                             "   </default>",
                             "   <base value=\"bv\">",
                             "      <x value=\"1\"/>",
                             "   </base>",
                             "   <a parent=\"base\">",
                             "      <b&#x2F;c value=\"hidden\"/>",
                             "      <b/>",
                             "      <z value=\"\"/>",
                             "   </a>",
                             "</zrproperty>",
                         }));
        ASSERT_TRUE(file.load(path)) << file.error().text;
    }
};

TEST_F(HostHelperWalk, GivesEveryItemInFileOrderWithItsValueLinkAndOrigin) {
    using zr::Found;
    const zr::Item expected[] = {
        {"default", "default", 0, Found::Empty, std::nullopt, std::nullopt},
        {"default/b", "b", 1, Found::Own, "dv", std::nullopt},
        {"base", "base", 0, Found::Own, "bv", std::nullopt},
        {"base/x", "x", 1, Found::Own, "1", std::nullopt},
        {"a", "a", 0, Found::Inherited, "bv", "base"},
        {"a/b/c", "b/c", 1, Found::None, std::nullopt, std::nullopt},
        {"a/b", "b", 1, Found::Empty, std::nullopt, std::nullopt}, // stops the "default"
        {"a/z", "z", 1, Found::Own, "", std::nullopt},
    };
    std::vector<zr::Item> items;
    for (const auto &item : file.walk())
        items.push_back(item);
    EXPECT_EQ(items, std::vector<zr::Item>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(file.error().code, 0u) << "the walk's own failed queries are not its failure";

    // A subtree begins with its top item; the path is taken in any spelling.
    std::vector<zr::Item16> sub = file.walk(u"\\a//");
    ASSERT_EQ(sub.size(), 4u);
    EXPECT_EQ(sub[0].path, u"a");
    EXPECT_EQ(sub[0].depth, 0u);
    EXPECT_EQ(sub[3].path, u"a/z");
    EXPECT_EQ(sub[3].depth, 1u);
}

TEST_F(HostHelperWalk, APathThatNamesNoItemIsAFailure) {
    EXPECT_TRUE(file.walk("a/missing").empty());
    EXPECT_EQ(file.error().code, ZR_STATUS_NOT_FOUND);
    EXPECT_TRUE(file.walk("base/x").size() == 1 && file.error().code == 0);
}

TEST_F(HostHelper, SavedFileLoadsIntoAnotherObject) {
    TempDir dir;
    std::string path = dir.file("p.xml");
    ASSERT_TRUE(file.set("w/title", "caf\xC3\xA9 \xF0\x9F\x98\x80"));
    ASSERT_TRUE(file.save(path, true));
    zr::PropFile other(module);
    ASSERT_TRUE(other.load(path));
    EXPECT_EQ(other.get("w/title"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(readBytes(path).substr(0, 2), "\xFF\xFE");
}

TEST_F(HostHelper, MovedObjectKeepsItsHandleAndTheSourceIsEmpty) {
    ASSERT_TRUE(file.set(u"a", u"1"));
    zr::PropFile moved(std::move(file));
    EXPECT_EQ(moved.get(u"a"), u"1");
    EXPECT_FALSE(file);
    EXPECT_FALSE(file.set(u"a", u"2"));
    EXPECT_EQ(file.error().code, static_cast<uint32_t>(ZR_STATUS_INVALID));
}

TEST(HostHelperModule, MissingModuleIsReportedAndItsObjectsFail) {
    zr::Module missing("/no/such/libzrpropfile.so.7");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error().text.find("/no/such/libzrpropfile.so.7"), std::string::npos);
    zr::PropFile file(missing);
    EXPECT_FALSE(file);
    EXPECT_EQ(file.get(u"a"), std::nullopt);
    EXPECT_FALSE(file.error().text.empty());
}

TEST(HostHelperText, Utf8AndUtf16Conversions) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } roundTrips[] = {
        {"", u""}, {"a/b", u"a/b"}, {"\xC3\xA9", u"\u00E9"}, {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const auto &c : roundTrips) {
        EXPECT_EQ(zr::utf16(c.utf8), c.utf16);
        EXPECT_EQ(zr::utf8(c.utf16), c.utf8);
    }
    // Malformed input: a cut sequence, an overlong form, an encoded surrogate,
    // a stray continuation byte; a lone surrogate the other way.
    EXPECT_EQ(zr::utf16("\xC3"), u"\uFFFD");
    EXPECT_EQ(zr::utf16("\xC3x"), u"\uFFFDx");
    EXPECT_EQ(zr::utf16("\xC0\xAF"), u"\uFFFD");
    EXPECT_EQ(zr::utf16("\xED\xA0\x80"), u"\uFFFD");
    EXPECT_EQ(zr::utf16("\x80"), u"\uFFFD");
    EXPECT_EQ(zr::utf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

} // namespace
