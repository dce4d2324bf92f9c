// adapters_test.cpp - the 8-bit property operations through the call entry:
// conversions, the caller's buffer on failure, refused conversions and
// failed allocations.
#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>

#include "base/mem.h"
#include "prop_client.h"
#include "support/syslib_capture.h"

namespace {

const char kGetRecord[] = "[zrpropfile] (!ptr || !name || !string || maxlen < 1)";
const char kListRecord[] = "[zrpropfile] (!name || !string || maxlen < 1)";
const char kNameRecord[] = "[zrpropfile] (!ptr || !name)";

// The refusal of a text without conversion, for the property `name` (UTF-8).
std::string notConvertible(const std::string &name) {
    return "[zrpropfile] (prop '" + name + "' -> not convertible)";
}
// U+FFFD, which marks where a name stopped converting, in UTF-8.
const std::string kStop = "\xef\xbf\xbd";

// Switches the C locale for one scope and back to "C".
class LocaleScope {
public:
    explicit LocaleScope(const char *name) { ok_ = std::setlocale(LC_ALL, name) != nullptr; }
    ~LocaleScope() { std::setlocale(LC_ALL, "C"); }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// An object with a = "1", a/b = "ab", a/c = "ac", ten = "0123456789".
class Adapters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(client.handle(), nullptr);
        ASSERT_TRUE(client.set(u"a", u"1"));
        ASSERT_TRUE(client.set(u"a/b", u"ab"));
        ASSERT_TRUE(client.set(u"a/c", u"ac"));
        ASSERT_TRUE(client.set(u"ten", u"0123456789"));
        client.file()->modified = 0;
        capture.clear();
    }

    void expectOneMessage(uint32_t code, const std::string &text) {
        expectOnlyMessage(capture, code, text);
    }

    SysLibCapture capture;
    PropClient client;
};

TEST_F(Adapters, NullNamesGetTheWideOperationsMessages) {
    char buffer[8] = "keep";
    zrPropGetRequestA get = {nullptr, buffer, 8};
    zrPropSetRequestA set = {nullptr, "v"};
    zrPropNameRequestA name = {nullptr};
    zrPropTestRequestA test = {nullptr, 77};
    const struct {
        uint32_t code;
        void *record;
        const char *message;
    } cases[] = {
        {ZRPF_GETVALUE_A, &get, kGetRecord},   {ZRPF_GETPARENT_A, &get, kGetRecord},
        {ZRPF_LIST_A, &get, kListRecord},      {ZRPF_ENUM_A, &get, kListRecord},
        {ZRPF_SETVALUE_A, &set, kNameRecord},  {ZRPF_SETPARENT_A, &set, kNameRecord},
        {ZRPF_REMOVE_A, &name, kNameRecord},   {ZRPF_TEST_A, &test, kNameRecord},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        capture.clear();
        EXPECT_EQ(client.call(c.code, c.record), 0);
        expectOneMessage(ZR_STATUS_INVALID, c.message);
    }
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(test.result, 77);
}

TEST_F(Adapters, GetRefusesMissingBufferOrCapacity) {
    char buffer[8] = "keep";
    const zrPropGetRequestA records[] = {{"a", nullptr, 8}, {"a", buffer, 0}, {"a", buffer, -5}};
    for (uint32_t code : {ZRPF_GETVALUE_A, ZRPF_LIST_A}) {
        for (zrPropGetRequestA record : records) {
            capture.clear();
            EXPECT_EQ(client.call(code, &record), 0);
            expectOneMessage(ZR_STATUS_INVALID, code == ZRPF_LIST_A ? kListRecord : kGetRecord);
        }
    }
    EXPECT_STREQ(buffer, "keep");
}

TEST_F(Adapters, FailedReadsLeaveTheCallersBufferAlone) {
    const struct {
        uint32_t code;
        const char *name;
        uint32_t status;
        const char *message;
    } cases[] = {
        {ZRPF_GETVALUE_A, "missing", ZR_STATUS_NOT_FOUND, "[zrpropfile] (prop 'missing' -> not found)"},
        {ZRPF_GETVALUE_A, "", ZR_STATUS_INVALID, "[zrpropfile] (prop ''?)"},
        {ZRPF_GETPARENT_A, "a", ZR_STATUS_NO_VALUE, "[zrpropfile] (prop 'a'?)"},
        {ZRPF_LIST_A, "missing", ZR_STATUS_NOT_FOUND, "[zrpropfile] (prop 'missing'?)"},
        {ZRPF_GETVALUE_A, "a b", ZR_STATUS_INVALID, "[zrpropfile] (name='a b', wrong char=' ')"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        capture.clear();
        std::string out;
        EXPECT_EQ(client.readA(c.code, c.name, &out), 0);
        EXPECT_EQ(out, "untouched");
        expectOneMessage(c.status, c.message);
    }
}

TEST_F(Adapters, ReadsMatchTheWideTwinsAndTruncate) {
    ASSERT_TRUE(client.link(u"p", u"a"));
    ASSERT_TRUE(client.set(u"p/0", u"z"));
    EXPECT_EQ(client.textA(ZRPF_GETVALUE_A, "a/b"), "ab");
    EXPECT_EQ(client.textA(ZRPF_GETVALUE_A, "p"), "1");
    EXPECT_EQ(client.textA(ZRPF_GETPARENT_A, "p"), "a");
    EXPECT_EQ(client.textA(ZRPF_LIST_A, "a"), "b\nc");
    EXPECT_EQ(client.textA(ZRPF_ENUM_A, "p"), "0\nb\nc");
    std::string out;
    EXPECT_EQ(client.readA(ZRPF_GETVALUE_A, "ten", &out, 4), 1);
    EXPECT_EQ(out, "012");
    EXPECT_EQ(client.readA(ZRPF_LIST_A, "a", &out, 2), 1);
    EXPECT_EQ(out, "b");
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(Adapters, SetRemoveAndTestChangeTheTreeAsTheWideForms) {
    EXPECT_EQ(client.setA("n/m", "v"), 1);
    EXPECT_EQ(client.file()->modified, 1);
    EXPECT_EQ(client.text(ZRPF_GETVALUE, u"n/m"), u"v");
    client.file()->modified = 0;
    EXPECT_EQ(client.setA("n/m", nullptr), 1);
    EXPECT_EQ(client.file()->modified, 1);
    EXPECT_EQ(client.test(u"n/m"), ZRPF_FOUND_EMPTY);

    zrPropSetRequestA link = {"q", "a"};
    EXPECT_EQ(client.call(ZRPF_SETPARENT_A, &link), 1);
    EXPECT_EQ(client.text(ZRPF_GETVALUE, u"q/b"), u"ab");

    zrPropTestRequestA test = {"q/b", 77};
    EXPECT_EQ(client.call(ZRPF_TEST_A, &test), 1);
    EXPECT_EQ(test.result, ZRPF_FOUND_INHERITED);

    client.file()->modified = 0;
    zrPropNameRequestA missing = {"q/b"};
    EXPECT_EQ(client.call(ZRPF_REMOVE_A, &missing), 1);
    EXPECT_EQ(client.file()->modified, 0);
    zrPropNameRequestA remove = {"a"};
    EXPECT_EQ(client.call(ZRPF_REMOVE_A, &remove), 1);
    EXPECT_EQ(client.file()->modified, 1);
    EXPECT_EQ(client.test(u"a"), ZRPF_FOUND_NONE);
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(Adapters, TestWithRefusedNameKeepsTheResult) {
    zrPropTestRequestA test = {"a b", 77};
    EXPECT_EQ(client.call(ZRPF_TEST_A, &test), 0);
    EXPECT_EQ(test.result, 77);
    expectOneMessage(ZR_STATUS_INVALID, "[zrpropfile] (name='a b', wrong char=' ')");
}

// In the "C" locale every byte is the unit of the same value and back.
TEST_F(Adapters, PlainCLocaleIsLatin1BothWays) {
    EXPECT_EQ(client.setA("k\xe9", "\xe9t\xe9"), 1);
    EXPECT_EQ(client.text(ZRPF_GETVALUE, u"k\u00e9"), u"\u00e9t\u00e9");
    EXPECT_EQ(client.textA(ZRPF_GETVALUE_A, "k\xe9"), "\xe9t\xe9");
    EXPECT_EQ(client.textA(ZRPF_LIST_A, ""), "a\nten\nk\xe9");
}

// A text that the locale cannot give back fails and leaves the empty text,
// never a part of it; the wide operation itself succeeded silently.
TEST_F(Adapters, TextsWithoutAnEightBitFormFailWithTheEmptyText) {
    ASSERT_TRUE(client.set(u"w", u"ok\u4e2d"));
    ASSERT_TRUE(client.set(u"w/\u4e2d", u"1"));
    ASSERT_TRUE(client.link(u"w", u"\u0100"));
    for (uint32_t code : {ZRPF_GETVALUE_A, ZRPF_LIST_A, ZRPF_ENUM_A, ZRPF_GETPARENT_A}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        capture.clear();
        std::string out;
        EXPECT_EQ(client.readA(code, "w", &out), 0);
        EXPECT_EQ(out, "");
        expectOneMessage(ZR_STATUS_INVALID, notConvertible("w"));
    }
}

// A name or text that is not valid in the locale is refused before it can
// reach the tree: the empty name would mean the root.  The message names
// the property; a bad name as far as it converts, marked where it stops.
TEST_F(Adapters, UnconvertibleNamesAndTextsAreRefused) {
    LocaleScope utf8("C.UTF-8");
    if (!utf8.ok())
        GTEST_SKIP() << "no UTF-8 locale";
    char buffer[8] = "keep";
    zrPropGetRequestA get = {"\xff", buffer, 8};
    zrPropGetRequestA getCut = {"\xc3\xa9/\xc3", buffer, 8}; // ends inside a character
    zrPropSetRequestA setName = {"a\xffz", "v"};
    zrPropSetRequestA setText = {"a", "v\xff"};
    zrPropNameRequestA remove = {"\xff"};
    zrPropTestRequestA test = {"\xff", 77};
    const struct {
        uint32_t code;
        void *record;
        std::string shown;
    } cases[] = {
        {ZRPF_GETVALUE_A, &get, kStop},          {ZRPF_LIST_A, &getCut, "\xc3\xa9/" + kStop},
        {ZRPF_ENUM_A, &get, kStop},              {ZRPF_GETPARENT_A, &getCut, "\xc3\xa9/" + kStop},
        {ZRPF_SETVALUE_A, &setName, "a" + kStop}, {ZRPF_SETVALUE_A, &setText, "a"},
        {ZRPF_SETPARENT_A, &setName, "a" + kStop}, {ZRPF_SETPARENT_A, &setText, "a"},
        {ZRPF_REMOVE_A, &remove, kStop},         {ZRPF_TEST_A, &test, kStop},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        capture.clear();
        EXPECT_EQ(client.call(c.code, c.record), 0);
        expectOneMessage(ZR_STATUS_INVALID, notConvertible(c.shown));
    }
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(test.result, 77);
    EXPECT_EQ(client.file()->modified, 0);
    EXPECT_EQ(client.text(ZRPF_LIST, u""), u"a\nten");
    EXPECT_EQ(client.text(ZRPF_GETVALUE, u"a"), u"1");
}

// Without a name the record is refused as the wide operation refuses it,
// whatever the text holds.
TEST_F(Adapters, NullNameWithUnconvertibleTextIsARecordRefusal) {
    LocaleScope utf8("C.UTF-8");
    if (!utf8.ok())
        GTEST_SKIP() << "no UTF-8 locale";
    zrPropSetRequestA set = {nullptr, "v\xff"};
    for (uint32_t code : {ZRPF_SETVALUE_A, ZRPF_SETPARENT_A}) {
        capture.clear();
        EXPECT_EQ(client.call(code, &set), 0);
        expectOneMessage(ZR_STATUS_INVALID, kNameRecord);
    }
}

TEST_F(Adapters, Utf8LocaleConvertsAndTruncatesAtCharacters) {
    LocaleScope utf8("C.UTF-8");
    if (!utf8.ok())
        GTEST_SKIP() << "no UTF-8 locale";
    EXPECT_EQ(client.setA("\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9"), 1);
    EXPECT_EQ(client.text(ZRPF_GETVALUE, u"\u00e9"), u"\u00e9\u00e9\u00e9");
    std::string out;
    EXPECT_EQ(client.readA(ZRPF_GETVALUE_A, "\xc3\xa9", &out, 4), 1);
    EXPECT_EQ(out, "\xc3\xa9");
    EXPECT_EQ(client.textA(ZRPF_GETVALUE_A, "\xc3\xa9"), "\xc3\xa9\xc3\xa9\xc3\xa9");
}

// ---- Failed allocations ------------------------------------------------

// The adapters keep texts of up to 256 units on the stack and take longer
// ones from the heap.  A name spelled with 300 leading separators names the
// same item and takes the heap path; so does an output buffer of 300 bytes
// or a text as long.
std::string spelledLong(const char *name) { return std::string(300, '/') + name; }
constexpr int32_t kLongBuffer = 300;

// Runs op with the allocations after the first `succeed` failing (`fail` of
// them, -1 all); the number made to fail.
template <typename Op>
long faultsDuring(long succeed, long fail, Op op) {
    zrMemFaultConfig(succeed, fail);
    op();
    long injected = zrMemFaultsInjected();
    zrMemFaultConfig(0, 0);
    return injected;
}

// Runs `op` on a fresh object (a/b = "ab" linked to a/c = "ac") with
// allocation k failing, for k = 0, 1, ... until a run sees no injected
// failure.  Every failed run fails (no partial success, such as a shortened
// list), reports 12 once, bare for the adapter's own strings or with the
// wide operation's "(prop '%ls'?)" for `name`, leaks nothing and leaves the
// tree and `modified` as they were; so does the successful run leak nothing
// unless it changes the tree's blocks (`keepsBlocks` false).  Returns the
// failed runs' texts.
template <typename Op>
std::set<std::string> sweepAllocations(const char *name, bool keepsBlocks, Op op) {
    std::set<std::string> seen;
    const std::string treeMessage = std::string("[zrpropfile] (prop '") + name + "'?)";
    for (long k = 0;; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k);
        SysLibCapture capture;
        PropClient client;
        EXPECT_NE(client.handle(), nullptr);
        if (!client.handle())
            return seen;
        EXPECT_TRUE(client.set(u"a/b", u"ab"));
        EXPECT_TRUE(client.set(u"a/c", u"ac"));
        EXPECT_TRUE(client.link(u"a/b", u"a/c"));
        client.file()->modified = 0;
        capture.clear();
        long before = zrMemLiveBlocks();
        zrMemFaultConfig(k, 1);
        int32_t ok = op(client, name);
        long injected = zrMemFaultsInjected();
        zrMemFaultConfig(0, 0);
        if (injected == 0) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(capture.count(), 0u);
            if (keepsBlocks) {
                EXPECT_EQ(zrMemLiveBlocks(), before);
            }
            return seen;
        }
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(zrMemLiveBlocks(), before);
        EXPECT_EQ(capture.count(), 1u);
        CapturedMessage message = capture.last();
        seen.insert(message.text);
        EXPECT_EQ(message.code, static_cast<uint32_t>(ZR_STATUS_NO_MEMORY));
        EXPECT_TRUE(message.text == "[zrpropfile]" || message.text == treeMessage) << message.text;
        EXPECT_EQ(client.file()->modified, 0);
        EXPECT_EQ(client.text(ZRPF_GETVALUE, u"a/b"), u"ab");
        EXPECT_EQ(client.text(ZRPF_GETPARENT, u"a/b"), u"a/c");
        EXPECT_EQ(client.text(ZRPF_LIST, u"a"), u"b\nc");
        if (k >= 100) {
            ADD_FAILURE() << "no end to the failures";
            return seen;
        }
    }
}

TEST(AdaptersMemory, EveryPathSurvivesEachFailedAllocation) {
    const std::string bare = "[zrpropfile]";
    const struct {
        uint32_t code;
        const char *name;
    } reads[] = {{ZRPF_GETVALUE_A, "a/b"}, {ZRPF_LIST_A, "a"}, {ZRPF_ENUM_A, "a"},
                 {ZRPF_GETPARENT_A, "a/b"}};
    for (const auto &read : reads) {
        SCOPED_TRACE(testing::Message() << std::hex << read.code);
        std::set<std::string> seen = sweepAllocations(
            spelledLong(read.name).c_str(), true, [&](PropClient &c, const char *name) {
                char buffer[kLongBuffer];
                zrPropGetRequestA request = {name, buffer, kLongBuffer};
                return c.call(read.code, &request);
            });
        EXPECT_TRUE(seen.count(bare)) << "no failed name conversion";
    }
    const std::string longAB = spelledLong("a/b");
    for (uint32_t code : {ZRPF_SETVALUE_A, ZRPF_SETPARENT_A}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        // Replaces a stored text: as many blocks afterwards as before.
        const std::string text = code == ZRPF_SETVALUE_A ? std::string(300, 'v') : spelledLong("a/c");
        std::set<std::string> seen =
            sweepAllocations(longAB.c_str(), true, [&](PropClient &c, const char *name) {
                zrPropSetRequestA request = {name, text.c_str()};
                return c.call(code, &request);
            });
        EXPECT_TRUE(seen.count(bare)) << "no failed conversion";
    }
    std::set<std::string> seen =
        sweepAllocations(longAB.c_str(), false, [](PropClient &c, const char *name) {
            zrPropNameRequestA request = {name};
            return c.call(ZRPF_REMOVE_A, &request);
        });
    EXPECT_EQ(seen, std::set<std::string>{bare});
    seen = sweepAllocations(longAB.c_str(), true, [](PropClient &c, const char *name) {
        zrPropTestRequestA request = {name, 0};
        return c.call(ZRPF_TEST_A, &request);
    });
    EXPECT_EQ(seen, std::set<std::string>{bare});
}

// Short names and buffers take no allocation: the reads and the test work
// with none to be had.
TEST(AdaptersMemory, ShortRequestsNeedNoAllocation) {
    SysLibCapture capture;
    PropClient client;
    ASSERT_TRUE(client.set(u"a/b", u"ab"));
    ASSERT_TRUE(client.link(u"a/b", u"a/c"));
    capture.clear();
    std::string value, parent;
    int32_t gotValue = 0, gotParent = 0, tested = 0;
    zrPropTestRequestA test = {"a/b", 0};
    EXPECT_EQ(faultsDuring(0, -1, [&] {
                  gotValue = client.readA(ZRPF_GETVALUE_A, "a/b", &value);
                  gotParent = client.readA(ZRPF_GETPARENT_A, "a/b", &parent);
                  tested = client.call(ZRPF_TEST_A, &test);
              }),
              0);
    EXPECT_EQ(gotValue, 1);
    EXPECT_EQ(value, "ab");
    EXPECT_EQ(gotParent, 1);
    EXPECT_EQ(parent, "a/c");
    EXPECT_EQ(tested, 1);
    EXPECT_EQ(capture.count(), 0u);
}

// The stack takes a name of up to 255 bytes and its terminator; one byte
// more takes the heap, whose failure refuses the read.
TEST(AdaptersMemory, NamesOfUpTo255BytesStayOnTheStack) {
    SysLibCapture capture;
    PropClient client;
    ASSERT_TRUE(client.set(u"a/b", u"ab"));
    for (size_t bytes : {255, 256}) {
        SCOPED_TRACE(testing::Message() << bytes << " bytes");
        std::string name = std::string(bytes - 3, '/') + "a/b", value;
        int32_t got = 0;
        long injected = faultsDuring(0, -1, [&] { got = client.readA(ZRPF_GETVALUE_A, name.c_str(), &value); });
        EXPECT_EQ(injected != 0, bytes == 256);
        EXPECT_EQ(got, bytes == 256 ? 0 : 1);
        if (got) {
            EXPECT_EQ(value, "ab");
        }
    }
}

// The wide buffer, the second allocation of a read after the name's (both
// long), cannot be had: 12 with the bare module tag, as for the name, the caller's buffer
// left alone and the wide operation not run.
TEST(AdaptersMemory, MissingWideBufferIsNoMemory) {
    for (uint32_t code : {ZRPF_GETVALUE_A, ZRPF_LIST_A, ZRPF_ENUM_A, ZRPF_GETPARENT_A}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        SysLibCapture capture;
        PropClient client;
        ASSERT_TRUE(client.set(u"a", u"1"));
        ASSERT_TRUE(client.link(u"a", u"b"));
        capture.clear();
        const std::string name = spelledLong("a");
        char buffer[kLongBuffer] = "untouched";
        zrPropGetRequestA request = {name.c_str(), buffer, kLongBuffer};
        int32_t ok = 1;
        EXPECT_EQ(faultsDuring(1, 1, [&] { ok = client.call(code, &request); }), 1);
        EXPECT_EQ(ok, 0);
        EXPECT_STREQ(buffer, "untouched");
        expectOnlyMessage(capture, ZR_STATUS_NO_MEMORY, "[zrpropfile]");
    }
}

} // namespace
