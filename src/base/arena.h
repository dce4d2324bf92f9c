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
#include <cstdint>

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
    void *allocate(size_t size, size_t align = alignof(std::max_align_t)) {
        size = (size + align - 1) & ~(align - 1);
        // Inline while the newest chunk has room: a bump of its cursor.
        uintptr_t at = (free_ + align - 1) & ~(uintptr_t{align} - 1);
        if (free_ != 0 && at >= free_ && at <= end_ && end_ - at >= size) {
            free_ = at + size;
            return reinterpret_cast<void *>(at);
        }
        return allocateInNewChunk(size);
    }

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
    void *allocateInNewChunk(size_t size);
    Chunk *newChunk(size_t bytes);

    Chunk *chunks = nullptr; // newest first; blocks come from the newest
    Chunk *spare = nullptr;  // recycled chunks not yet used again
    // The room left in the newest chunk, from free_ up to end_ (both 0
    // while there is no chunk).
    uintptr_t free_ = 0;
    uintptr_t end_ = 0;
};

#endif
