// watcher_concurrency_test.cpp - zr::Watcher on the built module: a change
// made by another program reaches the callback, a burst arrives as few
// deliveries with the final content, and a file that goes away, a file the
// module refuses and a folder that goes away are reported while the host's
// settings stay as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tools/tool_fixture.h"
#include "zrpropfile_watch.hpp"

#ifndef _WIN32
#include <poll.h>
#endif

namespace {

using namespace std::chrono_literals;

// Every report the watcher delivered, for the test thread to wait on.
class Reports {
public:
    // The closure keeps a pointer to this object, so a Reports must outlive the watcher it is
    // given to. In these tests it is a fixture member and the watcher a local of the test body,
    // which is destroyed first.
    zr::Watcher::Callback callback() {
        return [this](const zr::WatchReport &report) {
            std::lock_guard<std::mutex> hold(lock_);
            reports_.push_back(report);
            arrived_.notify_all();
        };
    }
    // Waits (at most a generous bound) until `done` holds of the reports.
    template <typename Done> bool waitFor(Done done) {
        // wait_for tests the predicate before it sleeps, so a report that came before the call
        // counts too. The predicate runs with lock_ held: calling all() inside it would lock the
        // same non-recursive mutex twice.
        std::unique_lock<std::mutex> hold(lock_);
        return arrived_.wait_for(hold, 20s, [&] { return done(reports_); });
    }
    std::vector<zr::WatchReport> all() {
        std::lock_guard<std::mutex> hold(lock_);
        return reports_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<zr::WatchReport> reports_;
};

bool hasLine(const std::vector<zr::WatchReport> &reports, const std::string &line) {
    for (const auto &report : reports)
        for (const auto &each : zr::changeLines(report.changes))
            if (each == line)
                return true;
    return false;
}

// The data members are public because the case functions of one test reach them through a
// WatcherTest reference, which protected access does not allow from the derived class that TEST_F
// makes.
class WatcherTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so each body may rely on a loaded
    // module and on settings where a is "1".
    void SetUp() override {
        ASSERT_TRUE(module) << module.error().text;
        writeBytes(file, propertyFile({"<zrproperty>", "  <a value=\"1\"/>", "</zrproperty>"}));
        ASSERT_TRUE(settings->load(file)) << settings->error().text;
    }

public:
    // Writes the file as another program would: a new file renamed over it.
    void replaceWith(const std::string &bytes) {
        // The new bytes are written under another name in the same folder and then renamed, so the
        // watched name goes from the old content to the new without a half-written state that a
        // load could catch.
        writeBytes(dir.file("next"), bytes);
        std::filesystem::rename(dir.file("next"), file);
    }

    // Members are initialised in this order: file needs dir, and settings needs module.
    TempDir dir;
    std::string file = dir.file("settings.xml");
    zr::Module module{builtFile(zr::kModuleFile)};
    std::shared_ptr<zr::PropFile> settings = std::make_shared<zr::PropFile>(module);
    Reports reports;
};

#ifndef _WIN32
TEST_F(WatcherTest, SeesASetByZrpropInAnotherProcess) {
    zr::Watcher watcher(settings, file, reports.callback());
    ASSERT_TRUE(watcher.start()) << watcher.message();
    std::string command = "'" + builtFile("zrprop") + "' '" + file + "' set b/c 'new value'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(reports.waitFor([](const auto &all) { return hasLine(all, "set b/c new value"); }));
    EXPECT_EQ(watcher.settings()->get("b/c"), "new value") << "swapped in";
    EXPECT_EQ(settings->get("b/c"), std::nullopt) << "the first object is left as it was";
}
#endif

TEST_F(WatcherTest, ABurstOfChangesArrivesAsFewDeliveriesWithTheFinalValues) {
    zr::Watcher watcher(settings, file, reports.callback());
    ASSERT_TRUE(watcher.start()) << watcher.message();
    zr::PropFile writer(module);
    ASSERT_TRUE(writer.load(file));
    // Key k takes the values k, k+10 and so on up to 90+k, so n/k9 gets its 99 from the very last
    // save. Once that is visible, the other nine keys have their final values from the same file.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(writer.set("n/k" + std::to_string(i % 10), std::to_string(i)));
        ASSERT_TRUE(writer.save(file));
    }
    // The reports serve as the wake-up here: the predicate asks the watcher's current settings
    // each time one arrives, and once more at the time-out.
    EXPECT_TRUE(reports.waitFor([&](const auto &) {
        return watcher.settings()->get("n/k9") == std::optional<std::string>("99");
    }));
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(watcher.settings()->get("n/k" + std::to_string(k)), std::to_string(90 + k));
    EXPECT_LE(reports.all().size(), 20u) << "a delivery per save, not per burst";
}

TEST_F(WatcherTest, AFileThatCannotBeLoadedIsReportedAndTheSettingsStay) {
    zr::Watcher watcher(settings, file, reports.callback());
    ASSERT_TRUE(watcher.start()) << watcher.message();
    struct Case {
        const char *what;
        void (*change)(WatcherTest &test);
    } cases[] = {
        {"refused content", [](WatcherTest &t) { t.replaceWith("not a property file"); }},
        {"removed", [](WatcherTest &t) { std::filesystem::remove(t.file); }},
    };
    // seen holds the number of reports already judged, so each case waits for one beyond it: more
    // than 0, then more than whatever the first case left.
    size_t seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change(*this);
        ASSERT_TRUE(reports.waitFor([&](const auto &all) { return all.size() > seen; }));
        zr::WatchReport report = reports.all().back();
        seen = reports.all().size();
        EXPECT_FALSE(report.loaded);
        EXPECT_EQ(report.error.code, ZRPF_ERR_LOAD) << report.error.text;
        EXPECT_TRUE(report.changes.empty());
        EXPECT_EQ(watcher.settings()->get("a"), "1");
    }
}

TEST_F(WatcherTest, AFolderThatGoesAwayIsTheLastReport) {
    if (underWine())
        GTEST_SKIP() << "Wine removes a watched folder only when the watch closes it, and tells "
                        "nobody it is pending";
    // The watched file gets a folder of its own, so that folder can go while the one holding the
    // fixture's file stays.
    std::string folder = dir.file("sub");
    std::filesystem::create_directory(folder);
    std::string inner = folder + "/settings.xml";
    std::filesystem::copy_file(file, inner);
    zr::Watcher watcher(settings, inner, reports.callback());
    ASSERT_TRUE(watcher.start()) << watcher.message();
    std::filesystem::remove_all(folder);
    // Looks at the last report, since the loss of the file itself may be reported before the loss
    // of the folder.
    ASSERT_TRUE(reports.waitFor([](const auto &all) {
        return !all.empty() && all.back().folderGone;
    }));
    EXPECT_EQ(watcher.settings()->get("a"), "1");
}

TEST_F(WatcherTest, ReportModeComparesWithTheHostsTreeAndLeavesItAlone) {
    // below limits the comparison to b, and Report mode leaves the swap out: settings() must still
    // return the very pointer the test passed in.
    zr::Watcher::Options options;
    options.mode = zr::Watcher::Mode::Report;
    options.below = "b";
    zr::Watcher watcher(settings, file, reports.callback(), options);
    ASSERT_TRUE(watcher.start()) << watcher.message();
    replaceWith(propertyFile({"<zrproperty>", "  <a value=\"changed\"/>",
                              "  <b value=\"2\" parent=\"a\"/>", "</zrproperty>"}));
    ASSERT_TRUE(reports.waitFor([](const auto &all) { return !all.empty(); }));
    std::vector<zr::WatchReport> all = reports.all();
    EXPECT_TRUE(hasLine(all, "set b 2"));
    EXPECT_TRUE(hasLine(all, "link b a"));
    EXPECT_FALSE(hasLine(all, "set a changed")) << "outside the subtree";
    EXPECT_EQ(watcher.settings(), settings);
    EXPECT_EQ(settings->get("a"), "1");
}

#ifndef _WIN32
TEST_F(WatcherTest, AHostLoopWaitsOnTheDescriptorAndCallsProcess) {
    zr::Watcher watcher(settings, file, reports.callback());
    // start() is not called, so delivery waits for process(). The file is changed before poll()
    // runs, which works because the constructor has already set up the watch.
    ASSERT_TRUE(watcher.ok()) << watcher.message();
    replaceWith(propertyFile({"<zrproperty>", "  <a value=\"2\"/>", "</zrproperty>"}));
    pollfd ready = {watcher.descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 20000), 1);
    EXPECT_TRUE(watcher.process());
    std::vector<zr::WatchReport> all = reports.all();
    ASSERT_EQ(all.size(), 1u) << "delivered on this thread, within process()";
    EXPECT_EQ(zr::changeLines(all[0].changes), std::vector<std::string>{"set a 2"});
}
#endif

} // namespace
