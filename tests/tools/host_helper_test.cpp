// host_helper_test.cpp - the C++ host helper zrpropfile.hpp on the built
// module: texts longer than its first buffer, the module's message on
// failure, typed values, the walk, the kinds of failed load, the save on
// close, edit() by several processes, a module that cannot be loaded,
// moves, and its UTF-8 forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sys/stat.h>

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

// Loads the built module and makes one object on it for each test. The object is declared after
// the module, so it is created later and destroyed earlier, while the module is still there.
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
    // 255 units are the most that fit the first buffer, and 256 is the first length that needs a
    // larger one. The euro sign in the last place shows a text that was cut or lost its last unit;
    // length 0 is left out there because an empty string has no back().
    for (size_t length : {0u, 254u, 255u, 256u, 1023u, 1024u, 70000u}) {
        SCOPED_TRACE(length);
        std::u16string value(length, u'v');
        if (length)
            value.back() = u'\x20AC';
        ASSERT_TRUE(file.set(u"a", value));
        EXPECT_EQ(file.get(u"a"), value);
        // A link is stored as plain text, whether or not an item of that name exists, so the same
        // long values can test its reading too.
        ASSERT_TRUE(file.link(u"a", value));
        EXPECT_EQ(file.link(u"a"), value);
    }
    std::vector<std::u16string> names;
    for (int i = 0; i < 300; ++i) {
        // Counting from 1000 gives every name four digits, "n1000" to "n1299", so sorted order
        // equals the order of creation and one list serves both children() and enumerate(). The
        // 300 names of five units make 1500 units, far beyond the first buffer.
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

// ---- Typed values ----------------------------------------------------------

// Reads `text` as T: the value, or none with the helper's own code.
template <typename T> std::optional<T> readAs(zr::PropFile &file, const std::string &text) {
    // The text is stored as it is, so whatever is refused below is refused while reading it as T,
    // not while storing it. A refusal must carry the helper's kStatusBadText, and a success must
    // leave code 0.
    EXPECT_TRUE(file.set("v", text));
    std::optional<T> value = file.get<T>("v");
    EXPECT_EQ(file.error().code, value ? 0u : zr::kStatusBadText) << text;
    return value;
}

// One text and what reading it as T must give; a {} in the second place makes an empty optional,
// which stands for a refusal.
template <typename T> struct ReadCase {
    const char *text;
    std::optional<T> value; // none: refused
};

// T cannot be deduced from nested braces, so each call names it.
template <typename T> void expectReads(zr::PropFile &file, std::initializer_list<ReadCase<T>> cases) {
    for (const auto &c : cases)
        EXPECT_EQ(readAs<T>(file, c.text), c.value) << '\'' << c.text << '\'';
}

TEST_F(HostHelper, BooleansReadTheirWordsInAnyCaseAndNothingElse) {
    // The whole text must be one of the words: "tru", "yes please" and a space on either side are
    // refused, and so is "2", although it is a number other than zero.
    expectReads<bool>(file, {{"true", true}, {"FALSE", false}, {"1", true}, {"0", false},
                             {"Yes", true}, {"no", false}, {"ON", true}, {"oFf", false},
                             {"", {}}, {"2", {}}, {"tru", {}}, {" true", {}}, {"true ", {}},
                             {"yes please", {}}});
}

TEST_F(HostHelper, IntegersReadTheWholeDecimalTextWithinTheirRange) {
    using L32 = std::numeric_limits<int32_t>;
    // Leading zeros are taken as decimal, so "007" is 7, but a plus sign, spaces, a fraction and a
    // hexadecimal prefix are refused. At each limit the last value that fits is read, and the next
    // one is refused and not wrapped round.
    expectReads<int32_t>(file, {{"0", 0}, {"-17", -17}, {"007", 7},
                                {"-2147483648", L32::min()}, {"2147483647", L32::max()},
                                {"2147483648", {}}, {"-2147483649", {}}, {"", {}}, {"+1", {}},
                                {" 1", {}}, {"1 ", {}}, {"1.0", {}}, {"0x10", {}}, {"12abc", {}}});
    using L64 = std::numeric_limits<int64_t>;
    expectReads<int64_t>(file, {{"-9223372036854775808", L64::min()},
                                {"9223372036854775807", L64::max()},
                                {"9223372036854775808", {}}});
    // An unsigned type refuses any minus sign, even in "-0", whose value would fit.
    expectReads<uint64_t>(file, {{"18446744073709551615", std::numeric_limits<uint64_t>::max()},
                                 {"18446744073709551616", {}}, {"-1", {}}, {"-0", {}}});
    // The one-byte types are read as numbers and not as characters: "255" gives 255 and "a" is
    // refused.
    expectReads<uint8_t>(file, {{"255", uint8_t{255}}, {"256", {}}, {"a", {}}});
    expectReads<int8_t>(file, {{"-128", int8_t{-128}}, {"128", {}}});
    expectReads<short>(file, {{"-32768", short{-32768}}, {"32768", {}}});
}

TEST_F(HostHelper, FloatingValuesReadDecimalAndScientificTextsInfinityAndNan) {
    using D = std::numeric_limits<double>;
    // "1e309" is beyond double and is refused rather than turned into infinity, which only its own
    // words give. The smallest denormal, 4.94e-324, must still be read. A comma is no decimal
    // point.
    expectReads<double>(file, {{"0.1", 0.1}, {"-2.5e-3", -2.5e-3}, {"1E5", 1e5}, {"3", 3.0},
                               {"1.7976931348623157e+308", D::max()},
                               {"4.9406564584124654e-324", D::denorm_min()},
                               {"inf", D::infinity()}, {"-Infinity", -D::infinity()},
                               {"1e309", {}}, {"", {}}, {"abc", {}}, {"1,5", {}}, {"+1", {}},
                               {"0x1p3", {}}, {" 1", {}}, {"1.5.2", {}}});
    // The range is that of float itself: 3.5e38 would fit a double but is refused here.
    expectReads<float>(file, {{"3.4028235e+38", std::numeric_limits<float>::max()},
                              {"0.1", 0.1f}, {"3.5e38", {}}});
    // NaN is unequal to itself, so it cannot stand in the table, which compares with ==.
    std::optional<double> nan = readAs<double>(file, "NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

TEST_F(HostHelper, ValuesAreWrittenInOneTextFormThatReadsBackTheSame) {
    // Writes a value, reads it back as the same type and returns the stored text. The type follows
    // from the argument, so 0.1f goes through the float form and 0.1 through the double form.
    auto written = [&](auto value) {
        EXPECT_TRUE(file.set("v", value));
        EXPECT_EQ(file.get<decltype(value)>("v"), value) << "reads back";
        return file.get("v").value_or("(none)");
    };
    EXPECT_EQ(written(true), "true");
    EXPECT_EQ(written(false), "false");
    EXPECT_EQ(written(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(written(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(written(int8_t{-128}), "-128");
    EXPECT_EQ(written(uint8_t{255}), "255");
    EXPECT_EQ(written(0.1), "0.1");
    // The text has just enough digits to read back as the same value: 16 of them here.
    EXPECT_EQ(written(1.0 / 3), "0.3333333333333333");
    EXPECT_EQ(written(std::numeric_limits<double>::max()), "1.7976931348623157e+308");
    EXPECT_EQ(written(1e21), "1e+21");
    // Minus zero equals zero, so the comparison after reading back would pass without the sign;
    // only this text shows that it was kept.
    EXPECT_EQ(written(-0.0), "-0");
    // Widened to double first, this float would come out as 0.10000000149011612.
    EXPECT_EQ(written(0.1f), "0.1");
    EXPECT_EQ(written(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(written(-std::numeric_limits<double>::infinity()), "-inf");
    // Set directly because the lambda's comparison after reading back fails for NaN. The sign is
    // dropped: a negative NaN is written as "nan".
    EXPECT_TRUE(file.set(u"v", -std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(file.get(u"v"), u"nan");
}

TEST_F(HostHelper, AWrongTextIsAnErrorOfItsOwnWithTheTextAndTheType) {
    ASSERT_TRUE(file.set("window/width", "wide"));
    EXPECT_EQ(file.get<int>("window/width"), std::nullopt);
    EXPECT_EQ(file.error().code, zr::kStatusBadText);
    EXPECT_EQ(file.error().text, "[zrpropfile] (prop 'window/width' -> 'wide' is not an integer "
                                 "from -2147483648 to 2147483647)");
    // The path goes in as UTF-16 here, yet the error text is UTF-8 as in the other calls.
    EXPECT_EQ(file.get<bool>(u"window/width"), std::nullopt);
    EXPECT_EQ(file.error().text, "[zrpropfile] (prop 'window/width' -> 'wide' is not a boolean "
                                 "(true/false, 1/0, yes/no, on/off))");
    EXPECT_EQ(file.get<float>("window/width"), std::nullopt);
    EXPECT_EQ(file.error().text,
              "[zrpropfile] (prop 'window/width' -> 'wide' is not a number of type float)");
    // A missing value is the module's failure, not a wrong text.
    EXPECT_EQ(file.get<int>("window/height"), std::nullopt);
    EXPECT_EQ(file.error().code, ZR_STATUS_NOT_FOUND);
}

TEST_F(HostHelper, TheFallbackStandsInForAMissingValueOnly) {
    ASSERT_TRUE(file.set("w/bad", "wide"));
    // On a path that does not exist yet, this makes the item and leaves it without a value.
    ASSERT_TRUE(file.unset("w/empty"));
    ASSERT_TRUE(file.set("w/width", 800));
    EXPECT_EQ(file.get("w/width", 640), 800);
    // The module finds nothing here, but the fallback turns that into a success, so error() is
    // clear afterwards.
    EXPECT_EQ(file.get("w/missing", 640), 640);
    EXPECT_EQ(file.error().code, 0u);
    EXPECT_EQ(file.get(u"w/empty", 640), 640) << "an item without a value";
    // A text that is there but wrong gives none in spite of the fallback, so a caller who would
    // write the result back can notice the damaged setting.
    EXPECT_EQ(file.get("w/bad", 640), std::nullopt);
    EXPECT_EQ(file.error().code, zr::kStatusBadText);
    // An invalid name is an error of the call, not a missing value, so the fallback does not hide
    // it.
    EXPECT_EQ(file.get("bad name", 640), std::nullopt);
    EXPECT_EQ(file.error().code, ZR_STATUS_INVALID);
    // Texts: a literal fallback gives a string of the path's form.
    std::optional<std::string> title = file.get("w/title", "untitled");
    EXPECT_EQ(title, "untitled");
    // The item holds "wide", which is wrong as a number but right as a text, so it is returned and
    // the fallback is not used.
    std::optional<std::u16string> wide = file.get(u"w/bad", u"x");
    EXPECT_EQ(wide, u"wide");
    EXPECT_EQ(file.get<double>("w/missing", 1.5), 1.5);
}

TEST_F(HostHelper, EachCallSetsOrClearsTheError) {
    EXPECT_FALSE(file.get("no/such"));
    EXPECT_EQ(file.error().code, ZR_STATUS_NOT_FOUND);
    EXPECT_TRUE(file.set("a", "1"));
    EXPECT_EQ(file.error().code, 0u);
    EXPECT_TRUE(file.error().text.empty());
    EXPECT_FALSE(file.link("a"));
    // The item is there but has no link, which gives ZR_STATUS_NO_VALUE; a path without an item
    // gives ZR_STATUS_NOT_FOUND, as above.
    EXPECT_EQ(file.error().code, ZR_STATUS_NO_VALUE);
    EXPECT_TRUE(file.exists("a"));
    EXPECT_EQ(file.error().code, 0u);
}

TEST_F(HostHelper, EmptyListsAndTestResults) {
    ASSERT_TRUE(file.set(u"a/b", u"1"));
    ASSERT_TRUE(file.unset(u"a/b"));
    // An item without children gives an empty list, while a missing item gives no list at all, as
    // the check after the removal shows.
    EXPECT_EQ(file.children(u"a/b"), std::vector<std::u16string>{});
    EXPECT_EQ(file.test(u"a/b"), zr::Found::Empty);
    EXPECT_TRUE(file.exists("a/b"));
    ASSERT_TRUE(file.remove(u"a"));
    EXPECT_EQ(file.test(u"a/b"), zr::Found::None);
    EXPECT_FALSE(file.exists("a/b"));
    EXPECT_EQ(file.children(u"a"), std::nullopt);
    // An invalid name and an absent item both give false; only error() tells them apart.
    EXPECT_FALSE(file.exists("bad name"));
    EXPECT_EQ(file.error().code, ZR_STATUS_INVALID);
}

// Without an argument the UTF-8 forms list the root.
TEST_F(HostHelper, ListsOfTheRootComeInUtf8WithoutAnArgument) {
    // The larger name is set first so that the two orders differ: children() keeps the order of
    // creation and enumerate() sorts.
    ASSERT_TRUE(file.set("b", "1"));
    ASSERT_TRUE(file.set("a", "2"));
    EXPECT_EQ(file.children(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(file.enumerate(), (std::vector<std::string>{"a", "b"}));
}

// Loads a small tree in which every way of finding a value occurs: own, inherited through a link,
// from "default", stopped by an item without a value, and a link that leads nowhere. One item also
// has a slash within its name, written as a character reference.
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
                             "   <d parent=\"nowhere\">",
                             "      <k value=\"v\"/>",
                             "   </d>",
                             "</zrproperty>",
                         }));
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // tree being loaded.
        ASSERT_TRUE(file.load(path)) << file.error().text;
    }
};

TEST_F(HostHelperWalk, GivesEveryItemInFileOrderWithItsValueLinkAndOrigin) {
    using zr::Found;
    // Fields are path, name, depth, origin, value and link. "a" has no value and takes "bv" from
    // "base". The item named "b/c" has a path that reads as two levels, so asking for it finds
    // nothing, and "hidden" is not given. Only items that stand in the file are listed: "x" of
    // "base" does not appear under "a".
    const zr::Item expected[] = {
        {"default", "default", 0, Found::Empty, std::nullopt, std::nullopt},
        {"default/b", "b", 1, Found::Own, "dv", std::nullopt},
        {"base", "base", 0, Found::Own, "bv", std::nullopt},
        {"base/x", "x", 1, Found::Own, "1", std::nullopt},
        {"a", "a", 0, Found::Inherited, "bv", "base"},
        {"a/b/c", "b/c", 1, Found::None, std::nullopt, std::nullopt},
        {"a/b", "b", 1, Found::Empty, std::nullopt, std::nullopt}, // stops the "default"
        {"a/z", "z", 1, Found::Own, "", std::nullopt},
        // no value found, but there with its link and its items
        {"d", "d", 0, Found::Empty, std::nullopt, "nowhere"},
        {"d/k", "k", 1, Found::Own, "v", std::nullopt},
    };
    std::vector<zr::Item> items;
    for (const auto &item : file.walk())
        items.push_back(item);
    EXPECT_EQ(items, std::vector<zr::Item>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(file.error().code, 0u) << "the walk's own failed queries are not its failure";

    // A subtree begins with its top item; the path is taken in any spelling.
    std::vector<zr::Item16> sub = file.walk(u"\\a//");
    // "a" itself and its three items. The paths come back in the plain spelling, with single
    // forward slashes, whatever the caller wrote.
    ASSERT_EQ(sub.size(), 4u);
    EXPECT_EQ(sub[0].path, u"a");
    EXPECT_EQ(sub[0].depth, 0u);
    EXPECT_EQ(sub[3].path, u"a/z");
    EXPECT_EQ(sub[3].depth, 1u);
}

TEST_F(HostHelperWalk, APathThatNamesNoItemIsAFailure) {
    // An empty result alone does not say why; the error code does. An item without children still
    // gives one entry, its own, as the last check shows.
    EXPECT_TRUE(file.walk("a/missing").empty());
    EXPECT_EQ(file.error().code, ZR_STATUS_NOT_FOUND);
    EXPECT_TRUE(file.walk("base/x").size() == 1 && file.error().code == 0);
}

TEST_F(HostHelper, SavedFileLoadsIntoAnotherObject) {
    TempDir dir;
    std::string path = dir.file("p.xml");
    // The text has a two-byte character and one of four bytes, which takes two units in UTF-16, so
    // both must survive the way through the file.
    ASSERT_TRUE(file.set("w/title", "caf\xC3\xA9 \xF0\x9F\x98\x80"));
    ASSERT_TRUE(file.save(path, true));
    zr::PropFile other(module);
    ASSERT_TRUE(other.load(path));
    EXPECT_EQ(other.get("w/title"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    // FF FE is the byte order mark of little-endian UTF-16, the form that the second argument of
    // save() asked for.
    EXPECT_EQ(readBytes(path).substr(0, 2), "\xFF\xFE");
}

// ---- Loading, the save on close and edit() ---------------------------------

class HostHelperFiles : public HostHelper {
protected:
    TempDir dir;
    // Only a name: nothing is there until a test writes it or a save creates it. It must follow
    // dir, from which it is made.
    std::string path = dir.file("settings.xml");
};

TEST_F(HostHelperFiles, AFailedLoadSaysWhetherTheFileIsMissingUnreadableOrRefused) {
    std::filesystem::create_directory(dir.file("folder"));
    writeBytes(dir.file("garbage.xml"), "not a property file");
    writeBytes(dir.file("plain"), "x");
    writeBytes(path, propertyFile({"<zrproperty>", "<a value=\"1\"/>", "</zrproperty>"}));
    // Missing covers more than an absent name: a missing folder counts, and so does a path below
    // "plain", which is a file and no folder. A folder in the file's place is Unreadable, and
    // content that can be read but not parsed is Refused.
    const struct {
        std::string file;
        zr::LoadStatus status;
    } cases[] = {
        {path, zr::LoadStatus::Loaded},
        {dir.file("missing.xml"), zr::LoadStatus::Missing},
        {dir.file("no/such/folder.xml"), zr::LoadStatus::Missing},
        {dir.file("plain/below.xml"), zr::LoadStatus::Missing},
        {dir.file("folder"), zr::LoadStatus::Unreadable},
        {dir.file("garbage.xml"), zr::LoadStatus::Refused},
    };
    for (const auto &c : cases) {
        zr::LoadResult result = file.load(c.file);
        EXPECT_EQ(result, c.status) << c.file;
        EXPECT_EQ(static_cast<bool>(result), c.status == zr::LoadStatus::Loaded);
        // The module gives the same code for every kind of failure, so only the LoadResult tells a
        // caller whether a new file may be begun.
        EXPECT_EQ(file.error().code, result ? 0u : ZRPF_ERR_LOAD) << "the module's own code";
    }
#ifndef _WIN32
    if (geteuid() != 0) { // root reads any file
        // Done after the table, whose first row has to load this same file.
        chmod(path.c_str(), 0);
        EXPECT_EQ(file.load(path), zr::LoadStatus::Unreadable);
    }
#endif
    // Failed is kept for an object without a module: it says nothing about the file.
    zr::PropFile none(zr::Module("/no/such/module.so"));
    EXPECT_EQ(none.load(path), zr::LoadStatus::Failed);
}

// The module opens a name as given and, failing that, once more with its
// environment references expanded and its separators tidied.
class HostHelperNames : public HostHelperFiles {
protected:
    // The variable belongs to the whole process, so TearDown removes it again before the next
    // test.
    void SetUp() override { setenv("ZR_TEST_DIR", dir.file("").c_str(), 1); }
    void TearDown() override { unsetenv("ZR_TEST_DIR"); }
    // Brings a name to one spelling for comparing: lexically_normal() drops doubled separators and
    // resolves ".." by the text alone, without looking at the disk. Going through u8string keeps
    // the bytes UTF-8 on every platform.
    static std::string same(const std::string &name) {
        std::filesystem::path path(std::u8string(name.begin(), name.end()));
        std::u8string normal = path.lexically_normal().u8string();
        return std::string(normal.begin(), normal.end());
    }
};

TEST_F(HostHelperNames, ModuleFileNameIsTheFileTheModuleOpens) {
    std::filesystem::create_directory(dir.file("sub"));
    writeBytes(path, "x");
    // A reference to a variable that is not set stays in the name as written. Expansion can leave
    // a doubled slash, so both sides are compared through same().
    const struct {
        std::string name, file;
    } cases[] = {
        {path, path},                                         // there as given
        {"%ZR_TEST_DIR%/settings.xml", path},                 // there once expanded
        {"%ZR_TEST_DIR%/%ZR_NO_SUCH_VARIABLE%", dir.file("%ZR_NO_SUCH_VARIABLE%")},
        {dir.file("sub/..../settings.xml"), path},            // three dots and more are two
        {dir.file("new.xml"), dir.file("new.xml")},           // made where the name says
        {"%ZR_TEST_DIR%/new.xml", dir.file("new.xml")},       // made where its folder is
    };
    for (const auto &c : cases)
        EXPECT_EQ(same(zr::moduleFileName(c.name)), same(c.file)) << c.name;
#ifndef _WIN32
    // Here a backslash is an ordinary character of a file name, so the name as given finds no
    // file, and only the tidied second form with forward slashes does. The result is compared
    // exactly, without same().
    std::string backslashed = path;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    EXPECT_EQ(zr::moduleFileName(backslashed), path);
#endif
}

// A host that begins a missing file anew must not take a file that the
// module opened under its second name for missing.
TEST_F(HostHelperNames, LoadAndEditLookAtTheFileTheModuleOpened) {
    writeBytes(dir.file("garbage.xml"), "not a property file");
    // No file has the name with the percent signs, so a look at that name alone would say Missing.
    EXPECT_EQ(file.load("%ZR_TEST_DIR%/garbage.xml"), zr::LoadStatus::Refused);
    EXPECT_EQ(file.load("%ZR_TEST_DIR%/missing.xml"), zr::LoadStatus::Missing);
    auto add = [](zr::PropFile &settings) { settings.set("added", 1); };
    // Taken for missing, the file would be begun empty and saved over; the edit must fail and
    // leave its bytes alone.
    EXPECT_EQ(zr::edit("%ZR_TEST_DIR%/garbage.xml", add, module).status, zr::EditStatus::Failed);
    EXPECT_EQ(readBytes(dir.file("garbage.xml")), "not a property file");
    writeBytes(path, propertyFile({"<zrproperty>", "<a value=\"1\"/>", "</zrproperty>"}));
    ASSERT_TRUE(zr::edit("%ZR_TEST_DIR%/settings.xml", add, module));
    ASSERT_TRUE(file.load(path));
    EXPECT_EQ(file.get<int>("a"), 1) << "the edit kept what the file held";
    EXPECT_EQ(file.get<int>("added"), 1);
}

TEST_F(HostHelperFiles, CloseSavesAChangedTreeToTheLoadedFileAndReportsTheSave) {
    EXPECT_FALSE(file.autosave());
    // Before any load there is no file name to save to, so the request is answered with an error.
    EXPECT_EQ(file.error().code, zr::kStatusNoFile);
    // A first run: no file yet, then the save on close creates it.
    EXPECT_EQ(file.load(path), zr::LoadStatus::Missing);
    // A load that finds no file still remembers the name, which is what lets a first run create
    // it.
    EXPECT_TRUE(file.autosave());
    ASSERT_TRUE(file.set("a", 1));
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file);
    // A closed object refuses further changes, so the file read below holds 1 and not 2.
    EXPECT_FALSE(file.set("a", 2));
    zr::PropFile again(module);
    ASSERT_TRUE(again.load(path));
    EXPECT_EQ(again.get<int>("a"), 1);
}

TEST_F(HostHelperFiles, CloseLeavesAnUnchangedFileAloneAndReportsAFailedSave) {
    writeBytes(path, propertyFile({"<zrproperty>", "<a value=\"1\"/>", "</zrproperty>"}));
    // The test compares inode numbers: a save puts a new file in place of the old one, so the same
    // number means that none took place.
    struct stat before {};
    stat(path.c_str(), &before);
    {
        // The block ends the object's life without a call of close(), so this covers the
        // destructor's way as well.
        zr::PropFile reader(module);
        ASSERT_TRUE(reader.load(path));
        ASSERT_TRUE(reader.autosave());
        ASSERT_EQ(reader.get<int>("a"), 1);
    }
    struct stat after {};
    stat(path.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino) << "a save would have put a new file in place";

    std::string lost = dir.file("no/such/folder/settings.xml");
    EXPECT_EQ(file.load(lost), zr::LoadStatus::Missing);
    // The missing folder goes unnoticed here, since the load says only Missing. The failure
    // appears when close() tries to save, and its result and error() report it.
    ASSERT_TRUE(file.autosave());
    ASSERT_TRUE(file.set("a", 1));
    EXPECT_FALSE(file.close());
    EXPECT_EQ(file.error().code, ZRPF_ERR_SAVE);
}

// After a refused load the tree holds at most the items read before the
// loader stopped: saving it on close would lose the rest of the file.
TEST_F(HostHelperFiles, CloseNeverSavesOverAFileThatDidNotLoad) {
    const std::string broken = propertyFile({"<zrproperty>", "<a value=\"1\"/>", "<b"});
    writeBytes(path, broken);
    ASSERT_EQ(file.load(path), zr::LoadStatus::Refused);
    EXPECT_FALSE(file.autosave());
    EXPECT_EQ(file.error().code, zr::kStatusNoFile);
    // The tree can still be changed after the refused load; only its way back to the file is
    // barred.
    ASSERT_TRUE(file.set("c", 3));
    // close() reports the change as unsaved, with the reason, instead of dropping it silently.
    EXPECT_FALSE(file.close());
    EXPECT_EQ(file.error().code, zr::kStatusNoFile);
    EXPECT_EQ(file.error().text,
              "[zrpropfile] autosave: '" + path + "' did not load, and is not saved over");
    EXPECT_EQ(readBytes(path), broken) << "neither the helper nor the module saved over it";

    // The save is due again once a load reads the file.
    zr::PropFile again(module);
    // The call returns false because nothing has been loaded yet, but the request is kept: after
    // the load below, close() saves without a second call of autosave().
    EXPECT_FALSE(again.autosave());
    writeBytes(path, propertyFile({"<zrproperty>", "<a value=\"1\"/>", "</zrproperty>"}));
    ASSERT_TRUE(again.load(path));
    ASSERT_TRUE(again.set("c", 3));
    EXPECT_TRUE(again.close());
    zr::PropFile check(module);
    ASSERT_TRUE(check.load(path));
    EXPECT_EQ(check.get<int>("c"), 3);
}

TEST_F(HostHelperFiles, EditLoadsChangesAndSavesInTheFormTheFileWasIn) {
    auto count = [&](zr::PropFile &settings) {
        // A missing count starts from the fallback 0 and becomes 1. The -100 is used only if get()
        // fails in another way, and then the total below comes out plainly wrong.
        settings.set("count", settings.get("count", 0).value_or(-100) + 1);
    };
    // A missing file is begun empty.
    zr::EditResult result = zr::edit(path, count, module);
    EXPECT_EQ(result.status, zr::EditStatus::Saved) << result.error.text;
    EXPECT_TRUE(result);
    // Rewrites the saved file in its wide form, so the next edit has a form to keep that differs
    // from the one it was created in.
    writeBytes(path, wideForm(readBytes(path)));
    ASSERT_TRUE(zr::edit(path, count, module));
    EXPECT_EQ(readBytes(path).substr(0, 2), "\xFF\xFE");
    ASSERT_TRUE(file.load(path));
    EXPECT_EQ(file.get<int>("count"), 2);

    std::string saved = readBytes(path);
    // A function that returns a bool decides about the save: set() succeeds, so this gives false
    // and cancels. The count function returns nothing, and its changes are saved.
    result = zr::edit(path, [](zr::PropFile &settings) { return !settings.set("x", 1); }, module);
    EXPECT_EQ(result.status, zr::EditStatus::Cancelled);
    EXPECT_EQ(readBytes(path), saved) << "a cancelled change is not saved";

    writeBytes(path, "damaged");
    result = zr::edit(path, count, module);
    EXPECT_EQ(result.status, zr::EditStatus::Failed);
    EXPECT_EQ(result.error.code, ZRPF_ERR_LOAD);
    EXPECT_EQ(readBytes(path), "damaged") << "a file that fails to load is not saved over";
}

TEST_F(HostHelperFiles, EditWaitsForTheFilesLockAndGivesUpWithAMessage) {
    // A shared hold is enough to keep the edit out, because edit() needs the lock for itself
    // alone.
    zr::FileLock held = zr::FileLock::acquire(path, zr::LockMode::Shared);
    ASSERT_TRUE(held.locked());
    zr::EditResult result = zr::edit(
        path, [](zr::PropFile &) { ADD_FAILURE() << "changed without the lock"; }, module,
        std::chrono::milliseconds(50));
    EXPECT_EQ(result.status, zr::EditStatus::TimedOut);
    EXPECT_EQ(result.error.code, zr::kStatusLocked);
    EXPECT_NE(result.error.text.find("is being changed by another program"), std::string::npos);
}

#ifndef _WIN32
TEST_F(HostHelperFiles, ProcessesThatEditAtOnceKeepEveryChange) {
    constexpr int kProcesses = 12, kRounds = 8;
    EXPECT_TRUE(inProcesses(kProcesses, [&](int p) {
        // Each process loads a module of its own and does not use the fixture's.
        zr::Module own(builtFile(zr::kModuleFile));
        for (int round = 0; round < kRounds; ++round) {
            auto change = [&](zr::PropFile &settings) {
                // Both kinds of loss would show: a lost edit lowers the shared count, and the item
                // written for this process and round would be missing. The -1000 makes a failed
                // read stand out in the total.
                settings.set("count", settings.get("count", 0).value_or(-1000) + 1);
                settings.set("p" + std::to_string(p) + "/r" + std::to_string(round), round);
            };
            if (!zr::edit(path, change, own, std::chrono::seconds(30)))
                return 1;
        }
        return 0;
    }));
    ASSERT_TRUE(file.load(path));
    // 12 processes of 8 rounds make 96 edits.
    EXPECT_EQ(file.get<int>("count"), kProcesses * kRounds);
    for (int p = 0; p < kProcesses; ++p)
        for (int round = 0; round < kRounds; ++round)
            EXPECT_EQ(file.get<int>("p" + std::to_string(p) + "/r" + std::to_string(round)),
                      round);
}
#endif

TEST_F(HostHelper, MovedObjectKeepsItsHandleAndTheSourceIsEmpty) {
    ASSERT_TRUE(file.set(u"a", u"1"));
    zr::PropFile moved(std::move(file));
    EXPECT_EQ(moved.get(u"a"), u"1");
    EXPECT_FALSE(file);
    // The moved-from object has no handle left, so its calls fail with ZR_STATUS_INVALID and do
    // not reach the tree that moved now holds.
    EXPECT_FALSE(file.set(u"a", u"2"));
    EXPECT_EQ(file.error().code, static_cast<uint32_t>(ZR_STATUS_INVALID));
}

TEST(HostHelperModule, MissingModuleIsReportedAndItsObjectsFail) {
    zr::Module missing("/no/such/libzrpropfile.so.7");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error().text.find("/no/such/libzrpropfile.so.7"), std::string::npos);
    // Making an object on a module that did not load does not throw. The object tests as false,
    // and each call on it fails with a text in error().
    zr::PropFile file(missing);
    EXPECT_FALSE(file);
    EXPECT_EQ(file.get(u"a"), std::nullopt);
    EXPECT_FALSE(file.error().text.empty());
}

TEST(HostHelperText, Utf8AndUtf16Conversions) {
    // One sample for each UTF-8 length from one to four bytes, and the empty text; the last takes
    // a surrogate pair in UTF-16.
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
    // Only the cut sequence is replaced; the character after it is kept and not swallowed as its
    // second byte.
    EXPECT_EQ(zr::utf16("\xC3x"), u"\uFFFDx");
    EXPECT_EQ(zr::utf16("\xC0\xAF"), u"\uFFFD");
    // The three bytes give one replacement character together, not one each, as do the two bytes
    // of the overlong form above.
    EXPECT_EQ(zr::utf16("\xED\xA0\x80"), u"\uFFFD");
    EXPECT_EQ(zr::utf16("\x80"), u"\uFFFD");
    // EF BF BD is U+FFFD in UTF-8; the "x" after the lone surrogate is kept.
    EXPECT_EQ(zr::utf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

} // namespace
