// rwlock_test.cpp - the Windows lock's try calls: readers passing the gate
// to register never make a try for a shared hold fail; a writer at the
// gate always does.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/rwlock.h"

TEST(WinRWLock, TryingToShareFailsForWritersOnlyNotForReadersPassingTheGate) {
    zrOsRWLock lock;
    zrOsRWLockInit(&lock);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                zrOsRWLockShared(&lock);
                zrOsRWLockRelease(&lock);
            }
        });
    int refused = 0;
    for (int i = 0; i < 20000; ++i) {
        if (zrOsRWLockTryShared(&lock))
            zrOsRWLockRelease(&lock);
        else
            ++refused;
    }
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(refused, 0);

    zrOsRWLockExclusive(&lock);
    std::thread other([&] { EXPECT_FALSE(zrOsRWLockTryShared(&lock)); });
    other.join();
    zrOsRWLockRelease(&lock);
    EXPECT_TRUE(zrOsRWLockTryShared(&lock));
    zrOsRWLockRelease(&lock);
    zrOsRWLockDestroy(&lock);
}
