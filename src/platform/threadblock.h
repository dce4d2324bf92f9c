// threadblock.h - a block of memory for each thread, in a library that a
// host may unload while its threads go on.
#ifndef ZR_PLATFORM_THREADBLOCK_H
#define ZR_PLATFORM_THREADBLOCK_H

#include <cstddef>

// The most that a thread's block holds.
constexpr size_t kZrThreadBlockRoom = 4608;

// The calling thread's block of `size` bytes (every call of the library
// asks for the same size, at most kZrThreadBlockRoom), zeroed before the
// thread's first call and the same block on every later one.  It is freed
// when its thread ends; unloading the library frees the blocks of the
// threads still running, so that loading and unloading it again and again
// keeps nothing.  Null when `size` is too large or the block cannot be had.
void *zrOsThreadBlock(size_t size);

#endif
