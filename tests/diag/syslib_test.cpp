// syslib_test.cpp - binding the system library: refusals, retry, announcement.
#include "diag/syslib.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

#include "diag/report.h"

namespace {

// Exercises the path from a report to a library loaded from disk. A test names a file with use(),
// and the first call or an explicit bindSystemLibrary then loads it, checks it and announces the
// module to it. The variant libraries count what reaches them, and the tests read those counters
// out of the loaded copy. The binding and the file name are process-wide, so each test begins
// unbound and resets both at the end.
std::string buildDir() {
    const char *dir = std::getenv("ZR_BUILD_DIR");
    return dir ? dir : ".";
}

std::string variantPath(const char *variant) {
    return buildDir() + "/e2e-syslib/" + variant + "/libzrsys7.so";
}

// Each test starts unbound and points the binding at one library file.
class SysLibBinding : public ::testing::Test {
protected:
    void use(const std::string &path) {
        path_ = path;
        // path_ keeps the characters alive until the next use() or the end of the test, so the
        // pointer stays good even if it is not copied.
        zrSysLibFileNameOverride(path_.c_str());
    }
    void SetUp() override { zrSysLibOverride(nullptr); }
    void TearDown() override {
        zrSysLibOverride(nullptr);
        zrSysLibFileNameOverride(nullptr);
    }
    // A counter of a loaded variant; the test fails when it is not loaded.
    template <typename T>
    T variantCounter(const char *name) {
        // RTLD_NOLOAD gives a handle only if the library is already in the process. A plain dlopen
        // would load a fresh copy with untouched counters and hide a failed binding.
        void *library = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(library, nullptr) << path_ << " is not loaded";
        if (!library)
            return T();
        // Read before dlclose, since the address is only good while the library is loaded.
        T value = *static_cast<T *>(dlsym(library, name));
        dlclose(library);
        return value;
    }
    bool loaded() {
        void *library = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        // A successful dlopen adds a reference even with RTLD_NOLOAD. Keeping it would hold the
        // library in memory and falsify later checks.
        if (library)
            dlclose(library);
        return library != nullptr;
    }
    std::string path_;
};

TEST_F(SysLibBinding, MissingLibraryFailsAndIsRetriedNextCall) {
    use("/nonexistent/libzrsys7.so");
    errno = 0;
    EXPECT_EQ(callSystemLibrary(nullptr, ZRSYS_ANNOUNCE, nullptr), 0);
    EXPECT_EQ(errno, 22);
    EXPECT_FALSE(systemLibraryBound());

    use(variantPath("v7"));
    // The failure above is not remembered: this report binds the new file by itself and also
    // delivers its message, as the log count of 1 shows.
    EXPECT_EQ(reportError(ZR_STATUS_NO_VALUE, u"(prop '%ls' -> no value)", u"x"), 61);
    EXPECT_TRUE(systemLibraryBound());
    EXPECT_EQ(variantCounter<int>("zrvariant_logs"), 1);
    EXPECT_EQ(variantCounter<uint32_t>("zrvariant_lastcode"), 61u);
}

TEST_F(SysLibBinding, AnnouncesOncePerBind) {
    use(variantPath("norecord"));
    ASSERT_TRUE(bindSystemLibrary());
    EXPECT_EQ(variantCounter<int>("zrvariant_announcements"), 1);
    EXPECT_EQ(variantCounter<uint32_t>("zrvariant_announced"), 0x07020A01u);
    // Bound: further calls go straight through, without a new announcement.
    EXPECT_EQ(reportModuleError(22, u"[zrmodule]"), 1);
    EXPECT_EQ(reportModuleError(22, u"[zrmodule]"), 1);
    EXPECT_EQ(variantCounter<int>("zrvariant_announcements"), 1);
    // Both messages arrived over the one binding, while the announcement count stayed at 1.
    EXPECT_EQ(variantCounter<int>("zrvariant_logs"), 2);
}

TEST_F(SysLibBinding, RefusesOldVersionAndReleasesIt) {
    use(variantPath("old"));
    EXPECT_FALSE(bindSystemLibrary());
    EXPECT_FALSE(systemLibraryBound());
    // A refused library must be closed again, or each retry would leave another reference behind.
    EXPECT_FALSE(loaded());
    errno = 0;
    // The report tries to bind again, is refused again, and returns the code negated with errno
    // set.
    EXPECT_EQ(reportError(22, nullptr), -22);
    EXPECT_EQ(errno, 22);
}

TEST_F(SysLibBinding, RefusesLibraryWithoutEntry) {
    use(variantPath("nocall"));
    EXPECT_FALSE(bindSystemLibrary());
    EXPECT_FALSE(systemLibraryBound());
    EXPECT_FALSE(loaded());
}

TEST_F(SysLibBinding, AcceptsVersionSevenExactly) {
    use(variantPath("v7"));
    EXPECT_TRUE(bindSystemLibrary());
    EXPECT_TRUE(systemLibraryBound());
}

TEST_F(SysLibBinding, StandInKeepsTheThreadsLastMessage) {
    use(buildDir() + "/libzrsys7.so");
    EXPECT_EQ(reportError(ZRPF_ERR_FUNCTION, u"(function=%08x?)", 0x11001005u), 4113);
    char text[64];
    // The fields are the code, the size of the buffer and the buffer. The code starts at 0 and is
    // filled in by the call.
    zrSysLastMessage last = {0, sizeof text, text};
    ASSERT_EQ(callSystemLibrary(nullptr, ZRSYS_LASTMESSAGE, &last), 1);
    EXPECT_EQ(last.code, 4113u);
    EXPECT_STREQ(text, "[zrpropfile] (function=11001005?)");

    // Eight bytes hold seven characters and the terminator. Cutting the text still counts as
    // success, with result 1.
    char small[8];
    zrSysLastMessage truncated = {0, sizeof small, small};
    ASSERT_EQ(callSystemLibrary(nullptr, ZRSYS_LASTMESSAGE, &truncated), 1);
    EXPECT_STREQ(small, "[zrprop");
    // A request the library does not know gives 0.
    EXPECT_EQ(callSystemLibrary(nullptr, 0x10019999u, nullptr), 0);
}

// A short buffer gets whole UTF-8 characters only.
TEST_F(SysLibBinding, StandInCutsTheLastMessageBetweenCharacters) {
    use(buildDir() + "/libzrsys7.so");
    reportError(ZR_STATUS_NOT_FOUND, u"(prop '%ls'?)", u"\u00E9\u20AC");
    const std::string whole = "[zrpropfile] (prop '\xC3\xA9\xE2\x82\xAC'?)";
    // The length of the text before the first multi-byte character, 20 bytes. E acute follows with
    // two bytes and the euro sign with three.
    const size_t cut = std::string("[zrpropfile] (prop '").size();
    // Room counts bytes without the terminator. One byte past the cut holds half of e acute, so
    // nothing is added; four hold it and two thirds of the euro sign, so two are kept; five hold
    // both characters.
    const struct {
        size_t room;
        size_t kept;
    } cases[] = {{cut, cut}, {cut + 1, cut}, {cut + 2, cut + 2}, {cut + 4, cut + 2},
                 {cut + 5, cut + 5}, {whole.size() + 1, whole.size()}};
    for (const auto &c : cases) {
        char text[64];
        // One more than the room, because the size given to the library includes the terminator.
        zrSysLastMessage last = {0, static_cast<int32_t>(c.room + 1), text};
        ASSERT_EQ(callSystemLibrary(nullptr, ZRSYS_LASTMESSAGE, &last), 1);
        EXPECT_EQ(last.code, 2u);
        EXPECT_EQ(std::string(text), whole.substr(0, c.kept)) << "room " << c.room;
    }
}

} // namespace
