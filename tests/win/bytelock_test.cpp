// bytelock_test.cpp - load and save through the entry against a byte lock
// held on another descriptor, and saves that meet a reader holding the
// file open.  Windows locks belong to a handle, so a second descriptor in
// this process excludes the transfers just as another process does.
#include <gtest/gtest.h>

#include <io.h>
#include <sys/locking.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/file.h"
#include "propfile/file_fixture.h"
#include "support/syslib_capture.h"

namespace {

constexpr long kAttempts = 10;
const std::string twoItems = propertyFile(itemLine("a", "1") + itemLine("b", "two"));

// Another holder of the first byte's lock: its own descriptor on the file.
class Holder {
public:
    explicit Holder(const std::string &path) : fd_(_open(path.c_str(), _O_RDWR | _O_BINARY)) {
        locked_ = fd_ >= 0 && _locking(fd_, _LK_NBLCK, 1) == 0;
    }
    ~Holder() { letGo(); }
    bool locked() const { return locked_; }
    void letGo() {
        if (locked_) {
            _lseek(fd_, 0, SEEK_SET);
            _locking(fd_, _LK_UNLCK, 1);
        }
        if (fd_ >= 0)
            _close(fd_);
        locked_ = false;
        fd_ = -1;
    }

private:
    int fd_;
    bool locked_ = false;
};

void awaitLockWaits(long waits) {
    while (zrOsLockWaits() < waits)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class ByteLock : public ::testing::Test {
protected:
    void SetUp() override {
        zrOsSetLockRetryInterval(20);
        writeBytes(name, twoItems);
    }
    void TearDown() override { zrOsSetLockRetryInterval(1000); }

    SysLibCapture capture;
    TempDir dir;
    std::string name = dir.file("p.xml");
    FileObject obj;
};

} // namespace

TEST_F(ByteLock, LoadWaitsForAnotherHolderThenReads) {
    Holder holder(name);
    ASSERT_TRUE(holder.locked());
    long before = zrOsLockWaits();
    std::thread release([&] {
        awaitLockWaits(before + 1);
        holder.letGo();
    });
    EXPECT_EQ(obj.load(name), 1);
    release.join();
    EXPECT_LT(zrOsLockWaits() - before, kAttempts);
    EXPECT_EQ(obj.list(), "a\nb");
}

TEST_F(ByteLock, SaveWaitsForAnotherHolderThenReplacesTheFile) {
    Holder holder(name);
    ASSERT_TRUE(holder.locked());
    ASSERT_EQ(obj.set("c", "3"), 1);
    long before = zrOsLockWaits();
    std::atomic<int32_t> saved{-1};
    std::thread saver([&] { saved = obj.save(name); });
    awaitLockWaits(before + 1);
    EXPECT_EQ(readBytes(name), twoItems); // nothing written while it waits
    holder.letGo();
    saver.join();
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(readBytes(name), propertyFile(itemLine("c", "3")));
    EXPECT_EQ(dir.names(), std::set<std::string>{"p.xml"});
}

// A transfer that cannot have the lock goes on after ten attempts.  Windows
// bars reading and writing a locked byte, so it may then fail; either way
// the tree and the file are whole.
TEST_F(ByteLock, ALockNeverGivenEndsTheWaitAfterTenAttempts) {
    zrOsSetLockRetryInterval(1);
    Holder holder(name);
    ASSERT_TRUE(holder.locked());
    long before = zrOsLockWaits();
    if (obj.load(name))
        EXPECT_EQ(obj.list(), "a\nb");
    else
        EXPECT_EQ(capture.last().code, static_cast<uint32_t>(ZRPF_ERR_LOAD));
    EXPECT_EQ(zrOsLockWaits() - before, kAttempts - 1);
    ASSERT_EQ(obj.set("c", "3"), 1);
    long loadWaits = zrOsLockWaits() - before;
    bool saved = obj.save(name);
    // (and as many again when the holder's open file makes the save write
    // in place)
    EXPECT_GE(zrOsLockWaits() - before - loadWaits, kAttempts - 1);
    holder.letGo();
    if (saved)
        EXPECT_NE(readBytes(name).find(itemLine("c", "3")), std::string::npos);
    else
        EXPECT_EQ(readBytes(name), twoItems);
    EXPECT_EQ(dir.names(), std::set<std::string>{"p.xml"});
}

// A file open in the C runtime (which shares no delete access) cannot be
// replaced; the save then writes the committed content into it.
TEST_F(ByteLock, SaveIntoAFileThatAReaderKeepsOpen) {
    FILE *reader = nullptr;
    ASSERT_EQ(_wfopen_s(&reader, std::wstring(name.begin(), name.end()).c_str(), L"rb"), 0);
    ASSERT_EQ(obj.set("c", "3"), 1);
    EXPECT_EQ(obj.save(name), 1);
    std::fclose(reader);
    EXPECT_EQ(readBytes(name), propertyFile(itemLine("c", "3")));
    EXPECT_EQ(dir.names(), std::set<std::string>{"p.xml"});
    EXPECT_EQ(capture.count(), 0u);
}

// Saves of two objects against loads of a third: every save succeeds, and a
// load either finds one whole file or fails; it never takes in a part.
TEST_F(ByteLock, LoadsDuringSavesFindAWholeFileOrFail) {
    zrOsSetLockRetryInterval(1);
    FileObject small, big;
    ASSERT_EQ(small.set("only", "1"), 1);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(big.set("k" + std::to_string(i), "value " + std::to_string(i)), 1);
    ASSERT_EQ(small.save(name), 1);
    std::atomic<bool> done{false};
    std::atomic<int> failedSaves{0}, partLoads{0};
    std::thread saver([&] {
        for (int i = 0; i < 40; ++i)
            if (!(i % 2 ? small : big).save(name))
                ++failedSaves;
        done = true;
    });
    std::thread loader([&] {
        FileObject into;
        while (!done) {
            int32_t count = into.load(name) ? into.file()->tree.root.count : -1;
            if (count != -1 && count != 1 && count != 300)
                ++partLoads;
        }
    });
    saver.join();
    loader.join();
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(partLoads, 0);
    EXPECT_EQ(dir.names(), std::set<std::string>{"p.xml"});
}
