// loadsave_concurrency_test.cpp - saves, loads and plain reads of one file
// from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "propfile/file_fixture.h"

namespace {

constexpr int kSaves = 60;
constexpr int kBigItems = 300; // a file of several kilobytes

class LoadSaveConcurrency : public ::testing::Test {
protected:
    void SetUp() override { zrOsSetLockRetryInterval(1); }
    void TearDown() override { zrOsSetLockRetryInterval(1000); }

    TempDir dir;
    std::string name = dir.file("p.xml");
};

} // namespace

// While two objects save their different trees to one file in turn, a plain
// reader and a loader through the entry only ever find one whole file.
TEST_F(LoadSaveConcurrency, ReadersFindTheOldOrTheNewFileNeverAPart) {
    FileObject small, big;
    ASSERT_EQ(small.set("only", "1"), 1);
    std::string bigItems;
    for (int i = 0; i < kBigItems; ++i) {
        std::string key = "k" + std::to_string(i);
        ASSERT_EQ(big.set(key, "value of " + key), 1);
        bigItems += itemLine(key, "value of " + key);
    }
    const std::string smallFile = propertyFile(itemLine("only", "1"));
    const std::string bigFile = propertyFile(bigItems);
    ASSERT_EQ(small.save(name), 1);

    std::atomic<bool> done{false};
    std::atomic<int> failedSaves{0}, partReads{0}, failedLoads{0};
    std::thread saver([&] {
        for (int i = 0; i < kSaves; ++i)
            if (!(i % 2 ? small : big).save(name))
                ++failedSaves;
        done = true;
    });
    std::thread reader([&] {
        while (!done) {
            std::string bytes = readBytes(name);
            if (bytes != smallFile && bytes != bigFile)
                ++partReads;
        }
    });
    std::thread loader([&] {
        FileObject into;
        while (!done) {
            int32_t count = into.load(name) ? into.file()->tree.root.count : -1;
            if (count != 1 && count != kBigItems)
                ++failedLoads;
        }
    });
    saver.join();
    reader.join();
    loader.join();
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(partReads, 0);
    EXPECT_EQ(failedLoads, 0);
    EXPECT_EQ(dir.names(), std::set<std::string>{"p.xml"});
}

// Saves of one object share its lock and run at once; each writes the whole
// file and clears modified.
TEST_F(LoadSaveConcurrency, SavesOfOneObjectAllSucceed) {
    FileObject obj;
    ASSERT_EQ(obj.set("a", "1"), 1);
    std::atomic<int> failedSaves{0};
    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t)
        savers.emplace_back([&] {
            for (int i = 0; i < kSaves / 4; ++i)
                if (!obj.save(name))
                    ++failedSaves;
        });
    for (std::thread &saver : savers)
        saver.join();
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(readBytes(name), propertyFile(itemLine("a", "1")));
    EXPECT_EQ(obj.file()->modified, 0);
    EXPECT_EQ(dir.names(), std::set<std::string>{"p.xml"});
}
