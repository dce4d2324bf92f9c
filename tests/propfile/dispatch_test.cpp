// dispatch_test.cpp - the property file's operation table through the call
// entry: routing of every code, the alias range, unknown codes, autosave.
#include <gtest/gtest.h>

#include "prop_client.h"
#include "support/syslib_capture.h"

namespace {

// Each test gets a new object and an empty tree, so flags such as modified and saveOnClose start
// afresh and no test depends on another.
class Dispatch : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the bodies can use client.file()
    // without checking the handle.
    void SetUp() override { ASSERT_NE(client.handle(), nullptr); }

    // Declared before client, so it is constructed first and destroyed last and outlives the
    // object whose messages it records.
    SysLibCapture capture;
    PropClient client;
};

// A null record reaches each operation, which names itself by its message.
TEST_F(Dispatch, RoutesEveryCodeToItsOperation) {
    const struct {
        uint32_t code;
        const char *message;
    } routes[] = {
        {ZRPF_GETVALUE, "(!ptr || !name || !string || maxlen < 1)"},
        {ZRPF_SETVALUE, "(!ptr || !name)"},
        {ZRPF_TEST, "(!ptr || !name)"},
        {ZRPF_REMOVE, "(!ptr || !name)"},
        {ZRPF_LIST, "(!name || !string || maxlen < 1)"},
        {ZRPF_ENUM, "(!name || !string || maxlen < 1)"},
        {ZRPF_GETPARENT, "(!ptr || !name || !string || maxlen < 1)"},
        {ZRPF_SETPARENT, "(!ptr || !name)"},
        {ZRPF_LOAD, "(!ptr || !filename)"},
        {ZRPF_SAVE, "(!ptr || !filename)"},
        {ZRPF_GETVALUE_A, "(!ptr)"}, {ZRPF_SETVALUE_A, "(!ptr)"}, {ZRPF_TEST_A, "(!ptr)"},
        {ZRPF_REMOVE_A, "(!ptr)"},   {ZRPF_LIST_A, "(!ptr)"},     {ZRPF_ENUM_A, "(!ptr)"},
        {ZRPF_GETPARENT_A, "(!ptr)"}, {ZRPF_SETPARENT_A, "(!ptr)"}, {ZRPF_LOAD_A, "(!ptr)"},
        {ZRPF_SAVE_A, "(!ptr)"},
    };
    for (const auto &route : routes) {
        // Keeps the low 16 bits of the code and swaps the high half, so a code ending in 0002 is
        // called as 11000002 and again as 110E0002. Both must give the same refusal.
        for (uint32_t high : {0x11000000u, 0x110E0000u}) {
            uint32_t code = high | (route.code & 0xFFFFu);
            SCOPED_TRACE(testing::Message() << std::hex << code);
            capture.clear();
            EXPECT_EQ(client.call(code, nullptr), 0);
            // Fatal, because last() below is meaningful only once a message has been recorded.
            ASSERT_EQ(capture.count(), 1u);
            EXPECT_EQ(capture.last().code, static_cast<uint32_t>(ZR_STATUS_INVALID));
            EXPECT_EQ(capture.last().text, std::string("[zrpropfile] ") + route.message);
        }
    }
}

TEST_F(Dispatch, AliasCodesRunTheSameOperations) {
    zrPropSetRequest set = {u"a/b", u"via alias"};
    EXPECT_EQ(client.call(0x110E0002u, &set), 1);
    EXPECT_EQ(client.file()->modified, 1);
    char16_t buffer[32];
    zrPropGetRequest get = {u"a/b", buffer, 32};
    EXPECT_EQ(client.call(0x110E0000u, &get), 1);
    EXPECT_EQ(std::u16string(buffer), u"via alias");
    char narrowBuffer[32];
    // Setting a/b also made its parent a, whose only child is b; the 8-bit listing of a is
    // therefore "b".
    zrPropGetRequestA getA = {"a", narrowBuffer, 32};
    EXPECT_EQ(client.call(0x110E0009u, &getA), 1);
    EXPECT_STREQ(narrowBuffer, "b");
    EXPECT_EQ(capture.count(), 0u);
}

// The high half 110E is folded to 1100 before the lookup and the message shows the folded code:
// 110EABCD is reported as 1100abcd. 110F lies outside the alias range and is reported unchanged.
TEST_F(Dispatch, CodesWithoutOperationReportTheFoldedCode) {
    const struct {
        uint32_t code;
        const char *message;
    } cases[] = {
        {0x11000010u, "[zrpropfile] (function=11000010?)"},
        {0x110E0010u, "[zrpropfile] (function=11000010?)"},
        {0x11000FFFu, "[zrpropfile] (function=11000fff?)"},
        {0x11001005u, "[zrpropfile] (function=11001005?)"},
        {0x110EABCDu, "[zrpropfile] (function=1100abcd?)"},
        {0x110F0000u, "[zrpropfile] (function=110f0000?)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        capture.clear();
        // A record that is not null, so the refusal can come only from the code and not from a
        // missing record.
        int marker = 0;
        EXPECT_EQ(client.call(c.code, &marker), 0);
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.last().code, static_cast<uint32_t>(ZRPF_ERR_FUNCTION));
        EXPECT_EQ(capture.last().text, c.message);
    }
}

// The return value 0 is the same as that of a failure, so success shows only in the flag and in
// the absence of messages. The second call, through the alias, finds the flag set and must leave
// it at 1, not toggle it. The tree is untouched, so modified stays 0.
TEST_F(Dispatch, AutosaveSetsTheFlagAndReturnsZeroSilently) {
    EXPECT_EQ(client.file()->saveOnClose, 0);
    EXPECT_EQ(client.call(ZRPF_AUTOSAVE, nullptr), 0);
    EXPECT_EQ(client.file()->saveOnClose, 1);
    EXPECT_EQ(client.call(0x110E1004u, nullptr), 0);
    EXPECT_EQ(client.file()->saveOnClose, 1);
    EXPECT_EQ(client.file()->modified, 0);
    EXPECT_EQ(capture.count(), 0u);
}

} // namespace
