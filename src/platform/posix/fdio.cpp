// fdio.cpp - descriptor I/O over read, write, lseek and fsync.
#include "platform/fdio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Repeats a read that a signal interrupted; a short count is returned as it is, 0 meaning end of
// file.
long zrOsRead(int fd, void *buffer, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

long zrOsWrite(int fd, const void *data, size_t size) {
    const char *at = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, at + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Progress outranks the error: failing after 4096 of 10000 bytes returns 4096, so
            // callers must compare the result with size.
            return done ? static_cast<long>(done) : -1;
        }
        // Without this exit, a write that takes nothing would loop forever.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

bool zrOsIsRegularFile(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool zrOsSeekStart(int fd, int64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

bool zrOsCommit(int fd) { return ::fsync(fd) == 0; }

// Only starts writeback of the whole file (length 0 means to its end); durability still needs
// zrOsCommit. Failure is ignored, hence errno is restored.
void zrOsStartCommit(int fd) {
#if defined(__linux__)
    int status = errno;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    errno = status;
#else
    (void)fd;
#endif
}
