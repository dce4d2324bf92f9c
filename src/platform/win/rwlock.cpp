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

} // namespace

void zrOsRWLockInit(zrOsRWLock *lock) {
    lock->noReaders = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    lock->writerGate = CreateSemaphoreA(nullptr, 1, 1, nullptr);
    InitializeCriticalSection(guardOf(lock));
    lock->readers = 0;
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

// The step to -1 needs no guard: no reader can register while the gate is
// held, and the last reader has left (its release signalled the event).
void zrOsRWLockExclusive(zrOsRWLock *lock) {
    gateTaken(lock, INFINITE);
    WaitForSingleObject(lock->noReaders, INFINITE);
    lock->readers = -1;
}

void zrOsRWLockRelease(zrOsRWLock *lock) {
    EnterCriticalSection(guardOf(lock));
    if (lock->readers < 0) {
        lock->readers = 0;
        ReleaseSemaphore(lock->writerGate, 1, nullptr);
    } else if (--lock->readers == 0) {
        SetEvent(lock->noReaders);
    }
    LeaveCriticalSection(guardOf(lock));
}

// A gate that is taken means a writer holds the lock or waits for it.
bool zrOsRWLockTryShared(zrOsRWLock *lock) {
    if (!gateTaken(lock, 0))
        return false;
    registerReader(lock);
    return true;
}

bool zrOsRWLockTryExclusive(zrOsRWLock *lock) {
    if (!gateTaken(lock, 0))
        return false;
    if (WaitForSingleObject(lock->noReaders, 0) != WAIT_OBJECT_0) {
        ReleaseSemaphore(lock->writerGate, 1, nullptr);
        return false;
    }
    lock->readers = -1;
    return true;
}
