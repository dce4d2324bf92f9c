// rwlock.cpp - the reader/writer lock on a writer-preferring pthread rwlock.
#include "platform/rwlock.h"

void zrOsRWLockInit(zrOsRWLock *lock) {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    // A waiting writer keeps new readers out (glibc's non-recursive kind).
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock->rwlock, &attr);
    pthread_rwlockattr_destroy(&attr);
}

void zrOsRWLockDestroy(zrOsRWLock *lock) { pthread_rwlock_destroy(&lock->rwlock); }

void zrOsRWLockShared(zrOsRWLock *lock) { pthread_rwlock_rdlock(&lock->rwlock); }

void zrOsRWLockExclusive(zrOsRWLock *lock) { pthread_rwlock_wrlock(&lock->rwlock); }

void zrOsRWLockRelease(zrOsRWLock *lock) { pthread_rwlock_unlock(&lock->rwlock); }

bool zrOsRWLockTryShared(zrOsRWLock *lock) { return pthread_rwlock_tryrdlock(&lock->rwlock) == 0; }

bool zrOsRWLockTryExclusive(zrOsRWLock *lock) {
    return pthread_rwlock_trywrlock(&lock->rwlock) == 0;
}
