// closer.cpp - the closer thread, its queue, and its ends at unload and at
// fork.
#include "platform/posix/closer.h"

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr size_t kQueueRoom = 64; // descriptors waiting, at most

// All of it under lock, except the batch that the thread is closing.
struct Closer {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t queuedOrStopping = PTHREAD_COND_INITIALIZER;
    pthread_cond_t batchClosed = PTHREAD_COND_INITIALIZER;
    int queue[kQueueRoom];
    size_t queued = 0;
    bool closing = false; // the thread holds a batch it has not closed yet
    bool running = false;
    bool stopping = false; // the library is being unloaded
    pthread_t thread;
};

Closer closer;

// Closes what is queued, batch by batch, until the library is unloaded.
void *closeQueued(void *) {
    pthread_mutex_lock(&closer.lock);
    for (;;) {
        while (closer.queued == 0 && !closer.stopping)
            pthread_cond_wait(&closer.queuedOrStopping, &closer.lock);
        if (closer.queued == 0)
            break;
        int batch[kQueueRoom];
        size_t count = closer.queued;
        std::memcpy(batch, closer.queue, count * sizeof batch[0]);
        closer.queued = 0;
        closer.closing = true;
        pthread_mutex_unlock(&closer.lock);
        for (size_t i = 0; i < count; ++i)
            ::close(batch[i]);
        pthread_mutex_lock(&closer.lock);
        closer.closing = false;
        pthread_cond_broadcast(&closer.batchClosed);
    }
    pthread_mutex_unlock(&closer.lock);
    return nullptr;
}

// A fork waits for the queue to be free; the child, which has no closer
// thread, closes what is queued and starts afresh.
void lockForFork() { pthread_mutex_lock(&closer.lock); }
void unlockAfterFork() { pthread_mutex_unlock(&closer.lock); }
void resetInChild() {
    for (size_t i = 0; i < closer.queued; ++i)
        ::close(closer.queue[i]);
    closer.queued = 0;
    closer.closing = false;
    closer.running = false;
    pthread_cond_init(&closer.queuedOrStopping, nullptr);
    pthread_cond_init(&closer.batchClosed, nullptr);
    pthread_mutex_unlock(&closer.lock);
}

// Whether the fork handlers are in place, without which no thread starts.
// Registered outside the lock: a fork runs the handlers while it holds
// what the registration waits for.
bool forkHandled() {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    static bool handled = false;
    pthread_once(&once, [] { handled = pthread_atfork(lockForFork, unlockAfterFork, resetInChild) == 0; });
    return handled;
}

// Starts the thread, with every signal blocked so that none of the host's
// handlers runs on it.  Under lock.
bool startThread() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    closer.running = pthread_create(&closer.thread, nullptr, closeQueued, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return closer.running;
}

// Lets the thread close what is queued, then joins it, before the code it
// runs goes away with the library.
[[gnu::destructor]] void stopCloser() {
    pthread_mutex_lock(&closer.lock);
    closer.stopping = true;
    bool running = closer.running;
    closer.running = false;
    pthread_cond_signal(&closer.queuedOrStopping);
    pthread_mutex_unlock(&closer.lock);
    if (running)
        pthread_join(closer.thread, nullptr);
}

} // namespace

void zrOsCloseSoon(int fd) {
    if (fd < 0)
        return;
    bool handled = forkHandled();
    pthread_mutex_lock(&closer.lock);
    bool queued = handled && !closer.stopping && closer.queued < kQueueRoom &&
                  (closer.running || startThread());
    if (queued) {
        closer.queue[closer.queued++] = fd;
        pthread_cond_signal(&closer.queuedOrStopping);
    }
    pthread_mutex_unlock(&closer.lock);
    if (!queued)
        ::close(fd);
}

void zrOsWaitForCloses() {
    pthread_mutex_lock(&closer.lock);
    while (closer.running && (closer.queued > 0 || closer.closing))
        pthread_cond_wait(&closer.batchClosed, &closer.lock);
    pthread_mutex_unlock(&closer.lock);
}
