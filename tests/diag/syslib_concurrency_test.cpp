// syslib_concurrency_test.cpp - first reports on many threads at once: the
// unguarded binding may bind more than once, and every message still
// reaches the stand-in system library as its own thread's last message.
#include "diag/syslib.h"
#include "support/syslib_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "diag/report.h"

namespace {

constexpr int kThreads = 8;
constexpr int kReports = 200;

TEST(SysLibStress, FirstReportsOnManyThreadsAllArrive) {
    const char *dir = std::getenv("ZR_BUILD_DIR");
    std::string path = std::string(dir ? dir : ".") + "/libzrsys7.so";
    zrSysLibOverride(nullptr);
    zrSysLibFileNameOverride(path.c_str());

    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) {
        threads.emplace_back([&, id] {
            while (!go)
                std::this_thread::yield();
            std::u16string name = u"t" + std::u16string(1, char16_t(u'0' + id));
            std::string expected = "2 [zrpropfile] (prop 't" + std::to_string(id) +
                                   "' -> not found)";
            for (int i = 0; i < kReports; ++i) {
                if (reportError(ZR_STATUS_NOT_FOUND, u"(prop '%ls' -> not found)",
                                name.c_str()) != ZR_STATUS_NOT_FOUND ||
                    lastBoundMessage() != expected)
                    ++wrong;
            }
        });
    }
    go = true;
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(systemLibraryBound());
    zrSysLibOverride(nullptr);
    zrSysLibFileNameOverride(nullptr);
}

} // namespace
