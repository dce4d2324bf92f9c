// zrpropfile_lock.hpp - zr::FileLock, the inter-process lock that keeps a
// read-modify-write of one property file whole when several programs edit
// it (zrprop's changing commands, zr::edit in a host).
//
//     zr::FileLock lock = zr::FileLock::acquire("settings.xml", zr::LockMode::Exclusive);
//     if (!lock.locked()) { std::cerr << lock.message() << '\n'; return; }
//     ... load, change, save ...
//     // the destructor (or lock.release()) lets the next program in
//
// The module locks the first byte of a file for one load or one save only;
// a program that loads, changes and saves needs one lock across all three,
// or two such programs lose each other's changes.  Readers take it shared,
// so they never see the file between the load and the save of a writer.
//
// Where the lock lives:
//  - a lock file ".<name>.lock" beside the property file, created on first
//    use and never removed (removing it would let two programs hold locks on
//    two different files of the same name).  Not the property file itself:
//    a save renames a new file over it, and a lock on the old file would
//    guard nothing once it is replaced.  The lock file is a different file
//    from the one the module locks, so the two locks never meet.
//  - where the folder takes no new file, the property file itself: saves
//    there are written in place, so the file keeps its identity.
//  - where neither can be opened (the folder or the file is missing or
//    unreadable), nothing: the lock is taken as held, and the program's own
//    load or save reports the real reason.
//
// Linux locks with flock(2), Windows with LockFileEx on a range far past
// the end of the file, which leaves the content readable.  Locks are
// advisory: they order the programs that take them and nobody else.  On a
// network file system the lock is as good as the server's locking.
#ifndef ZRPROPFILE_LOCK_HPP
#define ZRPROPFILE_LOCK_HPP

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>

namespace zr {

/** Shared for commands that only read, exclusive for those that change. */
enum class LockMode { Shared, Exclusive };

/** What acquire() came to. */
enum class LockStatus {
    Locked,   /**< held (or nothing to hold: see the file comment) */
    TimedOut, /**< another program held it for the whole wait */
    Failed,   /**< the lock file could not be opened or locked */
};

namespace detail {

// ".<name>.lock" in the folder of `file`.
inline std::string lockFileName(const std::string &file) {
#ifdef _WIN32
    size_t slash = file.find_last_of("/\\");
#else
    size_t slash = file.rfind('/');
#endif
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    return file.substr(0, start) + "." + file.substr(start) + ".lock";
}

inline std::string secondsText(std::chrono::milliseconds wait) {
    auto tenths = (wait.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") +
           " s";
}

#ifdef _WIN32

using LockHandle = HANDLE;
inline const LockHandle kNoLockHandle = INVALID_HANDLE_VALUE;

// The range locked: one byte far past any real content, so that the lock,
// mandatory on Windows, never stands in the way of reading the file.
inline constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

inline std::wstring wideName(const std::string &utf8) {
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                     nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

inline LockHandle openForLock(const std::string &name, bool create, int &error) {
    HANDLE handle = CreateFileW(wideName(name).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_HIDDEN,
                                nullptr);
    error = handle == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
    return handle;
}

inline bool folderRefusesNewFile(int error) { return error == ERROR_ACCESS_DENIED; }
inline bool folderMissing(int error) { return error == ERROR_PATH_NOT_FOUND; }
inline bool lockFileExists(const std::string &name) {
    return GetFileAttributesW(wideName(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}
inline std::string systemText(int error) { return std::system_category().message(error); }

// One attempt; sets `busy` when another holder has it.
inline bool tryLock(LockHandle handle, LockMode mode, bool &busy, int &error) {
    OVERLAPPED at = {};
    at.OffsetHigh = kLockOffsetHigh;
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY |
                  (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(handle, flags, 0, 1, 0, &at))
        return true;
    error = static_cast<int>(GetLastError());
    busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
    return false;
}

inline void unlockAndClose(LockHandle handle) {
    OVERLAPPED at = {};
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(handle, 0, 1, 0, &at);
    CloseHandle(handle);
}

inline void pause(std::chrono::milliseconds wait) { Sleep(static_cast<DWORD>(wait.count())); }

#else

using LockHandle = int;
inline constexpr LockHandle kNoLockHandle = -1;

inline LockHandle openForLock(const std::string &name, bool create, int &error) {
    // flock needs no write access, so a lock file that others created
    // read-only for us still serves.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    error = fd < 0 ? errno : 0;
    return fd;
}

inline bool folderRefusesNewFile(int error) { return error == EACCES || error == EROFS; }
inline bool folderMissing(int error) { return error == ENOENT || error == ENOTDIR; }
inline bool lockFileExists(const std::string &name) { return ::access(name.c_str(), F_OK) == 0; }
inline std::string systemText(int error) { return std::generic_category().message(error); }

inline bool tryLock(LockHandle fd, LockMode mode, bool &busy, int &error) {
    int operation = (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int result;
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    if (result == 0)
        return true;
    error = errno;
    busy = error == EWOULDBLOCK;
    return false;
}

inline void unlockAndClose(LockHandle fd) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

inline void pause(std::chrono::milliseconds wait) {
    timespec span = {static_cast<time_t>(wait.count() / 1000),
                     static_cast<long>(wait.count() % 1000) * 1000000L};
    while (::nanosleep(&span, &span) != 0 && errno == EINTR) {
    }
}

#endif

} // namespace detail

/**
 * @brief The inter-process lock of one property file (see the file comment).
 *
 * Move-only; the destructor releases it.  Threads of one process that each
 * acquire it exclude each other as processes do.
 */
class FileLock {
public:
    /** Holds nothing. */
    FileLock() = default;
    FileLock(FileLock &&other) noexcept { *this = std::move(other); }
    FileLock &operator=(FileLock &&other) noexcept {
        if (this != &other) {
            release();
            handle_ = std::exchange(other.handle_, detail::kNoLockHandle);
            status_ = other.status_;
            message_ = std::move(other.message_);
            path_ = std::move(other.path_);
        }
        return *this;
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock() { release(); }

    /**
     * Takes the lock of the property file `file` (a UTF-8 path), waiting at
     * most `timeout` while another program holds it.  Check locked(); on
     * failure message() says why in words.
     */
    static FileLock acquire(const std::string &file, LockMode mode,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        FileLock lock;
        lock.status_ = LockStatus::Failed;
        if (!lock.open(file))
            return lock;
        if (lock.handle_ == detail::kNoLockHandle) {
            lock.status_ = LockStatus::Locked;
            return lock;
        }
        lock.wait(file, mode, timeout);
        return lock;
    }

    LockStatus status() const { return status_; }
    bool locked() const { return status_ == LockStatus::Locked; }
    /** Why it is not locked; empty when it is. */
    const std::string &message() const { return message_; }
    /** The file the lock is held on; empty when it holds nothing. */
    const std::string &path() const { return path_; }

    /** Lets the next program in; then holds nothing. */
    void release() {
        if (handle_ != detail::kNoLockHandle)
            detail::unlockAndClose(std::exchange(handle_, detail::kNoLockHandle));
        path_.clear();
    }

private:
    // Opens the file to lock (see the file comment); leaves no handle when
    // there is nothing to hold, and false with message_ when it cannot.
    bool open(const std::string &file) {
        std::string lockFile = detail::lockFileName(file);
        int error = 0;
        handle_ = detail::openForLock(lockFile, true, error);
        if (handle_ != detail::kNoLockHandle) {
            path_ = lockFile;
            return true;
        }
        if (detail::folderRefusesNewFile(error) && !detail::lockFileExists(lockFile)) {
            handle_ = detail::openForLock(file, false, error);
            if (handle_ != detail::kNoLockHandle)
                path_ = file;
            return true;
        }
        if (detail::folderMissing(error))
            return true;
        message_ = "cannot lock '" + file + "': " + lockFile + ": " + detail::systemText(error);
        return false;
    }

    // Tries until the lock is had or `timeout` has passed, pausing a little
    // longer each time (1 ms up to 50 ms) so that a short hold costs little.
    void wait(const std::string &file, LockMode mode, std::chrono::milliseconds timeout) {
        using Clock = std::chrono::steady_clock;
        auto deadline = Clock::now() + timeout;
        std::chrono::milliseconds pauseFor(1);
        for (;;) {
            bool busy = false;
            int error = 0;
            if (detail::tryLock(handle_, mode, busy, error)) {
                status_ = LockStatus::Locked;
                return;
            }
            if (!busy) {
                message_ = "cannot lock '" + file + "': " + path_ + ": " + detail::systemText(error);
                break;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                status_ = LockStatus::TimedOut;
                message_ = "'" + file + "' is being changed by another program: gave up after " +
                           detail::secondsText(timeout) + " waiting for its lock (" + path_ + ")";
                break;
            }
            detail::pause((std::min)(pauseFor, left));
            pauseFor = (std::min)(pauseFor * 2, std::chrono::milliseconds(50));
        }
        release();
    }

    detail::LockHandle handle_ = detail::kNoLockHandle;
    LockStatus status_ = LockStatus::Locked;
    std::string message_;
    std::string path_;
};

} // namespace zr

#endif
