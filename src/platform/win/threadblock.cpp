// threadblock.cpp - the thread's block under a fiber-local storage index
// of the image.
//
// Not thread_local: the compiler emulates that through the threading
// run-time, which keeps a storage index and each thread's data when the
// image is unloaded.  The system calls freeBlock for a block when its
// thread ends, and for every thread's block when the index is freed.
#include "platform/threadblock.h"

#include <cstdlib>
#include <windows.h>

namespace {

DWORD blockIndex = FLS_OUT_OF_INDEXES;

void WINAPI freeBlock(void *block) { std::free(block); }

// Taken when the image loads and given back when it unloads.  Plain
// functions rather than a static object, whose destructor would link the
// C++ run-time's exception handling (and its pool) into the image.
[[gnu::constructor]] void takeIndex() { blockIndex = FlsAlloc(freeBlock); }

[[gnu::destructor]] void giveIndexBack() {
    if (blockIndex != FLS_OUT_OF_INDEXES)
        FlsFree(blockIndex);
}

} // namespace

void *zrOsThreadBlock(size_t size) {
    if (size > kZrThreadBlockRoom || blockIndex == FLS_OUT_OF_INDEXES)
        return nullptr;
    void *block = FlsGetValue(blockIndex);
    if (block)
        return block;
    block = std::calloc(1, size);
    if (block && !FlsSetValue(blockIndex, block)) {
        std::free(block);
        block = nullptr;
    }
    return block;
}
