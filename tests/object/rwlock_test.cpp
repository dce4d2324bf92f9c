// rwlock_test.cpp - zrRWLock: shared and exclusive holds, no recursion, no
// upgrade, and writer preference, observed through the lock's operations.
#include "object/rwlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(RWLock, ReadersShareAndKeepWritersOut) {
    zrRWLock lock;
    lock.acquireShared();
    ASSERT_TRUE(lock.tryAcquireShared()); // a second reader joins
    EXPECT_FALSE(lock.tryAcquireExclusive());
    lock.release();
    EXPECT_FALSE(lock.tryAcquireExclusive()); // one reader still inside
    lock.release();
    ASSERT_TRUE(lock.tryAcquireExclusive());
    lock.release();
}

TEST(RWLock, WriterHoldsAloneAndReleaseFreesIt) {
    zrRWLock lock;
    lock.acquireExclusive();
    EXPECT_FALSE(lock.tryAcquireShared());
    EXPECT_FALSE(lock.tryAcquireExclusive()); // not recursive
    std::thread other([&] {
        EXPECT_FALSE(lock.tryAcquireShared());
        EXPECT_FALSE(lock.tryAcquireExclusive());
    });
    other.join();
    lock.release();
    ASSERT_TRUE(lock.tryAcquireShared());
    lock.release();
}

TEST(RWLock, SharedHoldIsNotUpgradable) {
    zrRWLock lock;
    lock.acquireShared();
    EXPECT_FALSE(lock.tryAcquireExclusive());
    lock.release();
}

TEST(RWLock, ReleaseLetsTheWaitingWriterIn) {
    zrRWLock lock;
    lock.acquireExclusive();
    std::atomic<bool> in{false};
    std::thread writer([&] {
        lock.acquireExclusive();
        in = true;
        lock.release();
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(in);
    lock.release();
    writer.join();
    EXPECT_TRUE(in);
}

// True once a writer waits: new readers are then kept out.  Gives up after
// two seconds (a lock without writer preference never gets there).
bool waitUntilReadersAreKeptOut(zrRWLock &lock) {
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!lock.tryAcquireShared())
            return true;
        lock.release();
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// A reader holds the lock, a writer comes and waits, then a second reader
// comes: it must wait for the writer although the first reader is still
// inside, and it gets in only after the writer has left.
TEST(RWLock, WaitingWriterGoesBeforeLaterReaders) {
    zrRWLock lock;
    std::mutex orderMutex;
    std::vector<char> order;
    auto note = [&](char who) {
        std::lock_guard<std::mutex> hold(orderMutex);
        order.push_back(who);
    };

    lock.acquireShared();
    std::thread writer([&] {
        lock.acquireExclusive();
        note('W');
        std::this_thread::sleep_for(10ms);
        lock.release();
    });
    ASSERT_TRUE(waitUntilReadersAreKeptOut(lock)) << "no writer preference";
    std::thread reader([&] {
        lock.acquireShared();
        note('R');
        lock.release();
    });
    std::this_thread::sleep_for(20ms);
    {
        std::lock_guard<std::mutex> hold(orderMutex);
        EXPECT_TRUE(order.empty()) << "the later reader passed the waiting writer";
    }
    lock.release();
    writer.join();
    reader.join();
    EXPECT_EQ(order, (std::vector<char>{'W', 'R'}));
}

} // namespace
