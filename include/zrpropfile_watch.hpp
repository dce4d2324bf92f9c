// zrpropfile_watch.hpp - settings that follow their file: zr::Watcher
// tells a host what changed when its property file is rewritten, replaced
// or removed, and can swap the new content in; zr::diff compares two trees;
// zr::FileWatch is the system's folder events underneath.
//
//     auto settings = std::make_shared<zr::PropFile>(module);
//     settings->load("settings.xml");
//     zr::Watcher watcher(settings, "settings.xml", [](const zr::WatchReport &report) {
//         for (const std::string &line : zr::changeLines(report.changes))
//             std::cout << line << '\n';                 // "set window/width 1024"
//     });
//     watcher.start();                                   // its own thread
//     ... watcher.settings()->get("window/width") ...    // the latest content
//
// A save renames a new file over the old one, so the old file's identity
// says nothing about the next content: the watch is on the folder, for the
// file's name.  Linux: inotify (a file closed after writing, moved in,
// created or removed under that name; the folder itself removed or moved).
// Windows: ReadDirectoryChangesW on the folder (names and writes), and a
// look once a second whether the folder itself is still there, which no
// event of Windows tells.
//
// Where the folder's events do not tell of other machines' changes (a
// network file system: NFS, SMB, FUSE), the watch also compares the file's
// identity, size and modification time once a second; pollInterval() says
// whether it does.
#ifndef ZRPROPFILE_WATCH_HPP
#define ZRPROPFILE_WATCH_HPP

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "zrpropfile.hpp"
#include "zrpropfile_lock.hpp"

namespace zr {

/** What the events of a wait say about the watched file. */
enum class FileEvent {
    None,       /**< nothing about the file (timed out or interrupted) */
    Changed,    /**< written, replaced, created or removed */
    FolderGone, /**< the folder itself was removed or moved: no more events */
};

namespace detail {

// The folder part of a file name (with its separator) and the name.
inline std::pair<std::string, std::string> splitFileName(const std::string &file) {
#ifdef _WIN32
    size_t slash = file.find_last_of("/\\");
#else
    size_t slash = file.rfind('/');
#endif
    if (slash == std::string::npos)
        return {".", file};
    return {slash == 0 ? file.substr(0, 1) : file.substr(0, slash), file.substr(slash + 1)};
}

// What a poll compares: a replaced, rewritten or removed file changes one.
struct FileSignature {
    bool exists = false;
    uint64_t identity = 0, size = 0;
    int64_t modified = 0;
    bool operator==(const FileSignature &) const = default;
};

#ifdef _WIN32
inline FileSignature fileSignature(const std::string &file) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wideName(file).c_str(), GetFileExInfoStandard, &data))
        return {};
    return {true, 0, (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow,
            static_cast<int64_t>((uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                 data.ftLastWriteTime.dwLowDateTime)};
}
#else
inline FileSignature fileSignature(const std::string &file) {
    struct stat info;
    if (::stat(file.c_str(), &info) != 0)
        return {};
    return {true, static_cast<uint64_t>(info.st_ino), static_cast<uint64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}
#endif

} // namespace detail

/**
 * @brief The folder events about one file.  One thread waits at a time;
 * interrupt() may be called from any thread and ends the current or next
 * wait.  descriptor() hands the host's own event loop what to wait on (a
 * readable descriptor on Linux, an event handle on Windows); after it
 * signals, wait(0ms) reads what came.
 */
class FileWatch {
public:
#ifdef _WIN32
    using Descriptor = HANDLE;
#else
    using Descriptor = int;
#endif

    /** The fallback poll's interval on a network file system. */
    static constexpr std::chrono::milliseconds kNetworkPollInterval{1000};

    /**
     * Watches `file` (a UTF-8 path).  `poll` unset: events, and on a network
     * file system also a poll every kNetworkPollInterval; set: events and a
     * poll at that interval wherever the file is.
     */
    explicit FileWatch(const std::string &file,
                       std::optional<std::chrono::milliseconds> poll = std::nullopt)
        : file_(file) {
        auto [folder, name] = detail::splitFileName(file);
        folder_ = folder;
        name_ = name;
        open();
        if (poll)
            pollEvery_ = *poll;
        else if (ok() && onNetworkFileSystem())
            pollEvery_ = kNetworkPollInterval;
        last_ = signature();
    }
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;
    ~FileWatch() { close(); }

    /** Whether the folder is watched; message() says why not. */
    bool ok() const { return message_.empty(); }
    const std::string &message() const { return message_; }
    const std::string &file() const { return file_; }
    /** The interval of the fallback poll; zero when the events suffice. */
    std::chrono::milliseconds pollInterval() const { return pollEvery_; }

    /** What the host's event loop waits on. */
    Descriptor descriptor() const { return events_; }

    /**
     * Waits at most `timeout` for events about the file and reads every
     * event that is there.  Returns at the first that concerns the file,
     * after an interrupt() (None), or at the end of the timeout (None).
     */
    FileEvent wait(std::chrono::milliseconds timeout) {
        if (!ok() || gone_)
            return FileEvent::FolderGone;
        using Clock = std::chrono::steady_clock;
        auto deadline = Clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0)
                left = std::chrono::milliseconds(0);
            if (pollEvery_.count() > 0 && left > pollEvery_)
                left = pollEvery_;
            if (left > kFolderCheckInterval)
                left = kFolderCheckInterval;
            Woken woken = block(left);
            FileEvent event = woken == Woken::Events ? readEvents() : FileEvent::None;
            if (event == FileEvent::None && woken == Woken::Timeout && folderGone()) {
                gone_ = true;
                event = FileEvent::FolderGone;
            }
            if (event == FileEvent::None && pollEvery_.count() > 0 && polledChange())
                event = FileEvent::Changed;
            if (event == FileEvent::Changed)
                last_ = signature();
            if (event != FileEvent::None || woken == Woken::Interrupt || Clock::now() >= deadline)
                return event;
        }
    }

    /** Ends the current or the next wait() from any thread. */
    void interrupt() {
#ifdef _WIN32
        SetEvent(interrupt_);
#else
        char byte = 1;
        ssize_t ignored = ::write(interrupt_[1], &byte, 1);
        (void)ignored;
#endif
    }

private:
    enum class Woken { Timeout, Events, Interrupt };

    detail::FileSignature signature() const { return detail::fileSignature(file_); }
    bool polledChange() const { return signature() != last_; }

#ifdef _WIN32
    static std::wstring wide(const std::string &utf8) { return detail::wideName(utf8); }

    void fail(const std::string &what) {
        message_ = "cannot watch '" + file_ + "': " + what + ": " +
                   std::system_category().message(static_cast<int>(GetLastError()));
    }

    void open() {
        folderHandle_ = CreateFileW(wide(folder_).c_str(), FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (folderHandle_ == INVALID_HANDLE_VALUE)
            return fail(folder_);
        events_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        interrupt_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!events_ || !interrupt_)
            return fail("events");
        if (!request())
            fail(folder_);
    }

    bool request() {
        overlapped_ = {};
        overlapped_.hEvent = events_;
        DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                       FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
        return ReadDirectoryChangesW(folderHandle_, buffer_, sizeof buffer_, FALSE, filter, nullptr,
                                     &overlapped_, nullptr) != 0;
    }

    void close() {
        if (folderHandle_ != INVALID_HANDLE_VALUE) {
            CancelIo(folderHandle_);
            CloseHandle(folderHandle_);
        }
        if (events_)
            CloseHandle(events_);
        if (interrupt_)
            CloseHandle(interrupt_);
    }

    Woken block(std::chrono::milliseconds timeout) {
        HANDLE handles[] = {events_, interrupt_};
        DWORD result = WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(timeout.count()));
        if (result == WAIT_OBJECT_0)
            return Woken::Events;
        return result == WAIT_OBJECT_0 + 1 ? Woken::Interrupt : Woken::Timeout;
    }

    FileEvent readEvents() {
        DWORD bytes = 0;
        bool done = GetOverlappedResult(folderHandle_, &overlapped_, &bytes, FALSE) != 0;
        ResetEvent(events_);
        if (!done) {
            gone_ = true;
            return FileEvent::FolderGone;
        }
        // An overflow (no bytes) may have hidden the file's event.
        bool about = bytes == 0;
        std::wstring name = wide(name_);
        for (DWORD at = 0; bytes && at < bytes;) {
            auto *info = reinterpret_cast<FILE_NOTIFY_INFORMATION *>(buffer_ + at);
            std::wstring changed(info->FileName, info->FileNameLength / sizeof(WCHAR));
            if (CompareStringOrdinal(changed.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL)
                about = true;
            if (!info->NextEntryOffset)
                break;
            at += info->NextEntryOffset;
        }
        if (!request() || GetFileAttributesW(wide(folder_).c_str()) == INVALID_FILE_ATTRIBUTES) {
            gone_ = true;
            return FileEvent::FolderGone;
        }
        return about ? FileEvent::Changed : FileEvent::None;
    }

    // Remote folders: Windows names them by a UNC path or a network drive.
    bool onNetworkFileSystem() const {
        std::wstring folder = wide(folder_);
        if (folder.rfind(L"\\\\", 0) == 0 || folder.rfind(L"//", 0) == 0)
            return true;
        wchar_t full[MAX_PATH];
        if (!GetFullPathNameW(folder.c_str(), MAX_PATH, full, nullptr))
            return false;
        wchar_t root[] = {full[0], L':', L'\\', 0};
        return GetDriveTypeW(root) == DRIVE_REMOTE;
    }

    // Windows tells no watcher that the watched folder itself was removed
    // (the watch's open handle keeps it, pending deletion), so a wait looks
    // for that once a second.
    static constexpr std::chrono::milliseconds kFolderCheckInterval{1000};
    bool folderGone() const {
        FILE_STANDARD_INFO info = {};
        if (!GetFileInformationByHandleEx(folderHandle_, FileStandardInfo, &info, sizeof info))
            return true;
        return info.DeletePending ||
               GetFileAttributesW(wide(folder_).c_str()) == INVALID_FILE_ATTRIBUTES;
    }

    HANDLE folderHandle_ = INVALID_HANDLE_VALUE;
    HANDLE events_ = nullptr, interrupt_ = nullptr;
    OVERLAPPED overlapped_ = {};
    alignas(DWORD) unsigned char buffer_[16384];
#else
    void fail(const std::string &what) {
        message_ = "cannot watch '" + file_ + "': " + what + ": " +
                   std::generic_category().message(errno);
    }

    void open() {
        events_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (events_ < 0)
            return fail("inotify");
        uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        if (inotify_add_watch(events_, folder_.c_str(), mask) < 0)
            return fail(folder_);
        if (pipe2(interrupt_, O_NONBLOCK | O_CLOEXEC) != 0)
            return fail("pipe");
    }

    void close() {
        for (int fd : {events_, interrupt_[0], interrupt_[1]})
            if (fd >= 0)
                ::close(fd);
    }

    Woken block(std::chrono::milliseconds timeout) {
        pollfd fds[] = {{events_, POLLIN, 0}, {interrupt_[0], POLLIN, 0}};
        int ready;
        while ((ready = ::poll(fds, 2, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
        }
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            char drain[64];
            while (::read(interrupt_[0], drain, sizeof drain) > 0) {
            }
            return Woken::Interrupt;
        }
        return ready > 0 ? Woken::Events : Woken::Timeout;
    }

    FileEvent readEvents() {
        alignas(inotify_event) char buffer[16384];
        FileEvent result = FileEvent::None;
        ssize_t bytes;
        while ((bytes = ::read(events_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < bytes;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
                    gone_ = true;
                else if (event->mask & IN_Q_OVERFLOW)
                    result = FileEvent::Changed; // the file's event may be among those lost
                else if (event->len && name_ == event->name)
                    result = FileEvent::Changed;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return gone_ ? FileEvent::FolderGone : result;
    }

    // File systems whose folder events miss changes made on other machines.
    bool onNetworkFileSystem() const {
        static constexpr unsigned long kRemote[] = {
            0x6969,     // NFS
            0xFF534D42, // CIFS
            0xFE534D42, // SMB2
            0x517B,     // SMB
            0x65735546, // FUSE
        };
        struct statfs info;
        if (::statfs(folder_.c_str(), &info) != 0)
            return false;
        for (unsigned long type : kRemote)
            if (static_cast<unsigned long>(info.f_type) == type)
                return true;
        return false;
    }

    // inotify reports the folder's own removal.
    static constexpr std::chrono::milliseconds kFolderCheckInterval = std::chrono::hours(24);
    bool folderGone() const { return false; }

    int events_ = -1;
    int interrupt_[2] = {-1, -1};
#endif

    std::string file_, folder_, name_;
    std::chrono::milliseconds pollEvery_{0};
    std::string message_;
    bool gone_ = false;
    detail::FileSignature last_;
};

// ---- What changed between two trees -------------------------------------

/** One item as a comparison sees it: its path and its own value and link. */
struct Setting {
    std::string path;                 /**< UTF-8, components joined by "/" */
    std::optional<std::string> value; /**< the item's own value, if any */
    std::optional<std::string> link;  /**< its parent link, if any */
    bool operator==(const Setting &) const = default;
};

/** A difference at one path, with the old and the new state. */
struct Change {
    enum class Kind { Added, Removed, Changed };
    Kind kind;
    std::string path;
    std::optional<std::string> oldValue, newValue, oldLink, newLink;
    bool operator==(const Change &) const = default;
};

/**
 * The changes that turn `before` into `after` (each a tree's items in tree
 * order): first the removed paths in `before`'s order, then the added and
 * changed ones in `after`'s order.  An item whose own value or link differs
 * is Changed; one that only moved among its siblings is not.
 */
inline std::vector<Change> diff(const std::vector<Setting> &before,
                                const std::vector<Setting> &after) {
    std::map<std::string_view, const Setting *> old, now;
    for (const Setting &item : before)
        old.emplace(item.path, &item);
    for (const Setting &item : after)
        now.emplace(item.path, &item);
    std::vector<Change> changes;
    for (const Setting &item : before)
        if (!now.count(item.path))
            changes.push_back({Change::Kind::Removed, item.path, item.value, std::nullopt,
                               item.link, std::nullopt});
    for (const Setting &item : after) {
        auto was = old.find(item.path);
        if (was == old.end())
            changes.push_back({Change::Kind::Added, item.path, std::nullopt, item.value,
                               std::nullopt, item.link});
        else if (!(*was->second == item))
            changes.push_back({Change::Kind::Changed, item.path, was->second->value, item.value,
                               was->second->link, item.link});
    }
    return changes;
}

/**
 * The changes as zrprop commands that make them, one per line:
 * "rm PATH" for a removed item (not repeated for the items below it),
 * "set PATH VALUE" / "unset PATH" for a new or changed value (also for a
 * new item without one), "link PATH TARGET" / "link PATH --clear" for a
 * new or changed parent link.
 */
inline std::vector<std::string> changeLines(const std::vector<Change> &changes) {
    std::vector<std::string> lines;
    std::string removed; // the last removed path, whose items go with it
    for (const Change &change : changes) {
        const std::string &path = change.path;
        if (change.kind == Change::Kind::Removed) {
            bool below = !removed.empty() && path.size() > removed.size() &&
                         path.compare(0, removed.size(), removed) == 0 &&
                         path[removed.size()] == '/';
            if (!below) {
                lines.push_back("rm " + path);
                removed = path;
            }
            continue;
        }
        bool added = change.kind == Change::Kind::Added;
        if (change.newValue != change.oldValue || (added && !change.newLink))
            lines.push_back(change.newValue ? "set " + path + " " + *change.newValue
                                            : "unset " + path);
        if (change.newLink != change.oldLink)
            lines.push_back("link " + path + " " + (change.newLink ? *change.newLink : "--clear"));
    }
    return lines;
}

/** The items of the subtree at `path` of `file` as a comparison sees them. */
inline std::vector<Setting> snapshot(PropFile &file, const std::string &path = "") {
    std::vector<Setting> settings;
    for (Item &item : file.walk(path))
        settings.push_back({std::move(item.path),
                            item.origin == Found::Own ? std::move(item.value) : std::nullopt,
                            std::move(item.link)});
    return settings;
}

// ---- Following a file ------------------------------------------------------

/** What one delivery tells the host. */
struct WatchReport {
    std::vector<Change> changes; /**< from the host's tree to the file's content */
    bool loaded = true;          /**< false: the file could not be loaded; nothing changed */
    Error error;                 /**< why not, when !loaded */
    bool folderGone = false;     /**< the folder went away: the last report */
};

/**
 * @brief Follows one property file: when it is rewritten, replaced or
 * removed, loads it into a fresh object under the shared FileLock, compares
 * it with the host's tree and tells the host what changed.
 *
 * Reload mode swaps the fresh object in as settings(); Report mode leaves
 * the host's tree alone (each report then compares with it as it is).  A
 * file that fails to load is reported with loaded = false, and settings()
 * stays as it was.  A burst of changes (a save is several events; a script
 * may save many times) is delivered once: after the first event the
 * watcher waits until none has come for `settle` (100 ms), at most
 * `longest` (1 s) in all, then compares.
 *
 * Threads: start() runs the watcher on a thread of its own, which calls the
 * callback; or the host waits on descriptor() in its own loop and calls
 * process(), which calls the callback on the host's thread.  settings() may
 * be called from any thread: a reader keeps the object it got alive and
 * whole while a reload swaps in the next, and every PropFile call is safe
 * beside the watcher's own reads of the same object.  In Reload mode the
 * replaced object goes when its last holder lets it go: a host that changes
 * its settings and saves them on close (autosave()) would then save the old
 * tree over the new file, so such a host saves explicitly or uses Report.
 */
class Watcher {
public:
    enum class Mode { Report, Reload };
    struct Options {
        Mode mode = Mode::Reload;
        std::string below;                                /**< compare this subtree only */
        std::chrono::milliseconds settle{100};            /**< quiet time that ends a burst */
        std::chrono::milliseconds longest{1000};          /**< the longest a burst is held */
        std::chrono::milliseconds lockTimeout{10000};     /**< the wait for the FileLock */
        std::optional<std::chrono::milliseconds> poll;    /**< see FileWatch */
    };
    using Callback = std::function<void(const WatchReport &)>;

    Watcher(std::shared_ptr<PropFile> settings, std::string file, Callback callback)
        : Watcher(std::move(settings), std::move(file), std::move(callback), Options()) {}
    Watcher(std::shared_ptr<PropFile> settings, std::string file, Callback callback,
            Options options)
        : watch_(file, options.poll), file_(std::move(file)), callback_(std::move(callback)),
          options_(std::move(options)), settings_(std::move(settings)) {}
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;
    ~Watcher() { stop(); }

    /** Whether the folder is watched; message() says why not. */
    bool ok() const { return watch_.ok() && settings_ && settings_->ok(); }
    const std::string &message() const { return watch_.message(); }

    /** The host's tree: the latest loaded in Reload mode. */
    std::shared_ptr<PropFile> settings() const {
        std::lock_guard<std::mutex> hold(settingsLock_);
        return settings_;
    }

    /** Runs the watcher on its own thread until stop(); false if not ok(). */
    bool start() {
        if (!ok() || thread_.joinable())
            return ok();
        stopping_ = false;
        thread_ = std::thread([this] {
            while (!stopping_ && process(std::chrono::hours(1))) {
            }
        });
        return true;
    }
    /** Ends the thread of start(), after the delivery it may be making. */
    void stop() {
        stopping_ = true;
        watch_.interrupt();
        if (thread_.joinable())
            thread_.join();
    }

    /** For the host's own loop: ready when process() has events to read. */
    FileWatch::Descriptor descriptor() const { return watch_.descriptor(); }

    /**
     * Waits at most `timeout` for a change; on one, lets the burst settle
     * and delivers.  False once the folder is gone (reported once).
     */
    bool process(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
        FileEvent event = watch_.wait(timeout);
        if (event == FileEvent::Changed)
            event = settle();
        if (event == FileEvent::FolderGone) {
            if (!goneReported_) {
                goneReported_ = true;
                WatchReport report;
                report.loaded = false;
                report.folderGone = true;
                report.error = {0, "the folder of '" + file_ + "' is gone"};
                callback_(report);
            }
            return false;
        }
        if (event == FileEvent::Changed && !stopping_)
            deliver();
        return true;
    }

private:
    // Reads events until none has come for `settle`, or `longest` is over.
    FileEvent settle() {
        auto until = std::chrono::steady_clock::now() + options_.longest;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || stopping_)
                return FileEvent::Changed;
            FileEvent next = watch_.wait((std::min)(options_.settle, left));
            if (next == FileEvent::FolderGone)
                return next;
            if (next == FileEvent::None)
                return FileEvent::Changed;
        }
    }

    void deliver() {
        WatchReport report;
        std::shared_ptr<PropFile> current = settings();
        auto fresh = std::make_shared<PropFile>(current->module());
        {
            FileLock lock = FileLock::acquire(file_, LockMode::Shared, options_.lockTimeout);
            if (!lock.locked())
                report.error = {0, lock.message()};
            else if (!fresh->load(file_))
                report.error = fresh->error();
            report.loaded = lock.locked() && report.error.text.empty();
        }
        if (!report.loaded) {
            callback_(report);
            return;
        }
        report.changes = diff(snapshot(*current, options_.below), snapshot(*fresh, options_.below));
        if (options_.mode == Mode::Reload) {
            std::lock_guard<std::mutex> hold(settingsLock_);
            settings_ = fresh;
        }
        if (!report.changes.empty())
            callback_(report);
    }

    FileWatch watch_;
    std::string file_;
    Callback callback_;
    Options options_;
    mutable std::mutex settingsLock_;
    std::shared_ptr<PropFile> settings_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    bool goneReported_ = false;
};

} // namespace zr

#endif
