// arena.cpp - zrArena: chunks of 64 KiB, or one of its own for a block that
// would fill most of one.
#include "base/arena.h"

#include <cstdint>

#include "base/mem.h"
#include "base/status.h"

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr size_t kAlign = alignof(std::max_align_t);

constexpr size_t roundUp(size_t size, size_t align = kAlign) {
    return (size + align - 1) & ~(align - 1);
}

} // namespace

struct zrArena::Chunk {
    Chunk *next;
    size_t size; // bytes of the chunk, this header included
};

// allocate of a block (its size rounded up to its alignment) for which the
// newest chunk has no room.  A chunk's blocks start at offsets of their
// alignment, the chunk itself aligned for any object.
void *zrArena::allocateInNewChunk(size_t size) {
    constexpr size_t header = roundUp(sizeof(Chunk));
    // A large block gets a chunk of its own behind the current one, so the
    // rest of the current chunk is not wasted.
    bool alone = size > kChunkBytes / 4;
    Chunk *chunk = newChunk(alone ? header + size : kChunkBytes);
    if (!chunk)
        return nullptr;
    auto base = reinterpret_cast<uintptr_t>(chunk);
    if (alone && chunks) {
        chunk->next = chunks->next;
        chunks->next = chunk;
    } else {
        chunk->next = chunks;
        chunks = chunk;
        free_ = base + header + size;
        end_ = base + chunk->size;
    }
    return reinterpret_cast<void *>(base + header);
}

// A chunk of bytes, a recycled one when it has that size; null (status
// 12) when none can be had.
zrArena::Chunk *zrArena::newChunk(size_t bytes) {
    Chunk *chunk = spare;
    if (chunk && bytes == kChunkBytes) {
        spare = chunk->next;
        return chunk;
    }
    chunk = static_cast<Chunk *>(zrMemAlloc(bytes));
    if (!chunk) {
        zrSetStatus(ZR_STATUS_NO_MEMORY);
        return nullptr;
    }
    *chunk = Chunk{nullptr, bytes};
    return chunk;
}

namespace {

template <typename Chunk>
void freeChunks(Chunk *&list) {
    while (list) {
        Chunk *next = list->next;
        zrMemFree(list);
        list = next;
    }
}

} // namespace

void zrArena::release() {
    freeChunks(chunks);
    freeChunks(spare);
    free_ = end_ = 0;
}

void zrArena::recycle() {
    free_ = end_ = 0;
    while (chunks) {
        Chunk *next = chunks->next;
        if (chunks->size == kChunkBytes) {
            chunks->next = spare;
            spare = chunks;
        } else {
            zrMemFree(chunks);
        }
        chunks = next;
    }
}

void zrArena::releaseSpare() { freeChunks(spare); }
