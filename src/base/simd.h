// simd.h - whether the block scans of the reader and the writer use SSE2:
// where the compiler targets it (every x86-64 build) unless ZR_NO_SIMD is
// defined (the CMake option ZR_SIMD=OFF), which builds the portable loops
// each of them keeps, so that they can be tested and compared; and the
// page rule that bounds their whole-block reads.
#ifndef ZR_BASE_SIMD_H
#define ZR_BASE_SIMD_H

#include <cstddef>
#include <cstdint>

// Whole-block reads may run past a text's end, but never across a page
// (no page of a supported system is smaller), so they cannot reach
// memory that is not there.
constexpr uintptr_t kZrPageBytes = 4096;

// Bytes from at to the end of its page.
inline size_t zrBytesLeftInPage(const void *at) {
    return kZrPageBytes - (reinterpret_cast<uintptr_t>(at) & (kZrPageBytes - 1));
}

// Whether `bytes` bytes from at lie within one page.
inline bool zrWithinPage(const void *at, size_t bytes) { return bytes <= zrBytesLeftInPage(at); }

#if defined(__SSE2__) && !defined(ZR_NO_SIMD)
#define ZR_SSE2 1
#include <emmintrin.h>
#else
#define ZR_SSE2 0
#endif

#endif
