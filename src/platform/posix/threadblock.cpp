// threadblock.cpp - the thread's block in the thread-local storage of the
// library, which the system gives zeroed and takes back with the thread or
// the library.
#include "platform/threadblock.h"

void *zrOsThreadBlock(size_t size) {
    alignas(std::max_align_t) static thread_local unsigned char block[kZrThreadBlockRoom];
    return size <= sizeof block ? block : nullptr;
}
