// binding_test.cpp - the binding to the system library through LoadLibraryA
// and GetProcAddress, with the variants that tests/e2e builds: which are
// taken, which are refused and released, a missing one retried; and the
// stand-in's per-thread last message across the DLL boundary.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "diag/report.h"
#include "diag/syslib.h"
#include "support/syslib_capture.h"

namespace {

std::string buildDir() {
    const char *dir = std::getenv("ZR_BUILD_DIR");
    return dir ? dir : ".";
}

std::string variantPath(const std::string &variant) {
    return buildDir() + "/e2e-syslib/" + variant + "/zrsys7.dll";
}

// The variant as loaded in this process, or null.
HMODULE loadedVariant(const std::string &path) {
    std::string name = path;
    for (char &c : name)
        if (c == '/')
            c = '\\';
    return GetModuleHandleA(name.c_str());
}

class WinBinding : public ::testing::Test {
protected:
    void SetUp() override { zrSysLibOverride(nullptr); }
    void TearDown() override {
        zrSysLibOverride(nullptr);
        zrSysLibFileNameOverride(nullptr);
    }
};

} // namespace

// Refused variants are released at once: none stays loaded, none is
// announced to.  Accepted ones are bound and announced to once.
TEST_F(WinBinding, TakesVersionSevenAndNoRecordAndReleasesTheRest) {
    struct Case {
        const char *variant;
        bool taken;
    } cases[] = {{"old", false}, {"nocall", false}, {"v7", true}, {"norecord", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variant);
        std::string path = variantPath(c.variant);
        zrSysLibOverride(nullptr);
        zrSysLibFileNameOverride(path.c_str());
        EXPECT_EQ(bindSystemLibrary(), c.taken);
        EXPECT_EQ(systemLibraryBound(), c.taken);
        HMODULE variant = loadedVariant(path);
        ASSERT_EQ(variant != nullptr, c.taken);
        if (c.taken) {
            auto announcements = GetProcAddress(variant, "zrvariant_announcements");
            EXPECT_EQ(*reinterpret_cast<int *>(announcements), 1);
        }
    }
}

TEST_F(WinBinding, MissingLibraryFailsAndIsRetriedNextCall) {
    zrSysLibFileNameOverride("no-such-folder/zrsys7.dll");
    errno = 0;
    EXPECT_EQ(callSystemLibrary(nullptr, ZRSYS_ANNOUNCE, nullptr), 0);
    EXPECT_EQ(errno, 22);
    std::string path = variantPath("v7");
    zrSysLibFileNameOverride(path.c_str());
    uint32_t version = 0;
    EXPECT_EQ(callSystemLibrary(nullptr, ZRSYS_ANNOUNCE, &version), 1);
    EXPECT_TRUE(systemLibraryBound());
}

// The stand-in DLL keeps one last message per thread while first reports
// race to bind it.
TEST_F(WinBinding, StandInKeepsEachThreadsLastMessage) {
    std::string path = buildDir() + "/zrsys7.dll";
    zrSysLibFileNameOverride(path.c_str());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (char id = '0'; id < '8'; ++id) {
        threads.emplace_back([&wrong, id] {
            std::u16string name = u"t" + std::u16string(1, char16_t(id));
            std::string expected = std::string("2 [zrpropfile] (prop 't") + id + "'?)";
            for (int i = 0; i < 50; ++i)
                if (reportError(ZR_STATUS_NOT_FOUND, u"(prop '%ls'?)", name.c_str()) !=
                        ZR_STATUS_NOT_FOUND ||
                    lastBoundMessage() != expected)
                    ++wrong;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(systemLibraryBound());
}
