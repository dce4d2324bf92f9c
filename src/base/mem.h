// mem.h - the one place where the module allocates memory.
//
// Strings and arrays come from the C allocator through these functions;
// objects use ZR_HEAP_OBJECT, whose nothrow operator new draws from the same
// place.  A test can make chosen allocations fail, count live blocks and
// watch the order in which blocks are freed.
#ifndef ZR_BASE_MEM_H
#define ZR_BASE_MEM_H

#include <cstddef>
#include <new>

// Like malloc / realloc / free.  A failed (or injected) allocation returns
// null and leaves the old block of zrMemRealloc untouched.
void *zrMemAlloc(size_t size);
void *zrMemRealloc(void *block, size_t size);
void zrMemFree(void *block);

// Allocates `count` elements of T (uninitialised), or null.
template <typename T>
T *zrMemAllocArray(size_t count) {
    return static_cast<T *>(zrMemAlloc(count * sizeof(T)));
}

// Reallocates `block` to `count` elements of T, or null (block kept).
template <typename T>
T *zrMemReallocArray(T *block, size_t count) {
    return static_cast<T *>(zrMemRealloc(block, count * sizeof(T)));
}

// Room for up to `count` elements of T: the array inside the object when
// count is at most Local, so that short texts need no heap round trip, else
// a heap block, released with the object.
template <typename T, size_t Local>
class zrMemLocalArray {
public:
    zrMemLocalArray() = default;
    ~zrMemLocalArray() { release(); }
    zrMemLocalArray(const zrMemLocalArray &) = delete;
    zrMemLocalArray &operator=(const zrMemLocalArray &) = delete;

    // Room for `count` elements (uninitialised), or null when the heap has
    // none; a later call gives up the room of the earlier one.
    T *reserve(size_t count) {
        release();
        if (count <= Local)
            return local_;
        heap_ = zrMemAllocArray<T>(count);
        return heap_;
    }

private:
    // Most arrays stay local: those skip the call.
    void release() {
        if (heap_)
            zrMemFree(heap_);
        heap_ = nullptr;
    }

    alignas(16) T local_[Local]; // aligned for block scans
    T *heap_ = nullptr;
};

// Gives a class a nothrow operator new / delete on the module allocator, so
// that `new (std::nothrow) T` takes part in fault injection.
#define ZR_HEAP_OBJECT                                                       \
    static void *operator new(size_t size, const std::nothrow_t &) noexcept { \
        return zrMemAlloc(size);                                             \
    }                                                                        \
    static void operator delete(void *block) noexcept { zrMemFree(block); }  \
    static void operator delete(void *block, const std::nothrow_t &) noexcept { \
        zrMemFree(block);                                                    \
    }

// ---- Test hooks -----------------------------------------------------------

// After `succeed` more successful allocations, the next `fail` allocations
// fail (fail < 0: all of them).  zrMemFaultConfig(0, 0) switches it off.
void zrMemFaultConfig(long succeed, long fail);
// Number of allocations made to fail since the last zrMemFaultConfig.
long zrMemFaultsInjected();
// Blocks allocated and not yet freed, process-wide.
long zrMemLiveBlocks();
// Calls watch with every block about to be freed, from any thread, until
// called again with null.
void zrMemWatchFrees(void (*watch)(void *block));

#endif
