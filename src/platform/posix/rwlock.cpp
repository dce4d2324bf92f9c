// rwlock.cpp - the reader/writer lock on atomics and futexes.
//
// A reader adds itself to its thread's counter and then looks at the
// writer word; a writer claims the writer word and then looks at the
// counters.  Both steps are sequentially consistent, so of a reader and a
// writer arriving together at least one sees the other: either the reader
// backs out (and waits while the writer word is set), or the writer waits
// until the reader has left.  Since a claimed writer word turns every new
// reader away, a waiting writer keeps new readers out: writer preference.
// An uncontended shared hold costs two atomic additions and two loads, on
// a line no other thread writes.
//
// Sleeping: threads wait for the writer word to change (readers turned
// away, writers behind another writer) and a writer waits for a counter to
// reach zero, each after a short spin, with FUTEX_WAIT on that word.
// Wakes are sent only where somebody may sleep: on the writer word when
// `sleepers` is nonzero, on a counter when a writer is claiming.
#include "platform/rwlock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstddef>

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "futex words are plain 32-bit words");
// The layout of the header's comment: counters 64 bytes apart, and the
// first far enough in that the line holding it starts within the lock
// (the lock's start and every line start are multiples of its alignment).
static_assert(sizeof(zrOsRWLock::Slot) == 64 && offsetof(zrOsRWLock::Slot, readers) == 0);
static_assert(offsetof(zrOsRWLock, slots) >= 64 - alignof(zrOsRWLock));

constexpr uint32_t kFree = 0;
constexpr uint32_t kClaimed = 1; // a writer waits for the readers inside
constexpr uint32_t kHeld = 2;    // a writer holds the lock
constexpr int kSpins = 200;      // polls before a wait goes to sleep

uint32_t *word(std::atomic<uint32_t> &atomic) { return reinterpret_cast<uint32_t *>(&atomic); }

// Sleeps while *atomic holds expected (returns at once when it does not).
void futexWait(std::atomic<uint32_t> &atomic, uint32_t expected) {
    syscall(SYS_futex, word(atomic), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<uint32_t> &atomic, int count) {
    syscall(SYS_futex, word(atomic), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until done() or the spin budget is spent; done()'s last answer.
template <typename Done>
bool spinUntil(Done done) {
    for (int i = 0; i < kSpins; ++i) {
        if (done())
            return true;
        cpuRelax();
    }
    return done();
}

// Counter slots taken by live threads, one bit each.
constexpr uint32_t kAllSlots = (1u << zrOsRWLock::kSlots) - 1;
static_assert(zrOsRWLock::kSlots < 32, "one bit per slot");
std::atomic<uint32_t> slotsInUse{0};

// Gives a thread's slot back when the thread ends.
struct SlotReturn {
    uint32_t slot;
    ~SlotReturn() { slotsInUse.fetch_and(~(1u << slot)); }
};

// A thread's slot, for every lock: the lowest one no live thread has, so
// that up to kSlots threads never share a counter however threads come and
// go; beyond that the slots are shared in turn.
uint32_t claimSlot() {
    for (uint32_t used = slotsInUse.load(); used != kAllSlots;) {
        uint32_t slot = static_cast<uint32_t>(__builtin_ctz(~used));
        if (slotsInUse.compare_exchange_weak(used, used | (1u << slot))) {
            thread_local SlotReturn giveBack{slot};
            return slot;
        }
    }
    static std::atomic<uint32_t> nextShared{0};
    return nextShared.fetch_add(1, std::memory_order_relaxed) % zrOsRWLock::kSlots;
}

// The counter of the calling thread: a thread claims its slot on its first
// hold and keeps it, so a release finds its acquire's.
std::atomic<uint32_t> &readerSlot(zrOsRWLock *lock) {
    thread_local uint32_t slot = UINT32_MAX;
    if (slot == UINT32_MAX)
        slot = claimSlot();
    return lock->slots[slot].readers;
}

// Waits until no writer claims or holds the lock.
void waitForNoWriter(zrOsRWLock *lock) {
    if (spinUntil([lock] { return lock->writer.load() == kFree; }))
        return;
    for (uint32_t seen; (seen = lock->writer.load()) != kFree;) {
        lock->sleepers.fetch_add(1);
        futexWait(lock->writer, seen);
        lock->sleepers.fetch_sub(1);
    }
}

// Takes the reader out of its counter again, waking a claiming writer that
// may be waiting for this counter to drain.
void leaveCounter(zrOsRWLock *lock, std::atomic<uint32_t> &counter) {
    if (counter.fetch_sub(1) == 1 && lock->writer.load() != kFree)
        futexWake(counter, 1);
}

// Sets the writer word free and wakes whoever sleeps on it.
void freeWriterWord(zrOsRWLock *lock) {
    lock->writer.store(kFree);
    if (lock->sleepers.load() != 0)
        futexWake(lock->writer, INT_MAX);
}

// Enters the reader when no writer claims the lock; otherwise leaves no
// trace and returns false.
bool tryEnterShared(zrOsRWLock *lock, std::atomic<uint32_t> &counter) {
    counter.fetch_add(1);
    if (lock->writer.load() == kFree)
        return true;
    leaveCounter(lock, counter);
    return false;
}

bool allCountersZero(zrOsRWLock *lock) {
    for (zrOsRWLock::Slot &slot : lock->slots) {
        if (slot.readers.load() != 0)
            return false;
    }
    return true;
}

} // namespace

void zrOsRWLockInit(zrOsRWLock *lock) {
    for (zrOsRWLock::Slot &slot : lock->slots)
        slot.readers.store(0);
    lock->writer.store(kFree);
    lock->sleepers.store(0);
}

void zrOsRWLockDestroy(zrOsRWLock *) {}

void zrOsRWLockShared(zrOsRWLock *lock) {
    std::atomic<uint32_t> &counter = readerSlot(lock);
    while (!tryEnterShared(lock, counter))
        waitForNoWriter(lock);
}

/*
 * Claims the writer word (waiting behind another writer), which turns new
 * readers away, then waits for each counter to drain and takes the hold.
 */
void zrOsRWLockExclusive(zrOsRWLock *lock) {
    for (uint32_t free = kFree; !lock->writer.compare_exchange_strong(free, kClaimed); free = kFree)
        waitForNoWriter(lock);
    for (zrOsRWLock::Slot &slot : lock->slots) {
        if (spinUntil([&slot] { return slot.readers.load() == 0; }))
            continue;
        for (uint32_t seen; (seen = slot.readers.load()) != 0;)
            futexWait(slot.readers, seen);
    }
    lock->writer.store(kHeld);
}

// Only the holding writer can see kHeld: no reader is inside while it is.
void zrOsRWLockRelease(zrOsRWLock *lock) {
    if (lock->writer.load() == kHeld)
        freeWriterWord(lock);
    else
        leaveCounter(lock, readerSlot(lock));
}

bool zrOsRWLockTryShared(zrOsRWLock *lock) { return tryEnterShared(lock, readerSlot(lock)); }

bool zrOsRWLockTryExclusive(zrOsRWLock *lock) {
    uint32_t free = kFree;
    if (!lock->writer.compare_exchange_strong(free, kClaimed))
        return false;
    if (!allCountersZero(lock)) {
        freeWriterWord(lock); // wakes the readers turned away meanwhile
        return false;
    }
    lock->writer.store(kHeld);
    return true;
}
