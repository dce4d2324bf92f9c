// mem.cpp - allocator wrappers with fault injection and a live-block count.
#include "base/mem.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> liveBlocks{0};
std::atomic<long> succeedLeft{0};
// A negative value means no limit: it is never counted down, so allocations keep failing until the
// next configuration.
std::atomic<long> failLeft{0};
std::atomic<long> faultsInjected{0};
std::atomic<bool> faultsArmed{false};
std::atomic<void (*)(void *)> freeWatch{nullptr};

// Decides whether this allocation is to fail; cheap when nothing is armed.
bool injectFault() {
    if (!faultsArmed.load(std::memory_order_relaxed))
        return false;
    // fetch_sub returns the count before the decrement: with succeed = 2, two calls see 2 and 1
    // and pass, the third sees 0 and goes on to fail.
    if (succeedLeft.fetch_sub(1) > 0)
        return false;
    succeedLeft.store(0);
    long fails = failLeft.load();
    if (fails == 0)
        return false;
    if (fails > 0)
        failLeft.fetch_sub(1);
    faultsInjected.fetch_add(1);
    return true;
}

} // namespace

void *zrMemAlloc(size_t size) {
    if (injectFault())
        return nullptr;
    // malloc(0) may return null, which callers would take for a failure, so at least one byte is
    // asked for.
    void *block = std::malloc(size ? size : 1);
    if (block)
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void *zrMemRealloc(void *block, size_t size) {
    if (!block)
        return zrMemAlloc(size);
    if (injectFault())
        return nullptr;
    // The live count stays as it is, since one block replaces another.
    return std::realloc(block, size ? size : 1);
}

void zrMemFree(void *block) {
    if (!block)
        return;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    // The watcher runs before the release, while the block's memory is still valid.
    if (auto watch = freeWatch.load(std::memory_order_relaxed))
        watch(block);
    std::free(block);
}

void zrMemFaultConfig(long succeed, long fail) {
    // Disarmed before the counts change and armed again last, only when fail is not 0.
    faultsArmed.store(false);
    succeedLeft.store(succeed);
    failLeft.store(fail);
    faultsInjected.store(0);
    faultsArmed.store(fail != 0);
}

long zrMemFaultsInjected() { return faultsInjected.load(); }

long zrMemLiveBlocks() { return liveBlocks.load(); }

void zrMemWatchFrees(void (*watch)(void *block)) { freeWatch.store(watch); }
