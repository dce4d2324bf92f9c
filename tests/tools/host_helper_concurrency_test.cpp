// host_helper_concurrency_test.cpp - one zr::PropFile shared by many
// threads: their calls run at once, and each thread's error() tells of its
// own last call only.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tools/tool_fixture.h"
#include "zrpropfile.hpp"

namespace {

TEST(HostHelperThreads, ThreadsShareOneObjectAndEachSeesItsOwnError) {
    zr::Module module(builtFile(zr::kModuleFile));
    zr::PropFile file(module);
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_TRUE(file.set("shared/bad", "wide"));
    constexpr int kThreads = 8, kRounds = 200;
    std::vector<std::string> faults(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string own = "t" + std::to_string(t);
            auto fault = [&](const std::string &what) {
                if (faults[t].empty())
                    faults[t] = what;
            };
            for (int round = 0; round < kRounds; ++round) {
                std::string key = own + "/k" + std::to_string(round % 10);
                if (!file.set(key, round) || file.get<int>(key) != round)
                    fault("set or get of " + key + ": " + file.error().text);
                // A failure of this thread, with its own path in the message,
                // while the other threads' calls succeed or fail with theirs.
                if (file.get(own + "/missing"))
                    fault("found a missing value");
                if (file.error().text != "[zrpropfile] (prop '" + own + "/missing' -> not found)")
                    fault("another thread's error: " + file.error().text);
                if (file.get<int>("shared/bad") || file.error().code != zr::kStatusBadText)
                    fault("the wrong text was not reported");
                if (file.walk(own).empty() || file.error().code != 0)
                    fault("the walk failed or left an error: " + file.error().text);
                if (!file.children() || !file.exists(key) || file.error().code != 0)
                    fault("a success left an error: " + file.error().text);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(faults[t], "") << "thread " << t;
    EXPECT_EQ(file.enumerate()->size(), static_cast<size_t>(kThreads) + 1);
}

// The system hands the id of a thread that has ended to later threads; an
// error left by the first is not the error of the next.
TEST(HostHelperThreads, ANewThreadSeesNoErrorOfAnEndedOne) {
    zr::Module module(builtFile(zr::kModuleFile));
    zr::PropFile file(module);
    ASSERT_TRUE(file) << file.error().text;
    std::vector<std::string> inherited;
    for (int round = 0; round < 50; ++round) {
        std::thread([&] { EXPECT_FALSE(file.get("missing")); }).join();
        std::thread([&] {
            if (file.error().code != 0)
                inherited.push_back(file.error().text);
        }).join();
    }
    EXPECT_TRUE(inherited.empty()) << inherited.size() << " threads saw " << inherited.front();
}

} // namespace
