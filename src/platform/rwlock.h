// rwlock.h - reader/writer lock primitive of the platform.
//
// Writer preference: once a writer waits, new readers wait behind it.  Not
// recursive.  None of the calls fails visibly.
#ifndef ZR_PLATFORM_RWLOCK_H
#define ZR_PLATFORM_RWLOCK_H

#ifdef _WIN32
#include <cstdint>

// An event, a semaphore and a critical section with a reader count (see
// win/rwlock.cpp); the critical section is kept as opaque storage of its
// size so that <windows.h> stays out of this header.
struct zrOsRWLock {
    void *noReaders;  // manual-reset event, signalled while no reader holds it
    void *writerGate; // semaphore of one; a writer holds it for its whole hold
    alignas(8) unsigned char guard[40]; // CRITICAL_SECTION over readers
    int32_t readers;  // 0 free, n readers, -1 one writer
    bool writerAtGate; // under guard: a writer holds the gate, waiting or holding
};
#else
#include <atomic>
#include <cstdint>

// Readers count themselves in one of several counters, each on a cache
// line of its own, so that readers on different cores share no written
// line; a writer claims the writer word, which keeps new readers out, and
// waits until every counter is zero (see posix/rwlock.cpp).  Waits spin
// briefly, then sleep on a futex.  A shared hold is released by the thread
// that took it (each thread keeps its counter), as every hold of the module
// is: taken and given back within one call.
//
// The lock is padded rather than aligned (its storage needs no more than
// the usual alignment): the counters sit 64 bytes apart, the first at least
// 60 bytes into the lock, so that a line holding a counter holds no byte
// outside the lock either, such as the head of the object it is part of,
// which every call reads.
struct zrOsRWLock {
    static constexpr int kSlots = 16;
    std::atomic<uint32_t> writer{0};   // 0 free, 1 claimed (readers draining), 2 held
    std::atomic<uint32_t> sleepers{0}; // threads asleep until the writer word changes
    char lead[52];                     // keeps the first counter off the line before
    struct Slot {
        std::atomic<uint32_t> readers{0}; // readers inside that count here
        char pad[60];                     // one slot per 64-byte line
    };
    Slot slots[kSlots];
};
#endif

void zrOsRWLockInit(zrOsRWLock *lock);
void zrOsRWLockDestroy(zrOsRWLock *lock);
void zrOsRWLockShared(zrOsRWLock *lock);
void zrOsRWLockExclusive(zrOsRWLock *lock);
void zrOsRWLockRelease(zrOsRWLock *lock);
// Take the lock only when that needs no wait; true when taken.
bool zrOsRWLockTryShared(zrOsRWLock *lock);
bool zrOsRWLockTryExclusive(zrOsRWLock *lock);

#endif
