// posix_compat.h - the few POSIX names and habits that the shared test
// suites rely on (binary files, temporary folders, stat without links, the
// environment, O_CLOEXEC, pipes), over the C runtime of Windows.  The Windows test build includes it before every test
// source; the suites themselves stay as they are.
#ifndef ZR_TESTS_WIN_POSIX_COMPAT_H
#define ZR_TESTS_WIN_POSIX_COMPAT_H

#include <fcntl.h>

// Descriptors of the runtime are not inherited when opened with this flag.
#ifndef O_CLOEXEC
#define O_CLOEXEC O_NOINHERIT
#endif

#ifdef __cplusplus
#include <cerrno>
#include <cstdlib>
#include <direct.h>
#include <io.h>
#include <sys/stat.h>

// Files open in binary mode unless told otherwise, so that the fixtures'
// open / read / write move bytes untranslated, as they do on POSIX.
inline const int zrBinaryFileMode = (*__p__fmode() = _O_BINARY);

// Windows has no symbolic links the suites make: stat is lstat.
inline int lstat(const char *path, struct stat *info) { return stat(path, info); }

inline char *mkdtemp(char *pattern) {
    return _mktemp(pattern) && _mkdir(pattern) == 0 ? pattern : nullptr;
}

// _putenv_s changes the process environment that the system calls read too.
inline int setenv(const char *name, const char *value, int overwrite) {
    if (!overwrite && std::getenv(name))
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char *name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// Anonymous pipes of the runtime, binary like everything else.
inline int pipe(int ends[2]) { return _pipe(ends, 65536, _O_BINARY); }

// Pipes without blocking, pipe sizes and folders opened as files do not
// exist here: these names only let the suites compile, the calls fail,
// and the tests that need them are skipped by name (cmake/windows-tests).
#define O_NONBLOCK 0x10000000
#define O_DIRECTORY 0x20000000
#define F_GETFD 1
#define F_SETPIPE_SZ 1031
inline int pipe2(int ends[2], int) {
    ends[0] = ends[1] = -1;
    errno = ENOSYS;
    return -1;
}
// F_GETFD tells an open descriptor from a closed one; nothing else works.
inline int fcntl(int fd, int command, ...) {
    if (command == F_GETFD && _get_osfhandle(fd) != -1)
        return 0;
    errno = command == F_GETFD ? EBADF : ENOSYS;
    return -1;
}
#endif

#endif
