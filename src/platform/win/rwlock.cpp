// rwlock.cpp - the reader/writer lock from an event, a semaphore and a
// critical section.
//
// A writer takes the gate (a semaphore of one) and keeps it for its whole
// hold, then waits for the readers inside to drain (the event).  Readers
// pass through the gate only to register, so while a writer waits at or
// holds the gate, new readers queue behind it: writer preference.
#include "platform/rwlock.h"

#include <windows.h>

namespace {

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(zrOsRWLock::guard) &&
                  alignof(CRITICAL_SECTION) <= alignof(zrOsRWLock),
              "the guard storage must hold a CRITICAL_SECTION");

CRITICAL_SECTION *guardOf(zrOsRWLock *lock) {
    return reinterpret_cast<CRITICAL_SECTION *>(lock->guard);
}

// Counts a reader in and passes the gate on; the caller holds the gate.
void registerReader(zrOsRWLock *lock) {
    EnterCriticalSection(guardOf(lock));
    lock->readers += 1;
    ResetEvent(lock->noReaders);
    LeaveCriticalSection(guardOf(lock));
    ReleaseSemaphore(lock->writerGate, 1, nullptr);
}

bool gateTaken(zrOsRWLock *lock, DWORD milliseconds) {
    return WaitForSingleObject(lock->writerGate, milliseconds) == WAIT_OBJECT_0;
}

// Marks the gate as a writer's (waiting or holding), under the guard, so
// that a try for a shared hold can tell it from a reader passing through.
void markWriter(zrOsRWLock *lock, bool atGate) {
    EnterCriticalSection(guardOf(lock));
    lock->writerAtGate = atGate;
    LeaveCriticalSection(guardOf(lock));
}

} // namespace

void zrOsRWLockInit(zrOsRWLock *lock) {
    lock->noReaders = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    lock->writerGate = CreateSemaphoreA(nullptr, 1, 1, nullptr);
    InitializeCriticalSection(guardOf(lock));
    lock->readers = 0;
    lock->writerAtGate = false;
}

void zrOsRWLockDestroy(zrOsRWLock *lock) {
    CloseHandle(lock->noReaders);
    CloseHandle(lock->writerGate);
    DeleteCriticalSection(guardOf(lock));
}

void zrOsRWLockShared(zrOsRWLock *lock) {
    gateTaken(lock, INFINITE);
    registerReader(lock);
}

// The step to -1 needs no guard: no reader registers once the gate is held
// and marked, and the last reader has left (its release signalled the
// event).
void zrOsRWLockExclusive(zrOsRWLock *lock) {
    gateTaken(lock, INFINITE);
    markWriter(lock, true);
    WaitForSingleObject(lock->noReaders, INFINITE);
    lock->readers = -1;
}

void zrOsRWLockRelease(zrOsRWLock *lock) {
    EnterCriticalSection(guardOf(lock));
    if (lock->readers < 0) {
        lock->readers = 0;
        lock->writerAtGate = false;
        ReleaseSemaphore(lock->writerGate, 1, nullptr);
    } else if (--lock->readers == 0) {
        SetEvent(lock->noReaders);
    }
    LeaveCriticalSection(guardOf(lock));
}

// Registers without the gate, under the guard: the gate may be held by a
// reader passing through, which is no reason to fail.  Once a writer has
// marked the gate, no reader registers until it lets go; a reader counted
// before that keeps the event reset, so the writer waits for it.
bool zrOsRWLockTryShared(zrOsRWLock *lock) {
    EnterCriticalSection(guardOf(lock));
    bool shared = !lock->writerAtGate;
    if (shared) {
        lock->readers += 1;
        ResetEvent(lock->noReaders);
    }
    LeaveCriticalSection(guardOf(lock));
    return shared;
}

bool zrOsRWLockTryExclusive(zrOsRWLock *lock) {
    if (!gateTaken(lock, 0))
        return false;
    markWriter(lock, true);
    if (WaitForSingleObject(lock->noReaders, 0) != WAIT_OBJECT_0) {
        markWriter(lock, false);
        ReleaseSemaphore(lock->writerGate, 1, nullptr);
        return false;
    }
    lock->readers = -1;
    return true;
}
