// fdio.cpp - descriptor I/O over the C runtime's _read, _write, _lseeki64
// and _commit.
#include "platform/fdio.h"

#include <climits>
#include <cstdio>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

// The runtime's calls take at most an unsigned int of bytes at a time.
unsigned int chunk(size_t size) {
    return size > INT_MAX ? static_cast<unsigned int>(INT_MAX) : static_cast<unsigned int>(size);
}

} // namespace

long zrOsRead(int fd, void *buffer, size_t size) { return ::_read(fd, buffer, chunk(size)); }

long zrOsWrite(int fd, const void *data, size_t size) {
    const char *at = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        int n = ::_write(fd, at + done, chunk(size - done));
        if (n < 0)
            return done ? static_cast<long>(done) : -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

bool zrOsIsRegularFile(int fd) {
    struct _stati64 status;
    return ::_fstati64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}

bool zrOsSeekStart(int fd, int64_t offset) { return ::_lseeki64(fd, offset, SEEK_SET) >= 0; }

bool zrOsCommit(int fd) { return ::_commit(fd) == 0; }

// The runtime has no call that starts a commit without waiting for it.
void zrOsStartCommit(int) {}
