// rwlock_concurrency_test.cpp - the platform lock with more reader threads
// than it has reader counters, so that threads share counters, beside
// writers taking it by waiting and by trying: a writer never overlaps
// anybody, readers overlap each other, and every hold ends; and threads
// coming and going beside one that stays, which share no counter.
#include "platform/rwlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kReaders = zrOsRWLock::kSlots + 8;
constexpr int kWriters = 3;
constexpr int kRounds = 3000;

TEST(OsRWLock, SharedCountersKeepWritersExclusive) {
    zrOsRWLock lock;
    zrOsRWLockInit(&lock);
    long first = 0, second = 0; // equal whenever no writer is inside
    std::atomic<int> inside{0}; // writers count -1000, readers +1
    std::atomic<int> faults{0}, writes{0};
    std::atomic<int> together{0}; // readers that came in before the rounds
    std::atomic<bool> go{false};

    auto write = [&] {
        if (inside.fetch_sub(1000) != 0)
            ++faults;
        ++first;
        ++second;
        ++writes;
        inside.fetch_add(1000);
        zrOsRWLockRelease(&lock);
    };
    auto writer = [&](bool trying) {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            if (!trying)
                zrOsRWLockExclusive(&lock);
            else if (!zrOsRWLockTryExclusive(&lock))
                continue;
            write();
        }
    };
    auto reader = [&](int id) {
        // Every reader inside at once, on shared counters, before any writer
        // comes: sharing is shown, not left to chance (a refusal is a fault).
        bool held = zrOsRWLockTryShared(&lock);
        if (!held)
            ++faults;
        ++together;
        while (together < kReaders)
            std::this_thread::yield();
        if (held)
            zrOsRWLockRelease(&lock);
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            if ((i + id) % 4 == 0) {
                if (!zrOsRWLockTryShared(&lock))
                    continue;
            } else {
                zrOsRWLockShared(&lock);
            }
            if (inside.fetch_add(1) + 1 < 1 || first != second)
                ++faults;
            inside.fetch_sub(1);
            zrOsRWLockRelease(&lock);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back(writer, i == 0);
    for (int i = 0; i < kReaders; ++i)
        threads.emplace_back(reader, i);
    while (together < kReaders)
        std::this_thread::yield();
    go = true;
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(faults, 0);
    EXPECT_EQ(first, writes.load());
    EXPECT_GE(writes, (kWriters - 1) * kRounds);
    // Every hold has ended: the lock is free for a writer.
    EXPECT_TRUE(zrOsRWLockTryExclusive(&lock));
    zrOsRWLockRelease(&lock);
    zrOsRWLockDestroy(&lock);
}

// A thread that keeps its hold while as many threads as there are counters
// come and go, one hold each: none of them counts on its counter.
TEST(OsRWLock, ThreadsAliveAtOnceNeverShareACounter) {
    zrOsRWLock lock;
    zrOsRWLockInit(&lock);
    zrOsRWLockShared(&lock);
    int shared = 0;
    for (int i = 0; i < zrOsRWLock::kSlots; ++i) {
        std::thread([&] {
            zrOsRWLockShared(&lock);
            for (const zrOsRWLock::Slot &slot : lock.slots)
                shared += slot.readers.load() > 1;
            zrOsRWLockRelease(&lock);
        }).join();
    }
    zrOsRWLockRelease(&lock);
    EXPECT_EQ(shared, 0);
    zrOsRWLockDestroy(&lock);
}

} // namespace
