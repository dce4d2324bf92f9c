// simd.h - whether the block scans of the reader and the writer use SSE2:
// where the compiler targets it (every x86-64 build) unless ZR_NO_SIMD is
// defined (the CMake option ZR_SIMD=OFF), which builds the portable loops
// each of them keeps, so that they can be tested and compared.
#ifndef ZR_BASE_SIMD_H
#define ZR_BASE_SIMD_H

#if defined(__SSE2__) && !defined(ZR_NO_SIMD)
#define ZR_SSE2 1
#include <emmintrin.h>
#else
#define ZR_SSE2 0
#endif

#endif
