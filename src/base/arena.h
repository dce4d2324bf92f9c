// arena.h - zrArena: many small blocks carved from a few large chunks and
// given back all at once.
//
// For objects made in bulk and dropped together (the items of a loaded
// file): a block costs a pointer bump instead of a trip through the C
// allocator, and releasing them costs one free per chunk.  A block cannot
// be given back on its own; its memory stays taken until release().
#ifndef ZR_BASE_ARENA_H
#define ZR_BASE_ARENA_H

#include <cstddef>

class zrArena {
public:
    zrArena() = default;
    ~zrArena() { release(); }
    zrArena(const zrArena &) = delete;
    zrArena &operator=(const zrArena &) = delete;

    // A block of size bytes aligned to align (a power of two, at most that
    // of any object, the default), or null with status 12 when no chunk can
    // be had (from zrMemAlloc, so faults can be injected).  Blocks of a
    // smaller alignment pack closer.
    void *allocate(size_t size, size_t align = alignof(std::max_align_t));

    // Gives every chunk back; every block is gone.
    void release();

    // Every block is gone, but the chunks of the usual size stay for the
    // blocks to come, so that refilling the arena (a file loaded again)
    // carves the same memory instead of asking the C allocator, and the
    // system, for it anew.  releaseSpare gives back those not used again.
    void recycle();
    void releaseSpare();

private:
    struct Chunk;
    Chunk *newChunk(size_t bytes);

    Chunk *chunks = nullptr; // newest first; blocks come from the newest
    Chunk *spare = nullptr;  // recycled chunks not yet used again
};

#endif
