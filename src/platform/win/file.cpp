// file.cpp - opening, byte locks and replacing saves over the C runtime's
// descriptors and the Windows file calls.
//
// Divisions: names and descriptors; the byte lock; the save.
//
// Every file is opened sharing read, write and delete access.  A file that
// is open at all cannot be replaced, not even by its opener, so a save
// closes its lock descriptor just before the replace, asks again for a
// short while when a reader still has the file open, and then writes the
// committed content into the target in place.
#include "platform/file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/locking.h>
#include <windows.h>

#include "base/mem.h"
#include "base/wstr.h"
#include "platform/fdio.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide characters");

// ---- Names and descriptors ----------------------------------------------

namespace {

const wchar_t *wide(const char16_t *text) { return reinterpret_cast<const wchar_t *>(text); }

// Sets errno from the system's last error for the few causes callers tell
// apart; anything else is an access failure.
void setErrno() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        errno = ENOENT;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        errno = ENOMEM;
        break;
    default:
        errno = EACCES;
    }
}

/*
 * Opens `name` with the given access and disposition (OPEN_EXISTING,
 * CREATE_NEW, OPEN_ALWAYS) as a C runtime descriptor, sharing everything.
 * The descriptor, or -1 with errno set.
 */
int openShared(const char16_t *name, DWORD access, DWORD disposition) {
    HANDLE handle = CreateFileW(wide(name), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        setErrno();
        return -1;
    }
    int flags = access == GENERIC_READ ? _O_RDONLY : 0;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

} // namespace

int zrOsOpenRead(const char16_t *name) { return openShared(name, GENERIC_READ, OPEN_EXISTING); }

void zrOsClose(int fd) {
    if (fd >= 0)
        ::_close(fd);
}

// ---- The byte lock --------------------------------------------------------

namespace {

constexpr int kLockAttempts = 10;
std::atomic<long> lockRetryMilliseconds{1000};
std::atomic<long> lockWaits{0};

// Locks or unlocks the first byte; the runtime's range starts at the
// descriptor's position, which a transfer moves.
bool setByteLock(int fd, int mode) {
    return ::_lseeki64(fd, 0, SEEK_SET) == 0 && ::_locking(fd, mode, 1) == 0;
}

/*
 * Runs attempt() until it succeeds, calling pause() between two tries while
 * held() says that the cause is another holder; ten attempts at most.
 */
template <typename Attempt, typename Held, typename Pause>
bool retryWhileHeld(Attempt attempt, Held held, Pause pause) {
    for (int tries = 1;; ++tries) {
        if (attempt())
            return true;
        if (!held() || tries == kLockAttempts)
            return false;
        pause();
    }
}

} // namespace

// The runtime's own waiting lock (LK_LOCK) retries once a second; this asks
// without waiting (LK_NBLCK) and waits itself, so that tests can shorten it.
// The system's error tells a held lock from a file that takes none (a
// device); not every runtime maps it to errno.
bool zrOsLockByte(int fd) {
    if (fd < 0)
        return false;
    return retryWhileHeld(
        [fd] { return setByteLock(fd, _LK_NBLCK); },
        [] { return GetLastError() == ERROR_LOCK_VIOLATION; },
        [] {
            lockWaits.fetch_add(1);
            Sleep(static_cast<DWORD>(lockRetryMilliseconds.load()));
        });
}

void zrOsUnlockByte(int fd) {
    if (fd >= 0)
        setByteLock(fd, _LK_UNLCK);
}

void zrOsSetLockRetryInterval(long milliseconds) { lockRetryMilliseconds.store(milliseconds); }

long zrOsLockWaits() { return lockWaits.load(); }

// ---- The save -------------------------------------------------------------

namespace {

constexpr int kTempAttempts = 64;
constexpr DWORD kReplacePauseMilliseconds = 2;
std::atomic<uint64_t> tempCounter{0};

// Length of the folder part of path, its last separator included (0: none).
size_t folderLength(const char16_t *path) {
    size_t length = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == u'\\' || path[i] == u'/' || (i == 1 && path[i] == u':'))
            length = i + 1;
    return length;
}

// A name for a temporary file beside target: ".<name>.<16 hex digits>.tmp"
// in the same folder, so that the replace stays on one volume.
char16_t *tempName(const char16_t *target) {
    LARGE_INTEGER now = {};
    QueryPerformanceCounter(&now);
    uint64_t mix = (tempCounter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
                   (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^
                   static_cast<uint64_t>(now.QuadPart);
    size_t folder = folderLength(target);
    size_t name = zrWLen(target + folder);
    char16_t *out = zrMemAllocArray<char16_t>(folder + name + 22 + 1);
    if (!out) {
        errno = ENOMEM;
        return nullptr;
    }
    char16_t *at = out;
    for (size_t i = 0; i < folder; ++i)
        *at++ = target[i];
    *at++ = u'.';
    for (size_t i = 0; i < name; ++i)
        *at++ = target[folder + i];
    *at++ = u'.';
    for (int shift = 60; shift >= 0; shift -= 4)
        *at++ = u"0123456789abcdef"[(mix >> shift) & 0xF];
    for (const char16_t *tail = u".tmp"; *tail;)
        *at++ = *tail++;
    *at = 0;
    return out;
}

// Creates a new, empty temporary file beside save->target.  False when the
// folder takes no new file (or memory runs out, errno ENOMEM).
bool createTemp(zrOsSaveFile *save) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        char16_t *temp = tempName(save->target);
        if (!temp)
            return false;
        int fd = openShared(temp, GENERIC_WRITE, CREATE_NEW);
        if (fd >= 0) {
            save->fd = fd;
            save->temp = temp;
            return true;
        }
        zrMemFree(temp);
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// The path that the replace must take: the final path of the open target,
// so that a symbolic link keeps pointing at the saved file; the name as
// given when the system cannot tell it.
char16_t *finalPath(int fd, const char16_t *name) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD units = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
    char16_t *path = units ? zrMemAllocArray<char16_t>(units) : nullptr;
    if (path && GetFinalPathNameByHandleW(handle, reinterpret_cast<wchar_t *>(path), units,
                                          FILE_NAME_NORMALIZED) < units)
        return path;
    zrMemFree(path);
    return zrWDup(name);
}

// Prepares the save of an existing target, open for writing as lockFd.
bool openExisting(zrOsSaveFile *save, const char16_t *name) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(save->lockFd));
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        save->target = finalPath(save->lockFd, name);
        if (!save->target) {
            errno = ENOMEM;
            return false;
        }
        if (createTemp(save))
            return true;
        if (errno == ENOMEM)
            return false;
        save->truncate = true;
    } else if (!(save->target = zrWDup(name))) {
        errno = ENOMEM;
        return false;
    }
    // A device, a pipe or a folder that refuses a new file: write in place.
    save->fd = save->lockFd;
    return true;
}

// Prepares the save of a target that does not exist yet.  A name without a
// last component is opened in place, which fails as "wb" would.
bool openMissing(zrOsSaveFile *save, const char16_t *name) {
    save->target = zrWDup(name);
    if (!save->target) {
        errno = ENOMEM;
        return false;
    }
    if (save->target[folderLength(name)] != 0) {
        if (createTemp(save))
            return true;
        if (errno == ENOMEM)
            return false;
    }
    int fd = openShared(name, GENERIC_WRITE, OPEN_ALWAYS);
    if (fd < 0)
        return false;
    save->fd = save->lockFd = fd;
    save->truncate = true;
    return true;
}

// True when the last call failed because the file is open elsewhere.
bool inUse() {
    DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// Moves the committed temporary file over the target, asking again for a
// short while when a reader has the target open.
bool replaceTarget(const zrOsSaveFile *save) {
    return retryWhileHeld(
        [save] {
            return MoveFileExW(wide(save->temp), wide(save->target),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        },
        inUse, [] { Sleep(kReplacePauseMilliseconds); });
}

// Rewrites the target itself with the committed temporary file, under the
// byte lock, for a target that stays open elsewhere: it then gets its
// content in place, as a plain "wb" save would have written it.
bool copyIntoTarget(const zrOsSaveFile *save) {
    int from = openShared(save->temp, GENERIC_READ, OPEN_EXISTING);
    int to = from < 0 ? -1 : openShared(save->target, GENERIC_WRITE, OPEN_EXISTING);
    bool locked = zrOsLockByte(to);
    bool copied = to >= 0 && ::_chsize_s(to, 0) == 0;
    char chunk[4096];
    long got = 0;
    while (copied && (got = zrOsRead(from, chunk, sizeof chunk)) > 0)
        copied = zrOsWrite(to, chunk, static_cast<size_t>(got)) == got;
    copied = copied && got == 0 && ::_commit(to) == 0;
    int status = errno;
    if (locked)
        zrOsUnlockByte(to);
    zrOsClose(to);
    zrOsClose(from);
    errno = status;
    return copied;
}

} // namespace

bool zrOsSaveOpen(zrOsSaveFile *save, const char16_t *name) {
    *save = zrOsSaveFile{};
    save->lockFd = openShared(name, GENERIC_WRITE, OPEN_EXISTING);
    bool opened = false;
    if (save->lockFd >= 0)
        opened = openExisting(save, name);
    else if (errno == ENOENT)
        opened = openMissing(save, name);
    if (!opened) {
        int status = errno;
        zrOsSaveClose(save);
        errno = status;
    }
    return opened;
}

bool zrOsSaveStart(zrOsSaveFile *save) {
    return !save->truncate || ::_chsize_s(save->fd, 0) == 0;
}

/*
 * The target cannot be replaced while it is open, so the lock descriptor is
 * let go first (its byte lock with it) and cleared, which makes the
 * caller's later unlock a no-op.  A saver that takes the lock in between
 * replaces the target after this one: the last complete file wins.  When a
 * reader keeps the target open, the content is copied into it instead.
 */
bool zrOsSaveFinish(zrOsSaveFile *save, bool written) {
    if (!save->temp) {
        save->fd = -1; // the target itself, closed with the lock descriptor
        return written;
    }
    bool done = written && ::_commit(save->fd) == 0;
    done = ::_close(save->fd) == 0 && done;
    save->fd = -1;
    bool replaced = false;
    if (done) {
        zrOsUnlockByte(save->lockFd);
        zrOsClose(save->lockFd);
        save->lockFd = -1;
        replaced = replaceTarget(save);
        done = replaced || (inUse() && copyIntoTarget(save));
    }
    if (!replaced) {
        int status = errno;
        DeleteFileW(wide(save->temp));
        errno = status;
    }
    zrMemFree(save->temp);
    save->temp = nullptr;
    return done;
}

void zrOsSaveClose(zrOsSaveFile *save) {
    if (save->temp) {
        zrOsClose(save->fd);
        DeleteFileW(wide(save->temp));
        zrMemFree(save->temp);
    } else if (save->fd >= 0 && save->fd != save->lockFd) {
        zrOsClose(save->fd);
    }
    zrOsClose(save->lockFd);
    zrMemFree(save->target);
    *save = zrOsSaveFile{};
}
