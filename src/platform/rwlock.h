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
};
#else
#include <pthread.h>

struct zrOsRWLock {
    pthread_rwlock_t rwlock;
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
