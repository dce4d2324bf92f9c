// filewatch_test.cpp - zr::FileWatch: which changes in the folder concern
// the watched file, the folder's own removal, interrupting a wait, and the
// poll that stands in for events.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tools/tool_fixture.h"
#include "zrpropfile_watch.hpp"

namespace {

using namespace std::chrono_literals;
using zr::FileEvent;
using zr::FileWatch;

// Long enough for any event to arrive; a wait for one that never comes
// costs a short timeout only.
constexpr auto kArrives = 10s;
// Also the quiet time that ends a burst of events: a loop that drains the watch stops after 200 ms
// without one. Each wait that expects nothing takes this long in full.
constexpr auto kNothing = 200ms;

// The file is only named here, not created. A watch needs the folder to exist, not the file, and
// several tests start one before there is any file.
class FileWatchTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string file = dir.file("settings.xml");
};

TEST_F(FileWatchTest, WritesReplacementsAndRemovalsOfTheFileAreChanges) {
    writeBytes(file, "one");
    FileWatch watch(file);
    ASSERT_TRUE(watch.ok()) << watch.message();
    EXPECT_EQ(watch.pollInterval(), 0ms) << "a local folder needs no poll";

    // The rows run in order and each starts from the state the last one left: "created" needs the
    // file that "removed" took away. The second path lies in the same folder, so the rename stays
    // within one file system.
    struct Case {
        const char *what;
        void (*change)(const std::string &file, const std::string &other);
    } cases[] = {
        {"rewritten", [](const std::string &f, const std::string &) { writeBytes(f, "two"); }},
        {"replaced by a rename",
         [](const std::string &f, const std::string &other) {
             writeBytes(other, "three");
             std::filesystem::rename(other, f);
         }},
        {"removed", [](const std::string &f, const std::string &) { std::filesystem::remove(f); }},
        {"created", [](const std::string &f, const std::string &) { writeBytes(f, "four"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change(file, dir.file(".settings.xml.new"));
        EXPECT_EQ(watch.wait(kArrives), FileEvent::Changed);
        // One change can bring several events. Any left over would answer the next row's wait
        // before its own change had been seen.
        while (watch.wait(kNothing) != FileEvent::None) {
        } // the rest of the burst
    }
}

TEST_F(FileWatchTest, OtherFilesOfTheFolderAreNotChanges) {
    FileWatch watch(file);
    ASSERT_TRUE(watch.ok()) << watch.message();
    writeBytes(dir.file("other.xml"), "x");
    // This name begins with the watched one, so a comparison of the beginning only would wrongly
    // report it.
    writeBytes(dir.file("settings.xml.bak"), "x");
    std::filesystem::remove(dir.file("other.xml"));
    EXPECT_EQ(watch.wait(kNothing), FileEvent::None);
}

TEST_F(FileWatchTest, TheFolderGoingAwayEndsTheWatch) {
    if (underWine())
        GTEST_SKIP() << "Wine removes a watched folder only when the watch closes it, and tells "
                        "nobody it is pending";
    std::string folder = dir.file("sub");
    std::filesystem::create_directory(folder);
    FileWatch watch(folder + "/settings.xml");
    ASSERT_TRUE(watch.ok()) << watch.message();
    // This call removes a folder only when it is empty, which holds because settings.xml was never
    // created in it.
    std::filesystem::remove(folder);
    EXPECT_EQ(watch.wait(kArrives), FileEvent::FolderGone);
    EXPECT_EQ(watch.wait(kArrives), FileEvent::FolderGone) << "and stays gone";
}

TEST_F(FileWatchTest, AMissingFolderCannotBeWatchedAndSaysWhy) {
    FileWatch watch(dir.file("no/such/settings.xml"));
    EXPECT_FALSE(watch.ok());
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and leaves the system's reason open.
    EXPECT_EQ(watch.message().rfind("cannot watch '" + dir.file("no/such/settings.xml") + "': ", 0),
              0u)
        << watch.message();
    // A watch that never started answers like one whose folder has gone, so a loop that ends on
    // FolderGone ends here too.
    EXPECT_EQ(watch.wait(kNothing), FileEvent::FolderGone);
}

TEST_F(FileWatchTest, AnInterruptEndsAWaitFromAnotherThread) {
    FileWatch watch(file);
    ASSERT_TRUE(watch.ok()) << watch.message();
    auto start = std::chrono::steady_clock::now();
    std::thread other([&] {
        // Gives the main thread time to enter its wait, so that the interrupt normally meets a
        // wait in progress.
        std::this_thread::sleep_for(50ms);
        watch.interrupt();
    });
    // An interrupted wait and one that ran out both give None. Only the time tells them apart: 120
    // s if the interrupt was missed, against the limit of 60 s below.
    EXPECT_EQ(watch.wait(120s), FileEvent::None);
    other.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "the wait did not end early";
}

// The poll compares what a change of content or identity changes.
TEST_F(FileWatchTest, ThePollsSignatureChangesWithTheFile) {
    using zr::detail::fileSignature;
    writeBytes(file, "one");
    auto first = fileSignature(file);
    EXPECT_TRUE(first.exists);
    EXPECT_EQ(fileSignature(file), first) << "no change, same signature";
    // The size goes from 3 to 6 bytes, so the signature must differ even if both writes fall
    // within one tick of the file's time stamp.
    writeBytes(file, "longer");
    auto rewritten = fileSignature(file);
    EXPECT_NE(rewritten, first);
    writeBytes(dir.file("new"), "longer");
    std::filesystem::rename(dir.file("new"), file);
    EXPECT_NE(fileSignature(file), rewritten) << "replaced by another file of the same size";
    std::filesystem::remove(file);
    EXPECT_FALSE(fileSignature(file).exists);
}

TEST_F(FileWatchTest, APolledWatchReportsChangesAsAnEventsOnlyOne) {
    writeBytes(file, "one");
    // The second argument asks for polling even though the folder could be watched by events. The
    // quiet wait below spans about ten polls of 20 ms.
    FileWatch watch(file, 20ms);
    ASSERT_TRUE(watch.ok()) << watch.message();
    EXPECT_EQ(watch.pollInterval(), 20ms);
    EXPECT_EQ(watch.wait(kNothing), FileEvent::None) << "no change, no report";
    writeBytes(file, "longer");
    EXPECT_EQ(watch.wait(kArrives), FileEvent::Changed);
}

} // namespace
