// rwlock.h - zrRWLock, the per-object reader/writer lock.
//
// Readers share it, a writer holds it alone, and a waiting writer keeps new
// readers out so that writers cannot starve.  Not recursive, not
// upgradable, no timeouts: a thread never asks for it while holding it.
#ifndef ZR_OBJECT_RWLOCK_H
#define ZR_OBJECT_RWLOCK_H

#include "platform/rwlock.h"

class zrRWLock {
public:
    zrRWLock();
    ~zrRWLock();
    zrRWLock(const zrRWLock &) = delete;
    zrRWLock &operator=(const zrRWLock &) = delete;

    void acquireShared();
    void acquireExclusive();
    // Ends either kind of hold.
    void release();
    // Take the lock only when that needs no wait (a waiting writer also
    // keeps tryAcquireShared out); true when taken.
    bool tryAcquireShared();
    bool tryAcquireExclusive();

private:
    zrOsRWLock lock_;
};

#endif
