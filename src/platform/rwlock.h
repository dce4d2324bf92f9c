// rwlock.h - reader/writer lock primitive of the platform.
//
// Writer preference: once a writer waits, new readers wait behind it.  Not
// recursive.  None of the calls fails visibly.
#ifndef ZR_PLATFORM_RWLOCK_H
#define ZR_PLATFORM_RWLOCK_H

#include <pthread.h>

struct zrOsRWLock {
    pthread_rwlock_t rwlock;
};

void zrOsRWLockInit(zrOsRWLock *lock);
void zrOsRWLockDestroy(zrOsRWLock *lock);
void zrOsRWLockShared(zrOsRWLock *lock);
void zrOsRWLockExclusive(zrOsRWLock *lock);
void zrOsRWLockRelease(zrOsRWLock *lock);
// Take the lock only when that needs no wait; true when taken.
bool zrOsRWLockTryShared(zrOsRWLock *lock);
bool zrOsRWLockTryExclusive(zrOsRWLock *lock);

#endif
