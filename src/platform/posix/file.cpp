// file.cpp - opening, byte locks and replace-by-rename saves over POSIX
// descriptors.
//
// Divisions: names and descriptors; the byte lock; the save.
#include "platform/file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/mem.h"
#include "platform/fdio.h"
#include "platform/utf8.h"

// ---- Names and descriptors ----------------------------------------------

namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;
constexpr mode_t kNewFileMode = 0666; // narrowed by the umask

// The UTF-8 path of a UTF-16 name, '\' turned into '/'; null on failure.
char *osPath(const char16_t *name) { return zrOsToUtf8(name, '/'); }

// A heap copy of the first `length` bytes of `text` followed by `tail`.
char *joinPath(const char *text, size_t length, const char *tail) {
    size_t tailLength = std::strlen(tail);
    char *out = zrMemAllocArray<char>(length + tailLength + 1);
    if (!out) {
        errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(out, text, length);
    std::memcpy(out + length, tail, tailLength + 1);
    return out;
}

} // namespace

int zrOsOpenRead(const char16_t *name) {
    char *path = osPath(name);
    if (!path)
        return -1;
    int fd = ::open(path, O_RDONLY | kOpenFlags);
    zrMemFree(path);
    return fd;
}

void zrOsClose(int fd) {
    if (fd >= 0)
        ::close(fd);
}

// ---- The byte lock --------------------------------------------------------

namespace {

constexpr int kLockAttempts = 10;
std::atomic<long> lockRetryMilliseconds{1000};
std::atomic<long> lockWaits{0};

// Sets or clears the open-file lock of the first byte, without waiting.
bool setByteLock(int fd, short type) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

void pause(long milliseconds) {
    struct timespec rest = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

} // namespace

bool zrOsLockByte(int fd) {
    if (fd < 0)
        return false;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    // A shared lock needs read access, an exclusive one write access.
    short type = (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    for (int attempt = 1;; ++attempt) {
        if (setByteLock(fd, type))
            return true;
        bool held = errno == EAGAIN || errno == EACCES;
        if (!held || attempt == kLockAttempts)
            return false;
        lockWaits.fetch_add(1);
        pause(lockRetryMilliseconds.load());
    }
}

void zrOsUnlockByte(int fd) {
    if (fd >= 0)
        setByteLock(fd, F_UNLCK);
}

void zrOsSetLockRetryInterval(long milliseconds) { lockRetryMilliseconds.store(milliseconds); }

long zrOsLockWaits() { return lockWaits.load(); }

// ---- The save -------------------------------------------------------------

namespace {

constexpr int kTempAttempts = 64;
std::atomic<uint64_t> tempCounter{0};

// Length of the folder part of path, its last '/' included (0: none).
size_t folderLength(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

// A name for a temporary file beside target: ".<name>.<16 hex digits>.tmp"
// in the same folder, so that a rename can replace the target.
char *tempName(const char *target) {
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t mix = (tempCounter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
                   (static_cast<uint64_t>(::getpid()) << 40) ^
                   static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20);
    size_t folder = folderLength(target);
    char tail[PATH_MAX];
    int length = std::snprintf(tail, sizeof tail, ".%s.%016llx.tmp", target + folder,
                               static_cast<unsigned long long>(mix));
    if (length < 0 || static_cast<size_t>(length) >= sizeof tail) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    return joinPath(target, folder, tail);
}

// Creates a new, empty temporary file beside save->target, exclusively.  It
// takes the owner and permission bits of `old` when given, else the usual
// 0666 narrowed by the umask.  False when the folder takes no new file.
bool createTemp(zrOsSaveFile *save, const struct stat *old) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        char *temp = tempName(save->target);
        if (!temp)
            return false;
        int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, kNewFileMode);
        if (fd < 0) {
            zrMemFree(temp);
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (old) {
            // Keeping the owner needs privileges (without them the saver
            // owns the new file); the permission bits must come through.
            [[maybe_unused]] int owned = ::fchown(fd, old->st_uid, old->st_gid);
            if (::fchmod(fd, old->st_mode & 07777) != 0) {
                ::close(fd);
                ::unlink(temp);
                zrMemFree(temp);
                return false;
            }
        }
        save->fd = fd;
        save->temp = temp;
        return true;
    }
    return false;
}

// True for the failures by which a folder refuses a new file (no write
// permission, a temporary name too long for it): then the target is written
// in place, as a plain "wb" open would.  Any other failure, such as lack of
// memory, fails the save and leaves the target alone.
bool refusesNewFile(int status) {
    return status == EACCES || status == EPERM || status == EROFS || status == ENAMETOOLONG;
}

// The path that a rename must replace: an existing target with its links
// resolved, so that a symbolic link keeps pointing at the saved file.
char *resolvedPath(const char *path) {
    char *resolved = zrMemAllocArray<char>(PATH_MAX);
    if (!resolved) {
        errno = ENOMEM;
        return nullptr;
    }
    if (!::realpath(path, resolved)) {
        zrMemFree(resolved);
        return nullptr;
    }
    return resolved;
}

// Prepares the save of an existing target, open for writing as lockFd.
bool openExisting(zrOsSaveFile *save, char *path) {
    struct stat old = {};
    if (::fstat(save->lockFd, &old) != 0) {
        zrMemFree(path);
        return false;
    }
    if (S_ISREG(old.st_mode)) {
        save->target = resolvedPath(path);
        if (save->target && createTemp(save, &old)) {
            zrMemFree(path);
            return true;
        }
        if (!refusesNewFile(errno)) {
            zrMemFree(path);
            return false;
        }
        save->truncate = true;
    }
    // A device, a pipe or a folder that takes no new file: write into the
    // target itself.
    zrMemFree(save->target);
    save->target = path;
    save->fd = save->lockFd;
    return true;
}

// Prepares the save of a target that does not exist yet.  A name without
// a last component, or a dangling link (whose target "wb" would create),
// is opened in place.
bool openMissing(zrOsSaveFile *save, char *path) {
    save->target = path;
    struct stat link = {};
    bool named = path[folderLength(path)] != 0;
    if (named && ::lstat(path, &link) != 0) {
        if (createTemp(save, nullptr))
            return true;
        if (!refusesNewFile(errno))
            return false;
    }
    int fd = ::open(path, O_WRONLY | O_CREAT | kOpenFlags, kNewFileMode);
    if (fd < 0)
        return false;
    save->fd = save->lockFd = fd;
    save->truncate = true;
    return true;
}

// Makes the rename durable; the new file is in place whatever this gives.
void syncFolder(const char *target) {
    size_t folder = folderLength(target);
    char *name = joinPath(target, folder, folder ? "" : ".");
    if (!name)
        return;
    int fd = ::open(name, O_RDONLY | O_DIRECTORY | kOpenFlags);
    zrMemFree(name);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Rewrites the target itself with the committed temporary file.  For a
// target that cannot be replaced because something is mounted on it (a
// file bound into a container): it then gets its content in place, as a
// plain "wb" save would have written it.
bool copyIntoTarget(const zrOsSaveFile *save) {
    int from = ::open(save->temp, O_RDONLY | kOpenFlags);
    if (from < 0)
        return false;
    bool copied = ::ftruncate(save->lockFd, 0) == 0;
    char chunk[4096];
    long got = 0;
    while (copied && (got = zrOsRead(from, chunk, sizeof chunk)) > 0)
        copied = zrOsWrite(save->lockFd, chunk, static_cast<size_t>(got)) == got;
    copied = copied && got == 0 && ::fsync(save->lockFd) == 0;
    int status = errno;
    ::close(from);
    errno = status;
    return copied;
}

} // namespace

bool zrOsSaveOpen(zrOsSaveFile *save, const char16_t *name) {
    *save = zrOsSaveFile{};
    char *path = osPath(name);
    if (!path)
        return false;
    save->lockFd = ::open(path, O_WRONLY | kOpenFlags);
    bool opened = false;
    if (save->lockFd >= 0)
        opened = openExisting(save, path);
    else if (errno == ENOENT)
        opened = openMissing(save, path);
    else
        zrMemFree(path);
    if (!opened) {
        int status = errno;
        zrOsSaveClose(save);
        errno = status;
    }
    return opened;
}

bool zrOsSaveStart(zrOsSaveFile *save) {
    return !save->truncate || ::ftruncate(save->fd, 0) == 0;
}

bool zrOsSaveFinish(zrOsSaveFile *save, bool written) {
    if (!save->temp) {
        save->fd = -1; // the target itself, closed with the lock descriptor
        return written;
    }
    bool done = written && ::fsync(save->fd) == 0;
    done = ::close(save->fd) == 0 && done;
    save->fd = -1;
    bool renamed = done && ::rename(save->temp, save->target) == 0;
    if (renamed)
        syncFolder(save->target);
    else if (done)
        done = errno == EBUSY && copyIntoTarget(save); // a mount point
    if (!renamed) {
        int status = errno;
        ::unlink(save->temp);
        errno = status;
    }
    zrMemFree(save->temp);
    save->temp = nullptr;
    return done;
}

void zrOsSaveClose(zrOsSaveFile *save) {
    if (save->temp) {
        ::close(save->fd);
        ::unlink(save->temp);
        zrMemFree(save->temp);
    } else if (save->fd >= 0 && save->fd != save->lockFd) {
        ::close(save->fd);
    }
    zrOsClose(save->lockFd);
    zrMemFree(save->target);
    *save = zrOsSaveFile{};
}
