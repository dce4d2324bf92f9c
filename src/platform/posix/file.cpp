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
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/mem.h"
#include "platform/fdio.h"
#include "platform/posix/closer.h"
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
constexpr size_t kHexDigits = 16; // of a temporary name's random part
std::atomic<uint64_t> tempCounter{0};
std::atomic<bool> unnamedTemporaries{true};

// A writer holds this byte of its temporary file while the file has a
// name, far past any content so that it never meets the byte lock of a
// reader; a save that can take it knows the file abandoned.
constexpr off_t kTempLockOffset = off_t{1} << 62;

// Length of the folder part of path, its last '/' included (0: none).
size_t folderLength(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

// The folder of target, as a path that names it ("." for none).
char *folderOf(const char *target) {
    size_t folder = folderLength(target);
    return joinPath(target, folder, folder ? "" : ".");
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

// True when entry is a name that tempName gives for a target named name.
bool isTempNameOf(const char *entry, const char *name) {
    size_t length = std::strlen(name);
    if (entry[0] != '.' || std::strncmp(entry + 1, name, length) != 0 || entry[length + 1] != '.')
        return false;
    const char *digits = entry + length + 2;
    for (size_t i = 0; i < kHexDigits; ++i) {
        if (!digits[i] || !std::strchr("0123456789abcdef", digits[i]))
            return false;
    }
    return std::strcmp(digits + kHexDigits, ".tmp") == 0;
}

// Takes the temporary file's lock byte (type F_WRLCK for its writer,
// F_RDLCK for a save that looks for abandoned ones) without waiting.
bool lockTemp(int fd, short type) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = kTempLockOffset;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// Removes entry of the folder dirFd when it is a regular file that no
// writer holds; a file swapped in under the name meanwhile stays.
void removeIfAbandoned(int dirFd, const char *entry) {
    int fd = ::openat(dirFd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | kOpenFlags);
    if (fd < 0)
        return;
    struct stat held = {}, named = {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && lockTemp(fd, F_RDLCK) &&
        ::fstatat(dirFd, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
        ::unlinkat(dirFd, entry, 0);
    ::close(fd);
}

// Removes the named temporary files that earlier saves of target left
// behind when they were killed.  Leaves errno as it was.
void sweepAbandoned(const char *target) {
    int status = errno;
    char *folder = folderOf(target);
    DIR *dir = folder ? ::opendir(folder) : nullptr;
    zrMemFree(folder);
    if (dir) {
        const char *name = target + folderLength(target);
        while (const struct dirent *entry = ::readdir(dir)) {
            if (isTempNameOf(entry->d_name, name))
                removeIfAbandoned(::dirfd(dir), entry->d_name);
        }
        ::closedir(dir);
    }
    errno = status;
}

// Gives a new temporary file the owner and permission bits of `old` when
// given.  Keeping the owner needs privileges (without them the saver owns
// the new file); the permission bits must come through.
bool takeModeOf(int fd, const struct stat *old) {
    if (!old)
        return true;
    [[maybe_unused]] int owned = ::fchown(fd, old->st_uid, old->st_gid);
    return ::fchmod(fd, old->st_mode & 07777) == 0;
}

/*
 * A new temporary file without a name in the folder of target, which goes
 * with the process that holds it; -1 with errno set.  ENOTSUP when the
 * folder's file system (or the system) has none, or when the file could
 * not be named at the commit: that takes its entry in /proc.
 */
int openUnnamedTemp(const char *target) {
    if (!unnamedTemporaries.load() || ::access("/proc/self/fd", X_OK) != 0) {
        errno = ENOTSUP;
        return -1;
    }
    char *folder = folderOf(target);
    if (!folder)
        return -1;
    int fd = ::open(folder, O_TMPFILE | O_RDWR | kOpenFlags, kNewFileMode);
    int status = errno;
    zrMemFree(folder);
    // Systems without unnamed files take the flag for a folder open.
    if (fd < 0 && (status == EOPNOTSUPP || status == EISDIR || status == EINVAL))
        status = ENOTSUP;
    errno = status;
    return fd;
}

/*
 * A new, empty named temporary file beside save->target, created
 * exclusively and held by its lock byte.  A name whose file a sweeping
 * save took first (it holds the byte, or has already removed the file)
 * is given up for another.  Where the file system has no such locks the
 * file goes unheld, and no save takes it for abandoned.
 */
bool openNamedTemp(zrOsSaveFile *save) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        char *temp = tempName(save->target);
        if (!temp)
            return false;
        int fd = ::open(temp, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, kNewFileMode);
        if (fd < 0) {
            zrMemFree(temp);
            if (errno == EEXIST)
                continue;
            return false;
        }
        struct stat own = {};
        bool swept = lockTemp(fd, F_WRLCK) ? ::fstat(fd, &own) == 0 && own.st_nlink == 0
                                           : errno == EAGAIN || errno == EACCES;
        if (swept) {
            ::close(fd);
            zrMemFree(temp);
            continue;
        }
        save->fd = fd;
        save->temp = temp;
        return true;
    }
    errno = EEXIST;
    return false;
}

// Creates the temporary file beside save->target that will replace it,
// unnamed where possible, with the mode of `old` (else the usual 0666
// narrowed by the umask).  False when the folder takes no new file.
bool createTemp(zrOsSaveFile *save, const struct stat *old) {
    sweepAbandoned(save->target);
    save->fd = openUnnamedTemp(save->target);
    if (save->fd >= 0)
        lockTemp(save->fd, F_WRLCK); // held once it gets its name
    else if (errno != ENOTSUP || !openNamedTemp(save))
        return false;
    save->way = zrOsSaveReplace;
    if (takeModeOf(save->fd, old))
        return true;
    int status = errno;
    ::close(save->fd);
    save->fd = -1;
    if (save->temp)
        ::unlink(save->temp);
    zrMemFree(save->temp);
    save->temp = nullptr;
    errno = status;
    return false;
}

// True for the failures by which a folder refuses a new file (no write
// permission, a temporary name too long for it): then the target is written
// in place, as a plain "wb" open would.  Any other failure, such as lack of
// memory, fails the save and leaves the target alone.
bool refusesNewFile(int status) {
    return status == EACCES || status == EPERM || status == EROFS || status == ENAMETOOLONG;
}

// Readies the save of the regular file lockFd in place: the content is
// gathered in a file in memory until it is complete.
bool gatherInPlace(zrOsSaveFile *save) {
    save->fd = ::memfd_create("zrpropfile-save", MFD_CLOEXEC);
    save->way = zrOsSaveInPlace;
    return save->fd >= 0;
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
    if (!S_ISREG(old.st_mode)) { // a device or a pipe
        save->target = path;
        save->fd = save->lockFd;
        return true;
    }
    save->target = resolvedPath(path);
    if (save->target && createTemp(save, &old)) {
        zrMemFree(path);
        return true;
    }
    if (!refusesNewFile(errno)) {
        zrMemFree(path);
        return false;
    }
    zrMemFree(save->target);
    save->target = path;
    return gatherInPlace(save);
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
    save->lockFd = ::open(path, O_WRONLY | O_CREAT | kOpenFlags, kNewFileMode);
    return save->lockFd >= 0 && gatherInPlace(save);
}

// Makes the rename durable; the new file is in place whatever this gives.
void syncFolder(const char *target) {
    char *name = folderOf(target);
    if (!name)
        return;
    int fd = ::open(name, O_RDONLY | O_DIRECTORY | kOpenFlags);
    zrMemFree(name);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/*
 * Gives the unnamed temporary file save->fd a temporary name beside the
 * target, through its entry in /proc (or, should that be gone, the
 * descriptor itself, which needs a privilege).  False with errno set when
 * no name can be had.
 */
bool nameTemp(zrOsSaveFile *save) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", save->fd);
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        char *temp = tempName(save->target);
        if (!temp)
            return false;
        int linked = ::linkat(AT_FDCWD, self, AT_FDCWD, temp, AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(save->fd, "", AT_FDCWD, temp, AT_EMPTY_PATH);
        if (linked == 0) {
            save->temp = temp;
            return true;
        }
        zrMemFree(temp);
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// The soft file size limit of the process, in bytes.
uint64_t fileSizeLimit() {
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return limit.rlim_cur;
}

/*
 * Secures the room for size bytes in the file fd of oldSize bytes without
 * changing what it holds: beyond the file size limit nothing is tried;
 * the blocks are reserved past the end where the file system can, else
 * written into the file as zeros past its end (given back on failure).
 */
bool reserveSpace(int fd, off_t size, off_t oldSize) {
    if (static_cast<uint64_t>(size) > fileSizeLimit()) {
        errno = EFBIG;
        return false;
    }
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    int status = ::posix_fallocate(fd, 0, size);
    if (status == 0)
        return true;
    if (size > oldSize) {
        [[maybe_unused]] int back = ::ftruncate(fd, oldSize);
    }
    errno = status;
    return false;
}

/*
 * Writes the complete, committed content of save->fd into the target
 * itself (save->lockFd), once the room for all of it is secured, and
 * commits it.  The common failures (the file size limit, a full disk)
 * happen before the first byte of the target changes.
 */
bool writeIntoTarget(zrOsSaveFile *save) {
    if (save->lockFd < 0) // a target that the temporary file was to create
        save->lockFd = ::open(save->target, O_WRONLY | O_CREAT | kOpenFlags, kNewFileMode);
    struct stat content = {}, old = {};
    if (save->lockFd < 0 || ::fstat(save->fd, &content) != 0 || ::fstat(save->lockFd, &old) != 0 ||
        !reserveSpace(save->lockFd, content.st_size, old.st_size))
        return false;
    char chunk[16 * 1024];
    long got = 0;
    bool copied = zrOsSeekStart(save->fd, 0) && zrOsSeekStart(save->lockFd, 0);
    while (copied && (got = zrOsRead(save->fd, chunk, sizeof chunk)) > 0)
        copied = zrOsWrite(save->lockFd, chunk, static_cast<size_t>(got)) == got;
    return copied && got == 0 && ::ftruncate(save->lockFd, content.st_size) == 0 &&
           ::fsync(save->lockFd) == 0;
}

/*
 * Puts the committed temporary file in place of the target: named (when
 * it has no name yet), then renamed over the target.  When no name can be
 * had for it in the folder, or something is mounted on the target (a file
 * bound into a container), the content goes into the target itself.
 */
bool replaceTarget(zrOsSaveFile *save) {
    if (!save->temp && !nameTemp(save))
        return refusesNewFile(errno) && writeIntoTarget(save);
    if (::rename(save->temp, save->target) == 0) {
        zrMemFree(save->temp);
        save->temp = nullptr;
        syncFolder(save->target);
        return true;
    }
    return errno == EBUSY && writeIntoTarget(save);
}

// Removes the named temporary file, if any, and closes the content
// descriptor (which lets go of its lock byte).  Leaves errno as it was.
void dropTemp(zrOsSaveFile *save) {
    int status = errno;
    if (save->temp)
        ::unlink(save->temp);
    zrMemFree(save->temp);
    save->temp = nullptr;
    if (save->fd != save->lockFd)
        zrOsClose(save->fd);
    save->fd = -1;
    errno = status;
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

bool zrOsSaveFinish(zrOsSaveFile *save, bool written) {
    bool done = written;
    if (save->way == zrOsSaveReplace)
        done = done && ::fsync(save->fd) == 0 && replaceTarget(save);
    else if (save->way == zrOsSaveInPlace)
        done = done && writeIntoTarget(save);
    else // a device or a pipe: committed as far as it takes that
        zrOsCommit(save->fd);
    dropTemp(save);
    return done;
}

void zrOsSaveClose(zrOsSaveFile *save) {
    dropTemp(save);
    // Once a replacing save has put its file in place, this is the last
    // descriptor of the old file, whose close frees its content: that is
    // left to the closer (as is the cheap close of a target left in place).
    if (save->way == zrOsSaveReplace)
        zrOsCloseSoon(save->lockFd);
    else
        zrOsClose(save->lockFd);
    zrMemFree(save->target);
    *save = zrOsSaveFile{};
}

void zrOsSetUnnamedTemporaries(bool allowed) { unnamedTemporaries.store(allowed); }
