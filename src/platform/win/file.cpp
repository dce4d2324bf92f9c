// file.cpp - opening, byte locks and replacing saves over the C runtime's
// descriptors and the Windows file calls.
//
// Divisions: names and descriptors; the byte lock; the save.
//
// Every file is opened sharing read, write and delete access.  A file that
// is open at all cannot be replaced, not even by its opener, so a save
// closes its lock descriptor just before the replace, asks again for a
// short while when a reader still has the file open, and then writes the
// committed content into the target in place.  A save holds its named
// temporary file open until the end; one that nobody holds is the
// leftover of a killed save, which the next save of the target removes.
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
constexpr size_t kHexDigits = 16; // of a temporary name's random part
std::atomic<uint64_t> tempCounter{0};

// Length of the folder part of path, its last separator included (0: none).
size_t folderLength(const char16_t *path) {
    size_t length = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == u'\\' || path[i] == u'/' || (i == 1 && path[i] == u':'))
            length = i + 1;
    return length;
}

// A heap copy of the first `length` units of `text` followed by `tail`.
char16_t *joinPath(const char16_t *text, size_t length, const char16_t *tail) {
    size_t tailLength = zrWLen(tail);
    char16_t *out = zrMemAllocArray<char16_t>(length + tailLength + 1);
    if (!out) {
        errno = ENOMEM;
        return nullptr;
    }
    for (size_t i = 0; i < length; ++i)
        out[i] = text[i];
    for (size_t i = 0; i <= tailLength; ++i)
        out[length + i] = tail[i];
    return out;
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
    char16_t tail[1 + MAX_PATH + 1 + kHexDigits + 5];
    size_t name = zrWLen(target + folder);
    if (name > MAX_PATH) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    char16_t *at = tail;
    *at++ = u'.';
    for (size_t i = 0; i < name; ++i)
        *at++ = target[folder + i];
    *at++ = u'.';
    for (int shift = 60; shift >= 0; shift -= 4)
        *at++ = u"0123456789abcdef"[(mix >> shift) & 0xF];
    for (const char16_t *end = u".tmp"; *end;)
        *at++ = *end++;
    *at = 0;
    return joinPath(target, folder, tail);
}

// True when entry is a name that tempName gives for a target named name.
bool isTempNameOf(const char16_t *entry, const char16_t *name) {
    size_t length = zrWLen(name);
    if (entry[0] != u'.' || entry[length + 1] != u'.')
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (entry[1 + i] != name[i])
            return false;
    }
    const char16_t *digits = entry + length + 2;
    for (size_t i = 0; i < kHexDigits; ++i) {
        char16_t unit = digits[i];
        if (!((unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f')))
            return false;
    }
    const char16_t *end = digits + kHexDigits;
    return end[0] == u'.' && end[1] == u't' && end[2] == u'm' && end[3] == u'p' && !end[4];
}

/*
 * Removes the named temporary files that earlier saves of target left
 * behind when they were killed.  A save holds its temporary file open
 * until the file has replaced the target, so one that can be opened
 * without sharing belongs to no save any more; it goes when that handle
 * closes.  Leaves errno as it was.
 */
void sweepAbandoned(const char16_t *target) {
    int status = errno;
    size_t folder = folderLength(target);
    const char16_t *name = target + folder;
    char16_t *pattern = joinPath(target, folder, u".*.tmp");
    WIN32_FIND_DATAW found;
    HANDLE search = pattern ? FindFirstFileW(wide(pattern), &found) : INVALID_HANDLE_VALUE;
    zrMemFree(pattern);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const char16_t *entry = reinterpret_cast<const char16_t *>(found.cFileName);
            char16_t *path = isTempNameOf(entry, name) ? joinPath(target, folder, entry) : nullptr;
            HANDLE unheld = path ? CreateFileW(wide(path), DELETE, 0, nullptr, OPEN_EXISTING,
                                               FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                               nullptr)
                                 : INVALID_HANDLE_VALUE;
            if (unheld != INVALID_HANDLE_VALUE)
                CloseHandle(unheld);
            zrMemFree(path);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    errno = status;
}

// Creates a new, empty temporary file beside save->target.  False when the
// folder takes no new file (or memory runs out, errno ENOMEM).
bool createTemp(zrOsSaveFile *save) {
    sweepAbandoned(save->target);
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        char16_t *temp = tempName(save->target);
        if (!temp)
            return false;
        int fd = openShared(temp, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
        if (fd >= 0) {
            save->fd = fd;
            save->temp = temp;
            save->way = zrOsSaveReplace;
            return true;
        }
        zrMemFree(temp);
        if (errno != EEXIST)
            return false;
    }
    return false;
}

/*
 * Readies a save in place: the content is gathered in a file of the
 * system's temporary folder that the system deletes when it is closed,
 * also when the process dies.
 */
bool gatherInPlace(zrOsSaveFile *save) {
    save->way = zrOsSaveInPlace;
    wchar_t folder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        errno = ENOENT;
        return false;
    }
    const char16_t *home = reinterpret_cast<const char16_t *>(folder);
    char16_t *base = joinPath(home, length, u"zrpropfile");
    char16_t *path = base ? tempName(base) : nullptr;
    zrMemFree(base);
    if (!path)
        return false;
    HANDLE handle = CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    zrMemFree(path);
    if (handle == INVALID_HANDLE_VALUE) {
        setErrno();
        return false;
    }
    save->fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (save->fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return false;
    }
    return true;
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
    if (GetFileType(handle) != FILE_TYPE_DISK) { // a device or a pipe
        save->target = zrWDup(name);
        save->fd = save->lockFd;
        if (!save->target)
            errno = ENOMEM;
        return save->target != nullptr;
    }
    save->target = finalPath(save->lockFd, name);
    if (!save->target) {
        errno = ENOMEM;
        return false;
    }
    if (createTemp(save))
        return true;
    return errno != ENOMEM && gatherInPlace(save);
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
    save->lockFd = openShared(name, GENERIC_WRITE, OPEN_ALWAYS);
    return save->lockFd >= 0 && gatherInPlace(save);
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

/*
 * Writes the complete content of `from` into the target `to` once the room
 * for all of it is secured, and commits it: a target to be longer is first
 * made as long (given back when that fails), so that a full disk stops the
 * save before the first byte of the old content changes.
 */
bool writeIntoTarget(int from, int to) {
    int64_t size = ::_filelengthi64(from), old = ::_filelengthi64(to);
    if (size < 0 || old < 0)
        return false;
    if (size > old && ::_chsize_s(to, size) != 0) {
        int status = errno;
        ::_chsize_s(to, old);
        errno = status;
        return false;
    }
    char chunk[16 * 1024];
    long got = 0;
    bool copied = zrOsSeekStart(from, 0) && zrOsSeekStart(to, 0);
    while (copied && (got = zrOsRead(from, chunk, sizeof chunk)) > 0)
        copied = zrOsWrite(to, chunk, static_cast<size_t>(got)) == got;
    return copied && got == 0 && ::_chsize_s(to, size) == 0 && ::_commit(to) == 0;
}

// Writes the committed temporary file into the target, under the byte
// lock, for a target that stays open elsewhere: it then gets its content
// in place, as a plain "wb" save would have written it.
bool copyIntoTarget(const zrOsSaveFile *save) {
    int to = openShared(save->target, GENERIC_WRITE, OPEN_EXISTING);
    bool locked = zrOsLockByte(to);
    bool copied = to >= 0 && writeIntoTarget(save->fd, to);
    int status = errno;
    if (locked)
        zrOsUnlockByte(to);
    zrOsClose(to);
    errno = status;
    return copied;
}

/*
 * Puts the committed temporary file in place.  The target cannot be
 * replaced while it is open, so the lock descriptor is let go first (its
 * byte lock with it) and cleared, which makes the caller's later unlock a
 * no-op.  A saver that takes the lock in between replaces the target after
 * this one: the last complete file wins.  When a reader keeps the target
 * open, the content is copied into it instead.  The temporary file stays
 * open until then, so that no sweep takes it for abandoned.
 */
bool putTempInPlace(zrOsSaveFile *save) {
    zrOsUnlockByte(save->lockFd);
    zrOsClose(save->lockFd);
    save->lockFd = -1;
    if (replaceTarget(save)) {
        zrMemFree(save->temp);
        save->temp = nullptr;
        return true;
    }
    return inUse() && copyIntoTarget(save);
}

// Closes the content descriptor and removes a temporary file that did not
// replace the target.  Leaves errno as it was.
void dropTemp(zrOsSaveFile *save) {
    int status = errno;
    if (save->fd != save->lockFd)
        zrOsClose(save->fd);
    save->fd = -1;
    if (save->temp)
        DeleteFileW(wide(save->temp));
    zrMemFree(save->temp);
    save->temp = nullptr;
    errno = status;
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

bool zrOsSaveFinish(zrOsSaveFile *save, bool written) {
    bool done = written;
    if (save->way == zrOsSaveReplace)
        done = done && ::_commit(save->fd) == 0 && putTempInPlace(save);
    else if (save->way == zrOsSaveInPlace)
        done = done && writeIntoTarget(save->fd, save->lockFd);
    else // a device or a pipe: committed as far as it takes that
        zrOsCommit(save->fd);
    dropTemp(save);
    return done;
}

void zrOsSaveClose(zrOsSaveFile *save) {
    dropTemp(save);
    zrOsClose(save->lockFd);
    zrMemFree(save->target);
    *save = zrOsSaveFile{};
}

// Windows has no unnamed files: every temporary file is named.
void zrOsSetUnnamedTemporaries(bool) {}
