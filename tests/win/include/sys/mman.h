// sys/mman.h - anonymous mappings for the shared test suites on Windows,
// over VirtualAlloc: enough for a page at a chosen address, or one that
// cannot be read.
#ifndef ZR_TESTS_WIN_SYS_MMAN_H
#define ZR_TESTS_WIN_SYS_MMAN_H

#include <windows.h>

#include <cerrno>
#include <cstddef>

#define PROT_NONE 0
#define PROT_READ 1
#define PROT_WRITE 2
#define MAP_PRIVATE 0x02
#define MAP_ANONYMOUS 0x20
#define MAP_FIXED_NOREPLACE 0x100000
#define MAP_FAILED (reinterpret_cast<void *>(-1))

// Only anonymous read/write mappings; an address that is taken fails, as
// MAP_FIXED_NOREPLACE asks.
inline void *mmap(void *at, size_t size, int protection, int flags, int fd, long) {
    if (fd != -1 || !(flags & MAP_ANONYMOUS) || protection != (PROT_READ | PROT_WRITE)) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    void *page = VirtualAlloc(at, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!page) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return page;
}

inline int munmap(void *page, size_t) { return VirtualFree(page, 0, MEM_RELEASE) ? 0 : -1; }

// Only PROT_NONE and read/write.
inline int mprotect(void *at, size_t size, int protection) {
    DWORD old = 0;
    DWORD access = protection == PROT_NONE ? PAGE_NOACCESS : PAGE_READWRITE;
    return VirtualProtect(at, size, access, &old) ? 0 : -1;
}

#endif
