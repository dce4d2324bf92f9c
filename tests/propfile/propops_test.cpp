// propops_test.cpp - the wide property operations through the call entry:
// record checks, results, messages and the modified flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "object/probe_handle.h"
#include "prop_client.h"
#include "support/syslib_capture.h"

namespace {

// The exact texts for refused records: the first for reading a value or a parent, the second for
// listing and enumerating, the third for setting, removing and testing.
const char kGetRecord[] = "[zrpropfile] (!ptr || !name || !string || maxlen < 1)";
const char kListRecord[] = "[zrpropfile] (!name || !string || maxlen < 1)";
const char kNameRecord[] = "[zrpropfile] (!ptr || !name)";

// "l<i>", the items of a chain of parent links.
std::u16string linkName(int i) {
    std::string digits = "l" + std::to_string(i);
    // Widening char by char is enough because the name is plain ASCII.
    return std::u16string(digits.begin(), digits.end());
}

// An ASCII wide text as 8-bit, for trace and message texts.
std::string narrow(const char16_t *text) {
    return std::string(text, text + std::char_traits<char16_t>::length(text));
}

// An object with a small tree:
//   a = "1", a/b = "ab", a/c = "ac", p -> a (no value), e/f = "ef" (e has
//   no value, no link), default/x/c = "dc", ten = "0123456789".
class PropOps : public ::testing::Test {
protected:
    // A fatal failure in here makes the framework skip the test body, so the tests can rely on the
    // whole tree being present.
    void SetUp() override {
        ASSERT_NE(client.handle(), nullptr);
        ASSERT_TRUE(client.set(u"a", u"1"));
        ASSERT_TRUE(client.set(u"a/b", u"ab"));
        ASSERT_TRUE(client.set(u"a/c", u"ac"));
        ASSERT_TRUE(client.link(u"p", u"a"));
        ASSERT_TRUE(client.set(u"e/f", u"ef"));
        ASSERT_TRUE(client.set(u"default/x/c", u"dc"));
        ASSERT_TRUE(client.set(u"ten", u"0123456789"));
        // Building the tree has itself set the flag and may have left messages; both are reset so
        // that a test sees only its own effects.
        client.file()->modified = 0;
        capture.clear();
    }

    // Asserts exactly one message since the last clear, with code and text.
    void expectOneMessage(uint32_t code, const std::string &text) {
        expectOnlyMessage(capture, code, text);
    }

    // Declared before the client, so it is constructed first and destroyed last and is in place
    // for the client's whole life.
    SysLibCapture capture;
    PropClient client;
};

// ---- Record checks -------------------------------------------------------

TEST_F(PropOps, RefusesIncompleteGetRecords) {
    struct Case {
        uint32_t code;
        const char *message;
    };
    const Case codes[] = {{ZRPF_GETVALUE, kGetRecord},
                          {ZRPF_GETPARENT, kGetRecord},
                          {ZRPF_LIST, kListRecord},
                          {ZRPF_ENUM, kListRecord}};
    for (const Case &c : codes) {
        char16_t buffer[8] = u"keep";
        // Each record breaks a single condition: no name, no buffer, a length of zero, a negative
        // length.
        const zrPropGetRequest records[] = {
            {nullptr, buffer, 8}, {u"a", nullptr, 8}, {u"a", buffer, 0}, {u"a", buffer, -1}};
        // Taken by value because the call wants a pointer to a record it may change, while the
        // table is const.
        for (zrPropGetRequest record : records) {
            SCOPED_TRACE(testing::Message() << std::hex << c.code << " maxlen " << record.maxlen);
            capture.clear();
            EXPECT_EQ(client.call(c.code, &record), 0);
            expectOneMessage(ZR_STATUS_INVALID, c.message);
            EXPECT_EQ(std::u16string(buffer), u"keep");
        }
        capture.clear();
        // A missing record gives the same message as an incomplete one.
        EXPECT_EQ(client.call(c.code, nullptr), 0);
        expectOneMessage(ZR_STATUS_INVALID, c.message);
    }
}

TEST_F(PropOps, RefusesNullNameRecords) {
    zrPropSetRequest set = {nullptr, u"v"};
    zrPropNameRequest name = {nullptr};
    // 77 is an arbitrary preset; finding it again after the refusals shows that no result was
    // written.
    zrPropTestRequest test = {nullptr, 77};
    struct Case {
        uint32_t code;
        void *record;
    };
    // One set record serves both setting codes, since values and parents travel in the same
    // structure.
    const Case cases[] = {{ZRPF_SETVALUE, &set}, {ZRPF_SETPARENT, &set},   {ZRPF_REMOVE, &name},
                          {ZRPF_TEST, &test},    {ZRPF_SETVALUE, nullptr}, {ZRPF_SETPARENT, nullptr},
                          {ZRPF_REMOVE, nullptr}, {ZRPF_TEST, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        capture.clear();
        EXPECT_EQ(client.call(c.code, c.record), 0);
        expectOneMessage(ZR_STATUS_INVALID, kNameRecord);
    }
    EXPECT_EQ(test.result, 77);
    EXPECT_EQ(client.file()->modified, 0);
}

// A refused name stops every operation before it asks for the lock: with
// the lock held here, an operation that took it would never return.
TEST_F(PropOps, RefusedNameStopsEveryOperationBeforeTheLock) {
    // The name has a space and a colon, but the single message names just the space, which comes
    // first.
    const char16_t *bad = u"a b:c";
    char16_t buffer[8] = u"keep";
    zrPropGetRequest get = {bad, buffer, 8};
    zrPropSetRequest set = {bad, u"v"};
    zrPropNameRequest name = {bad};
    zrPropTestRequest test = {bad, 77};
    struct Case {
        uint32_t code;
        void *record;
    };
    const Case cases[] = {{ZRPF_GETVALUE, &get}, {ZRPF_SETVALUE, &set}, {ZRPF_TEST, &test},
                          {ZRPF_REMOVE, &name},  {ZRPF_LIST, &get},     {ZRPF_ENUM, &get},
                          {ZRPF_GETPARENT, &get}, {ZRPF_SETPARENT, &set}};
    // Held by the test's own thread for the whole loop, so the refusals must come from the name
    // check alone.
    client.file()->acquireExclusive();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        capture.clear();
        EXPECT_EQ(client.call(c.code, c.record), 0);
        expectOneMessage(ZR_STATUS_INVALID, "[zrpropfile] (name='a b:c', wrong char=' ')");
    }
    // Must come before the listing below, which takes the lock shared and would otherwise wait for
    // this very thread.
    client.file()->release();
    EXPECT_EQ(std::u16string(buffer), u"keep");
    EXPECT_EQ(test.result, 77);
    EXPECT_EQ(client.file()->modified, 0);
    // Listing the root gives the top-level items in the order SetUp created them, without their
    // children.
    EXPECT_EQ(client.text(ZRPF_LIST, u""), u"a\np\ne\ndefault\nten");
}

// Every failure of a tree operation is reported once the lock is free
// again, by readers and writers alike.
TEST_F(PropOps, FailuresAreReportedAfterTheLockIsReleased) {
    std::vector<LockSeen> seen;
    // The observer probes the lock while each message is being delivered, so what it records is
    // the lock's state at that moment and not after the call has returned.
    capture.observe([&](const CapturedMessage &) { seen.push_back(lockSeen(*client.file())); });
    char16_t buffer[8];
    zrPropGetRequest missing = {u"missing", buffer, 8};
    zrPropGetRequest noValue = {u"e", buffer, 8};
    // The empty name gets past the character check; it is the tree operation that refuses to set
    // the root, which is the kind of failure wanted here.
    zrPropSetRequest root = {u"", u"v"};
    const struct {
        uint32_t code;
        void *record;
    } cases[] = {
        {ZRPF_GETVALUE, &missing}, {ZRPF_GETVALUE, &noValue}, {ZRPF_LIST, &missing},
        {ZRPF_GETPARENT, &noValue}, {ZRPF_SETVALUE, &root},   {ZRPF_SETPARENT, &root},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        seen.clear();
        EXPECT_EQ(client.call(c.code, c.record), 0);
        // Comparing with a one-element list checks two things at once: exactly one message was
        // sent, and the lock was free when it was.
        EXPECT_EQ(seen, std::vector<LockSeen>{LockSeen::Free});
    }
}

// ---- Reading values ------------------------------------------------------

TEST_F(PropOps, GetValueFollowsLinksAndDefault) {
    struct Case {
        const char16_t *name;
        const char16_t *value;
    };
    // Leading, doubled and trailing separators of both kinds are ignored, so \a//b/ is a/b. p has
    // no value and takes that of a. z does not exist, so "default" stands in for the first
    // component and z/x/c reads default/x/c.
    const Case cases[] = {
        {u"a", u"1"},        {u"a/b", u"ab"},     {u"\\a//b/", u"ab"}, {u"p", u"1"},
        {u"p/b", u"ab"},     {u"z/x/c", u"dc"},   {u"e/f", u"ef"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(narrow(c.name));
        EXPECT_EQ(client.text(ZRPF_GETVALUE, c.name), c.value);
    }
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(client.file()->modified, 0);
}

TEST_F(PropOps, GetValueFailuresEmptyTheBufferAndNameTheStatus) {
    struct Case {
        const char16_t *name;
        uint32_t code;
        const char *message;
    };
    // The items "default" and default/x do exist as fallbacks for missing and a/x but hold no
    // value, and the read then says not found. Only e, an item on the path itself, gives no value.
    // Messages quote the name as passed, so "//" stays "//" although it means the root.
    const Case cases[] = {
        {u"missing", ZR_STATUS_NOT_FOUND, "[zrpropfile] (prop 'missing' -> not found)"},
        {u"a/x", ZR_STATUS_NOT_FOUND, "[zrpropfile] (prop 'a/x' -> not found)"},
        {u"e", ZR_STATUS_NO_VALUE, "[zrpropfile] (prop 'e' -> no value)"},
        {u"", ZR_STATUS_INVALID, "[zrpropfile] (prop ''?)"},
        {u"//", ZR_STATUS_INVALID, "[zrpropfile] (prop '//'?)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        capture.clear();
        std::u16string out;
        EXPECT_EQ(client.read(ZRPF_GETVALUE, c.name, &out), 0);
        // The client's buffer started as "untouched", so an empty text proves that the failed call
        // cleared it.
        EXPECT_EQ(out, u"");
        expectOneMessage(c.code, c.message);
    }
}

TEST_F(PropOps, GetValueReportsTooLongLinkChainsAsNoMemory) {
    // l0 -> l1 -> ... -> l101, only l101 has a value: 101 steps from l0.
    for (int i = 0; i <= 100; ++i) {
        // Each link names an item that does not exist yet; this works because targets are looked
        // up only when a value is read.
        ASSERT_TRUE(client.link(linkName(i).c_str(), linkName(i + 1).c_str()));
    }
    ASSERT_TRUE(client.set(u"l101", u"deep"));
    capture.clear();
    // From l1 the value is 100 links away, which is still allowed. Starting at l0 adds one more
    // and goes over the limit.
    EXPECT_EQ(client.text(ZRPF_GETVALUE, u"l1"), u"deep");
    EXPECT_EQ(client.read(ZRPF_GETVALUE, u"l0", nullptr), 0);
    expectOneMessage(ZR_STATUS_NO_MEMORY, "[zrpropfile] (prop 'l0'?)");
}

TEST_F(PropOps, ReadsAreTruncatedToTheBuffer) {
    std::u16string out;
    // maxlen counts the terminator: 4 leaves room for "012", and 1 for nothing but the terminator.
    // Truncation still counts as success.
    EXPECT_EQ(client.read(ZRPF_GETVALUE, u"ten", &out, 4), 1);
    EXPECT_EQ(out, u"012");
    EXPECT_EQ(client.read(ZRPF_GETVALUE, u"ten", &out, 1), 1);
    EXPECT_EQ(out, u"");
    ASSERT_TRUE(client.set(u"t/abc", u"1"));
    ASSERT_TRUE(client.set(u"t/de", u"2"));
    // The whole list is "abc\nde". Five units keep the separator but nothing after it, and the six
    // below cut the second name in half, so a truncated list can end anywhere.
    EXPECT_EQ(client.read(ZRPF_LIST, u"t", &out, 5), 1);
    EXPECT_EQ(out, u"abc\n");
    EXPECT_EQ(client.read(ZRPF_ENUM, u"t", &out, 6), 1);
    EXPECT_EQ(out, u"abc\nd");
    // The target exists nowhere; it only has to be long enough to be cut.
    ASSERT_TRUE(client.link(u"t", u"0123456789"));
    EXPECT_EQ(client.read(ZRPF_GETPARENT, u"t", &out, 5), 1);
    EXPECT_EQ(out, u"0123");
}

// ---- Changes and the modified flag -------------------------------------

TEST_F(PropOps, SetValueStoresAndNullRemovesTheValue) {
    EXPECT_EQ(client.set(u"n/m", u"v"), 1);
    EXPECT_EQ(client.file()->modified, 1);
    EXPECT_EQ(client.text(ZRPF_GETVALUE, u"n/m"), u"v");
    client.file()->modified = 0;
    // A null value takes away the value but keeps the item, so the test below finds it empty
    // rather than missing. This counts as a change as well.
    EXPECT_EQ(client.set(u"n/m", nullptr), 1);
    EXPECT_EQ(client.file()->modified, 1);
    EXPECT_EQ(client.test(u"n/m"), ZRPF_FOUND_EMPTY);
    EXPECT_EQ(capture.count(), 0u);
}

// The root, and a path deeper than a lookup descends (101 components),
// which no read, test or removal could reach: refused, nothing created.
TEST_F(PropOps, SettingTheRootOrAnUnreachablePathFailsAndLeavesModifiedAlone) {
    // "a" followed by 100 times "/d" makes 101 components, one more than a lookup descends.
    std::u16string deep = u"a";
    for (int i = 1; i < 101; ++i)
        deep += u"/d";
    for (uint32_t code : {ZRPF_SETVALUE, ZRPF_SETPARENT}) {
        // "/\" holds nothing but separators and therefore names the root, just like the empty
        // name.
        for (const char16_t *name : {u"", u"/\\", deep.c_str()}) {
            capture.clear();
            zrPropSetRequest request = {name, u"v"};
            EXPECT_EQ(client.call(code, &request), 0);
            expectOneMessage(ZR_STATUS_INVALID, "[zrpropfile] (prop '" + narrow(name) + "'?)");
        }
    }
    EXPECT_EQ(client.file()->modified, 0);
    // The deep path starts at the existing item a; an unchanged list shows that no first "d" was
    // left behind by the refused calls.
    EXPECT_EQ(client.text(ZRPF_LIST, u"a"), u"b\nc");
}

TEST_F(PropOps, SetParentStoresTheLinkUnresolved) {
    EXPECT_EQ(client.link(u"q", u"no/such/item"), 1);
    EXPECT_EQ(client.file()->modified, 1);
    EXPECT_EQ(client.text(ZRPF_GETPARENT, u"q"), u"no/such/item");
    // Clearing the link leaves q in the tree, so the read below reports no value and not a missing
    // item.
    EXPECT_EQ(client.link(u"q", nullptr), 1);
    capture.clear();
    std::u16string out;
    EXPECT_EQ(client.read(ZRPF_GETPARENT, u"q", &out), 0);
    EXPECT_EQ(out, u"");
    expectOneMessage(ZR_STATUS_NO_VALUE, "[zrpropfile] (prop 'q'?)");
}

// An item with a value but no link, such as a, still fails with the no-value status: for this code
// the link is what is being read.
TEST_F(PropOps, GetParentFailuresNameTheStatus) {
    const struct {
        const char16_t *name;
        uint32_t code;
        const char *message;
    } cases[] = {
        {u"missing", ZR_STATUS_NOT_FOUND, "[zrpropfile] (prop 'missing'?)"},
        {u"", ZR_STATUS_INVALID, "[zrpropfile] (prop ''?)"},
        {u"a", ZR_STATUS_NO_VALUE, "[zrpropfile] (prop 'a'?)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        capture.clear();
        EXPECT_EQ(client.read(ZRPF_GETPARENT, c.name, nullptr), 0);
        expectOneMessage(c.code, c.message);
    }
    EXPECT_EQ(client.text(ZRPF_GETPARENT, u"p"), u"a");
}

TEST_F(PropOps, RemoveOfMissingOrInheritedIsASilentSuccess) {
    // p/b can be reached only through p's link to a. Removal looks at own items alone, so a/b
    // survives and nothing is marked as modified.
    for (const char16_t *name : {u"missing", u"p/b", u"a/b/zz"}) {
        EXPECT_EQ(client.remove(name), 1);
    }
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(client.file()->modified, 0);
    EXPECT_EQ(client.text(ZRPF_GETVALUE, u"a/b"), u"ab");
}

TEST_F(PropOps, RemoveTakesTheSubtreeAndSetsModified) {
    EXPECT_EQ(client.remove(u"a"), 1);
    EXPECT_EQ(client.file()->modified, 1);
    EXPECT_EQ(client.test(u"a/b"), ZRPF_FOUND_NONE);
    // The link of p now points at nothing, but p itself stays; removing an item does not touch the
    // items that link to it.
    EXPECT_EQ(client.text(ZRPF_LIST, u""), u"p\ne\ndefault\nten");
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(PropOps, RemovingTheRootEmptiesTheTreeAndSetsModifiedOnlyForItems) {
    EXPECT_EQ(client.remove(u""), 1);
    EXPECT_EQ(client.file()->modified, 1);
    EXPECT_EQ(client.text(ZRPF_LIST, u""), u"");
    client.file()->modified = 0;
    // "/" names the same root as "". It has no children left by now, so the call succeeds without
    // counting as a change.
    EXPECT_EQ(client.remove(u"/"), 1);
    EXPECT_EQ(client.file()->modified, 0);
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(PropOps, ReadersLeaveModifiedAlone) {
    client.text(ZRPF_GETVALUE, u"a");
    // A failed read is included on purpose: it must leave the flag alone just as a successful one
    // does.
    client.text(ZRPF_GETVALUE, u"missing");
    client.text(ZRPF_LIST, u"a");
    client.text(ZRPF_ENUM, u"a");
    client.text(ZRPF_GETPARENT, u"p");
    client.test(u"a");
    EXPECT_EQ(client.file()->modified, 0);
}

// ---- Test, list, enumerate -----------------------------------------------

TEST_F(PropOps, TestClassifiesTheProperty) {
    // Gives z/y something to find. It does not help plain y, whose counterpart is "default"
    // itself: that item exists without a value, so y is classed as empty and not as none.
    ASSERT_TRUE(client.set(u"default/y", u"dy"));
    const struct {
        const char16_t *name;
        int32_t result;
    } cases[] = {
        {u"a", ZRPF_FOUND_OWN},          {u"p", ZRPF_FOUND_INHERITED},
        {u"p/b", ZRPF_FOUND_INHERITED},  {u"z/x/c", ZRPF_FOUND_DEFAULT},
        {u"z/y", ZRPF_FOUND_DEFAULT},    {u"y", ZRPF_FOUND_EMPTY},
        {u"e", ZRPF_FOUND_EMPTY},
        {u"", ZRPF_FOUND_EMPTY},         {u"missing/deeper", ZRPF_FOUND_NONE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(client.test(c.name), c.result);
    }
    EXPECT_EQ(capture.count(), 0u);
}

// The two codes differ in order as well as in reach: a lists as b, c, 0 in order of creation,
// whereas the enumeration puts 0 first. c comes from both q and a, and x from both q and default,
// yet each appears once.
TEST_F(PropOps, ListGivesOwnChildrenAndEnumTheMergedSortedSet) {
    ASSERT_TRUE(client.set(u"a/0", u"z"));
    ASSERT_TRUE(client.set(u"q/c", u"own"));
    ASSERT_TRUE(client.set(u"q/x", u"own"));
    ASSERT_TRUE(client.link(u"q", u"a"));
    ASSERT_TRUE(client.set(u"default/z/zz", u"d"));
    EXPECT_EQ(client.text(ZRPF_LIST, u"a"), u"b\nc\n0");
    // p has no children of its own, which makes an empty list but not a failure.
    EXPECT_EQ(client.text(ZRPF_LIST, u"p"), u"");
    // q's own children, those of a through the link, and those of
    // "default" itself (the counterpart of a one-component path).
    EXPECT_EQ(client.text(ZRPF_ENUM, u"q"), u"0\nb\nc\nx\nz");
    // Neither q nor a has a z, so the single name comes from default/z.
    EXPECT_EQ(client.text(ZRPF_ENUM, u"q/z"), u"zz");
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(PropOps, ListOfMissingFailsWhileEnumGivesTheEmptyText) {
    std::u16string out;
    // The list needs the item itself to exist. Enumeration merges whatever sources it finds, and
    // finding none is a valid, empty result.
    EXPECT_EQ(client.read(ZRPF_LIST, u"a/nothing", &out), 0);
    expectOneMessage(ZR_STATUS_NOT_FOUND, "[zrpropfile] (prop 'a/nothing'?)");
    capture.clear();
    EXPECT_EQ(client.read(ZRPF_ENUM, u"a/nothing", &out), 1);
    EXPECT_EQ(out, u"");
    EXPECT_EQ(capture.count(), 0u);
}

// What every failure of a reading code leaves in the caller's buffer, which
// holds "untouched" before the call: refusals before the tree is read leave
// it alone; GETVALUE empties it for every failure of the read itself, the
// others only where a row says so.
TEST_F(PropOps, EachFailedReadLeavesTheBufferAsTheHeaderSays) {
    ASSERT_TRUE(client.set(u"n/named", u"1"));
    // Puts an item that was given no name directly below n, next to "named". The list writes the
    // first name and then fails at the second child, which is why its row expects "named" to be
    // left in the buffer.
    ASSERT_TRUE(client.file()->tree.findItem(nullptr, u"n", nullptr, nullptr, 0)->appendChild(
        new (std::nothrow) zrPropTreeItem));
    // The same 101-link chain as in the link-limit test, for the row that reads l0.
    for (int i = 0; i <= 100; ++i)
        ASSERT_TRUE(client.link(linkName(i).c_str(), linkName(i + 1).c_str()));
    ASSERT_TRUE(client.set(u"many/k", u"1"));
    // GETPARENT shows both outcomes: a missing item or the root leaves the buffer alone, while an
    // item found without a link empties it.
    const struct {
        uint32_t code;
        const char16_t *name;
        int32_t maxlen;
        long failAllocation; // the allocation made to fail, -1 none
        uint32_t status;
        const char16_t *left;
    } cases[] = {
        {ZRPF_GETVALUE, u"a", 0, -1, ZR_STATUS_INVALID, u"untouched"},
        {ZRPF_GETVALUE, u"a b", 256, -1, ZR_STATUS_INVALID, u"untouched"},
        {ZRPF_GETVALUE, u"missing", 256, -1, ZR_STATUS_NOT_FOUND, u""},
        {ZRPF_GETVALUE, u"e", 256, -1, ZR_STATUS_NO_VALUE, u""},
        {ZRPF_GETVALUE, u"/", 256, -1, ZR_STATUS_INVALID, u""},
        {ZRPF_GETVALUE, u"l0", 256, -1, ZR_STATUS_NO_MEMORY, u""},
        {ZRPF_GETPARENT, u"a b", 256, -1, ZR_STATUS_INVALID, u"untouched"},
        {ZRPF_GETPARENT, u"missing", 256, -1, ZR_STATUS_NOT_FOUND, u"untouched"},
        {ZRPF_GETPARENT, u"", 256, -1, ZR_STATUS_INVALID, u"untouched"},
        {ZRPF_GETPARENT, u"a", 256, -1, ZR_STATUS_NO_VALUE, u""},
        {ZRPF_LIST, u"a b", 256, -1, ZR_STATUS_INVALID, u"untouched"},
        {ZRPF_LIST, u"missing", 256, -1, ZR_STATUS_NOT_FOUND, u"untouched"},
        {ZRPF_LIST, u"n", 256, -1, ZR_STATUS_NO_VALUE, u"named"},
        {ZRPF_ENUM, u"a b", 256, -1, ZR_STATUS_INVALID, u"untouched"},
        {ZRPF_ENUM, u"many", 256, 0, ZR_STATUS_NO_MEMORY, u""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << narrow(c.name));
        capture.clear();
        std::u16string out;
        // Armed only after the trace and the clearing, so that allocation 0 is the first one made
        // by the read and not one of the test's own.
        if (c.failAllocation >= 0)
            zrMemFaultConfig(c.failAllocation, 1);
        int32_t ok = client.read(c.code, c.name, &out, c.maxlen);
        zrMemFaultConfig(0, 0);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(out, c.left);
        // Fatal, because last() on the next line needs a message to look at.
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.last().code, c.status);
    }
    // The list's failure names the property as every failed listing does.
    capture.clear();
    // Repeats the failing enumeration because the table compares only the status; here the full
    // message is checked too.
    zrMemFaultConfig(0, 1);
    EXPECT_EQ(client.read(ZRPF_ENUM, u"many", nullptr), 0);
    zrMemFaultConfig(0, 0);
    expectOneMessage(ZR_STATUS_NO_MEMORY, "[zrpropfile] (prop 'many'?)");
}

} // namespace
