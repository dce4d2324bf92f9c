// rwlock_concurrency_test.cpp - zrRWLock under load: writers change plain
// data that readers check; any overlap of a writer with anybody else shows
// as a broken invariant (and as a data race under ThreadSanitizer).
#include "object/rwlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kWriters = 4;
constexpr int kReaders = 4;
constexpr int kRounds = 20000;

TEST(RWLockStress, WritersExcludeEverybodyReadersShare) {
    zrRWLock lock;
    long first = 0, second = 0; // equal whenever nobody writes
    std::atomic<int> inside{0}; // writers count -1000, readers +1
    std::atomic<int> faults{0};
    std::atomic<int> mostReaders{0};
    std::atomic<bool> go{false};

    auto writer = [&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            lock.acquireExclusive();
            if (inside.fetch_sub(1000) != 0)
                ++faults;
            ++first;
            ++second;
            inside.fetch_add(1000);
            lock.release();
        }
    };
    auto reader = [&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            lock.acquireShared();
            int now = inside.fetch_add(1) + 1;
            if (now < 1 || first != second)
                ++faults;
            int most = mostReaders.load();
            while (now > most && !mostReaders.compare_exchange_weak(most, now)) {
            }
            inside.fetch_sub(1);
            lock.release();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back(writer);
    for (int i = 0; i < kReaders; ++i)
        threads.emplace_back(reader);
    go = true;
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(faults, 0);
    EXPECT_EQ(first, long(kWriters) * kRounds);
    EXPECT_EQ(second, first);
    EXPECT_GE(mostReaders, 1);
}

} // namespace
