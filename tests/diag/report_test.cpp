// report_test.cpp - the reporting calls and their prefixes.
#include "diag/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/mem.h"
#include "diag/syslib.h"
#include "support/syslib_capture.h"

namespace {

// Replaces the system library by an entry function, so that a report can be checked at the point
// where it leaves the module. RawReport uses rawEntry, which keeps the code and the unformatted
// format in lastRaw and replies with rawAnswer. SysLibCapture serves where the formatted text
// matters. The last test takes the replacement away and points the binding at a file that does not
// exist. An override stays in force until it is reset, so each user has to undo it.
struct RawRecord {
    uint32_t code = 0;
    std::u16string format;
};
RawRecord lastRaw;
int32_t rawAnswer = 1;

// Keeps the format as sent, before any formatting.
int32_t rawEntry(void *, uint32_t code, void *param) {
    // Other requests are accepted without being recorded, so lastRaw holds log messages only.
    if (code != ZRSYS_LOG)
        return 1;
    const zrLogRecord *record = static_cast<const zrLogRecord *>(param);
    EXPECT_EQ(record->reserved, 0u);
    // The format is copied into a string, as the record's pointer need not be good after the call.
    lastRaw = {record->code, record->format};
    return rawAnswer;
}

class RawReport : public ::testing::Test {
protected:
    void SetUp() override {
        // These globals are shared by all tests of the fixture, and a test that refuses messages
        // leaves rawAnswer at 0.
        lastRaw = {};
        rawAnswer = 1;
        zrSysLibOverride(rawEntry);
    }
    void TearDown() override {
        zrMemFaultConfig(0, 0);
        zrSysLibOverride(nullptr);
    }
};

TEST_F(RawReport, SendsPrefixedFormatUnformatted) {
    EXPECT_EQ(reportError(ZRPF_ERR_LOAD, u"(load '%ls'?)", u"a.xml"), 4096);
    EXPECT_EQ(lastRaw.code, 4096u);
    EXPECT_EQ(lastRaw.format, u"[zrpropfile] (load '%ls'?)");
}

TEST_F(RawReport, EmptyFormatKeepsTheBlank) {
    reportError(22, u"");
    // An empty format still gets the blank after the prefix, while a null one gives the prefix
    // alone.
    EXPECT_EQ(lastRaw.format, u"[zrpropfile] ");
}

TEST_F(RawReport, NullFormatIsTheBarePrefix) {
    EXPECT_EQ(reportError(12, nullptr), 12);
    EXPECT_EQ(lastRaw.code, 12u);
    EXPECT_EQ(lastRaw.format, u"[zrpropfile]");
}

TEST_F(RawReport, ModuleErrorIsSentAsItStands) {
    // The result here is the library's answer, 1 or 0, and not the code as with reportError.
    EXPECT_EQ(reportModuleError(22, u"[zrmodule] (!obj)"), 1);
    EXPECT_EQ(lastRaw.format, u"[zrmodule] (!obj)");
}

TEST_F(RawReport, RefusedMessageGivesNegativeCode) {
    rawAnswer = 0;
    // The sign tells whether the message was delivered: the same code comes back as 4097 when
    // accepted and -4097 when refused.
    EXPECT_EQ(reportError(ZRPF_ERR_SAVE, u"(save '%ls'?)", u"x"), -4097);
    EXPECT_EQ(reportModuleError(22, u"[zrmodule]"), 0);
}

TEST_F(RawReport, PrefixBufferShortageSendsFormatUnprefixed) {
    long live = zrMemLiveBlocks();
    // The single fault hits the buffer for prefix and format. Only the prefix is lost; the message
    // still goes out and the code stays positive.
    zrMemFaultConfig(0, 1);
    EXPECT_EQ(reportError(22, u"(prop '%ls'?)", u"p"), 22);
    EXPECT_EQ(zrMemFaultsInjected(), 1);
    EXPECT_EQ(lastRaw.format, u"(prop '%ls'?)");
    EXPECT_EQ(zrMemLiveBlocks(), live);
}

TEST(Report, CaptureSeesFormattedText) {
    SysLibCapture capture;
    reportError(ZR_STATUS_NOT_FOUND, u"(prop '%ls' -> not found)", u"a/b");
    reportError(22, u"(name='%ls', wrong char='%lc')", u"a*", int(u'*'));
    ASSERT_EQ(capture.count(), 2u);
    EXPECT_EQ(capture.messages()[0].code, 2u);
    EXPECT_EQ(capture.messages()[0].text, "[zrpropfile] (prop 'a/b' -> not found)");
    EXPECT_EQ(capture.last().text, "[zrpropfile] (name='a*', wrong char='*')");
}

TEST(Report, MissingSystemLibraryLeavesStatus22) {
    // With no override in place the call has to bind a real file, whose name is set next.
    zrSysLibOverride(nullptr);
    zrSysLibFileNameOverride("/nonexistent/libzrsys7.so");
    errno = 0;
    EXPECT_EQ(reportError(ZRPF_ERR_LOAD, u"(load '%ls'?)", u"f"), -4096);
    EXPECT_EQ(errno, 22);
    errno = 0;
    EXPECT_EQ(reportError(22, nullptr), -22);
    EXPECT_EQ(errno, 22);
    EXPECT_FALSE(systemLibraryBound());
    // This test has no fixture to clean up, and later tests would otherwise look for the missing
    // file.
    zrSysLibFileNameOverride(nullptr);
}

} // namespace
