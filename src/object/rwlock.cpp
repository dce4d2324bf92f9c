// rwlock.cpp - zrRWLock over the platform's writer-preferring primitive.
#include "object/rwlock.h"

zrRWLock::zrRWLock() { zrOsRWLockInit(&lock_); }

// For a zrModuleHandle this runs after that destructor's body, which has already released its
// exclusive hold.
zrRWLock::~zrRWLock() { zrOsRWLockDestroy(&lock_); }

void zrRWLock::acquireShared() { zrOsRWLockShared(&lock_); }

void zrRWLock::acquireExclusive() { zrOsRWLockExclusive(&lock_); }

// Takes no mode, so runGeneric ends its shared or exclusive hold with one call.
void zrRWLock::release() { zrOsRWLockRelease(&lock_); }

bool zrRWLock::tryAcquireShared() { return zrOsRWLockTryShared(&lock_); }

bool zrRWLock::tryAcquireExclusive() { return zrOsRWLockTryExclusive(&lock_); }
