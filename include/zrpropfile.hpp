// zrpropfile.hpp - header-only C++ host layer over zrpropfile.h: loading
// the module, owned objects, typed values, walks, and a change of a file by
// one program at a time.
//
//     zr::Module module;                          // "libzrpropfile.so.7", or a path
//     zr::PropFile settings(module);
//     switch (settings.load("settings.xml")) {
//     case zr::LoadStatus::Loaded: case zr::LoadStatus::Missing: break; // first run: defaults
//     default: std::cerr << settings.error().text << '\n';             // unreadable or refused
//     }
//     std::optional<int> width = settings.get("window/width", 640); // 640 when unset
//     if (!width) std::cerr << settings.error().text << '\n';       // "wide" is no int
//     std::optional<bool> maximized = settings.get<bool>("window/maximized");
//     settings.set("window/width", 1024);
//     for (const zr::Item &item : settings.walk("window"))
//         std::cout << item.path << " = " << item.value.value_or("") << '\n';
//
//     // Load, change and save under the file's inter-process lock, which
//     // zrprop takes too: neither loses the other's changes.
//     zr::EditResult done = zr::edit("settings.xml", [](zr::PropFile &file) {
//         file.set("stats/runs", file.get("stats/runs", 0).value_or(0) + 1);
//     });
//     if (!done) std::cerr << done.error.text << '\n';
//
// Errors: nothing in this header throws (only its allocations may
// throw std::bad_alloc).  Loading and creation are checked with ok() or
// operator bool; every call returns bool, std::optional or a result to
// switch on, and sets or clears error() (see Error): the status code and
// the message of the calling thread's last call on that object.  The
// module's own codes are in zrpropfile.h; the helper's are kStatusBadText
// (a value's text is not of the asked type), kStatusNoFile and
// kStatusLocked.
//
// Messages: the module sends each failure to its system library, and the
// helper asks that library for the calling thread's last one
// (ZRSYS_LASTMESSAGE).  The stand-in libzrsys7.so answers it.  A system
// library that does not keeps the messages to itself (its own log): then
// error() holds code 0 and the text "[zrpropfile] the call failed (no
// message from the system library)" for the module's failures, while the
// helper's own failures and a load()'s LoadStatus keep their meaning.
//
// Typed values: get<T>(path) and set(path, value) take bool, the integer
// types (signed char and unsigned char as int8_t and uint8_t; the
// character types are texts) and the floating types, besides std::string
// and std::u16string.  Each has one text form, the same in every locale:
//  - bool: written "true" or "false"; read also "1"/"0", "yes"/"no",
//    "on"/"off", in any case;
//  - integers: decimal, a '-' for negatives, no '+', spaces or base prefix;
//    a text outside the type's range is refused;
//  - floating: the shortest decimal text that reads back as the same value
//    (std::to_chars: "0.1", "1e+21", "-0"); read in decimal or scientific
//    form (std::from_chars).  Infinities are "inf" and "-inf" ("infinity"
//    is read too, in any case); any NaN is written "nan", and "nan" reads
//    as a quiet NaN.  A text beyond the type's range is refused.
// The whole text must be the value.  get<T>(path, fallback) gives the
// fallback only when the path has no value (not found, or an item without
// one); a text that is not of the type gives none, with kStatusBadText.
//
// Strings are UTF-16 (std::u16string) as at the binary interface; every
// call also has an overload taking and giving UTF-8 std::string, which is
// the one taken without an argument (children(), enumerate(), walk()).
// The module's 8-bit codes, which depend on the C locale, are not used.
//
// Threads: one PropFile may be shared by many threads, as the module's
// object is: reads run in parallel under its lock, changes one at a time,
// and each thread's error() tells of its own calls.  Moving, assigning and
// close() are not for an object other threads are using.  A Module may be
// shared too.
//
// Lifetime: a PropFile keeps its Module's library loaded; the library is
// closed when the last Module copy and PropFile using it are gone.  The
// destructor saves as close() does when autosave() was asked, but only
// close() tells whether that save succeeded.
//
// Finding the module: a bare name is searched by the dynamic loader; a
// host built on the installed package has it loaded with the program (the
// package links it, with a run path to its folder).  On Windows the module is
// "zrpropfile.dll", searched in the safe folders only, and this layer takes
// the records' strings as char16_t: it includes zrpropfile.h with
// ZR_WCHAR_CHAR16, so include it before zrpropfile.h (or define that
// first).  File names given as std::string are UTF-8 there too.
#ifndef ZRPROPFILE_HPP
#define ZRPROPFILE_HPP

#ifdef _WIN32
#ifndef ZR_WCHAR_CHAR16
#define ZR_WCHAR_CHAR16
#endif
#include <windows.h>
#else
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "zrpropfile.h"
#include "zrpropfile_lock.hpp"

static_assert(std::is_same_v<zrwchar, char16_t>,
              "zrpropfile.hpp takes zrwchar as char16_t: include it before zrpropfile.h");

namespace zr {

#ifdef _WIN32
/** The module's file name as a host loads it. */
inline constexpr const char *kModuleFile = "zrpropfile.dll";
/** The system library the module reports to, installed beside it. */
inline constexpr const char *kSystemLibraryFile = "zrsys7.dll";
#else
/** The module's file name as a runtime host loads it (its SONAME). */
inline constexpr const char *kModuleFile = "libzrpropfile.so.7";
/** The system library the module reports to, installed beside it. */
inline constexpr const char *kSystemLibraryFile = "libzrsys7.so";
#endif

/** A failure: the message's status code (0 when unknown) and its text (UTF-8). */
struct Error {
    uint32_t code = 0;
    std::string text;
};

/** Where a property's value comes from: the result of PropFile::test(). */
enum class Found : int32_t {
    None = ZRPF_FOUND_NONE,           /**< no such property */
    Empty = ZRPF_FOUND_EMPTY,         /**< it exists but yields no value (or is the root) */
    Own = ZRPF_FOUND_OWN,             /**< its own value */
    Inherited = ZRPF_FOUND_INHERITED, /**< through a parent link */
    Default = ZRPF_FOUND_DEFAULT,     /**< from below the "default" item */
};

/**
 * One item of PropFile::walk(): plain data that compares equal when every
 * field does, so that two walks can be compared item by item.  `String` is
 * std::string (UTF-8) or std::u16string.
 */
template <typename String> struct BasicItem {
    String path;    /**< from the root, components joined by '/' */
    String name;    /**< the item's own name, the path's last component */
    size_t depth;   /**< 0 for the walk's first level, +1 a level below */
    /** Where get(path) finds the value; Empty also for an item without a
     *  value of its own whose parent link leads nowhere.  None for an item
     *  that is in the tree but that no path reaches: a name holding a
     *  separator or empty (as a hand-written file may have it), or one
     *  nested deeper than the module resolves.  Such an item has no value
     *  or link, and the walk does not go below it. */
    Found origin;
    std::optional<String> value; /**< what get(path) gives; none for None and Empty */
    std::optional<String> link;  /**< the parent link as stored; none without one */

    bool operator==(const BasicItem &other) const {
        return path == other.path && name == other.name && depth == other.depth &&
               origin == other.origin && value == other.value && link == other.link;
    }
    bool operator!=(const BasicItem &other) const { return !(*this == other); }
};
using Item = BasicItem<std::string>;
using Item16 = BasicItem<std::u16string>;

// ---- UTF-8 <-> UTF-16 ------------------------------------------------------

namespace detail {

inline void appendUtf16(std::u16string &out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

inline void appendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i], advancing i; malformed input
// (bad lead, missing continuation, overlong form, surrogate) gives U+FFFD.
inline char32_t decodeUtf8(std::string_view text, size_t &i) {
    static constexpr struct { unsigned char mask, lead; int extra; char32_t min; } kForms[] = {
        {0x80, 0x00, 0, 0}, {0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000},
    };
    auto byte = static_cast<unsigned char>(text[i++]);
    for (const auto &form : kForms) {
        if ((byte & form.mask) != form.lead)
            continue;
        char32_t c = byte & static_cast<unsigned char>(~form.mask);
        for (int k = 0; k < form.extra; ++k) {
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
                return 0xFFFD;
            c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
        }
        bool valid = c >= form.min && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        return valid ? c : 0xFFFD;
    }
    return 0xFFFD;
}

inline bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The path's components joined by single '/': "a\\b//" and "/a/b" are "a/b".
inline std::u16string joinedPath(std::u16string_view path) {
    std::u16string out;
    for (size_t i = 0; i < path.size();) {
        size_t end = i;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        if (end > i)
            out.append(out.empty() ? u"" : u"/").append(path.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

inline std::u16string lastComponent(const std::u16string &joined) {
    return joined.substr(joined.rfind(u'/') + 1); // npos + 1 is 0
}

} // namespace detail

/** UTF-8 to UTF-16; malformed sequences become U+FFFD. */
inline std::u16string utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        detail::appendUtf16(out, detail::decodeUtf8(text, i));
    return out;
}

/** UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. */
inline std::string utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        detail::appendUtf8(out, c);
    }
    return out;
}

// ---- Loading libraries -----------------------------------------------------

namespace detail {

#ifdef _WIN32

inline constexpr const char *kFolderSeparators = "/\\";

// A UTF-8 file name as the loader takes it: UTF-16, '\' between folders.
inline std::wstring systemName(const std::string &file) {
    std::u16string name = utf16(file);
    std::replace(name.begin(), name.end(), u'/', u'\\');
    return std::wstring(name.begin(), name.end());
}

inline std::string systemMessage(DWORD code) {
    wchar_t text[512];
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = FormatMessageW(flags, nullptr, code, 0, text, 512, nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n'))
        --length;
    return "error " + std::to_string(code) + (length ? ": " : "") +
           utf8(std::u16string(text, text + length));
}

// A path is loaded as given; a bare name is searched in the safe folders
// only (the program's, System32, those the host added), never in the
// current folder or PATH, where anyone may have put a DLL.  Sets `why`
// on failure.
inline void *openLibrary(const std::string &file, std::string &why) {
    std::wstring name = systemName(file);
    bool bare = name.find_first_of(L"\\:") == std::wstring::npos;
    DWORD search = bare ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS : 0;
    HMODULE library = LoadLibraryExW(name.c_str(), nullptr, search);
    if (!library)
        why = file + ": " + systemMessage(GetLastError());
    return library;
}

// The library of this name when the process has it loaded already (with
// one more reference), else null.
inline void *loadedLibrary(const char *name) {
    HMODULE library = nullptr;
    return GetModuleHandleExA(0, name, &library) ? library : nullptr;
}

inline void *findSymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

inline void closeLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

// The file of the loaded library holding `address`, or "" when unknown.
inline std::string libraryFile(const void *address) {
    HMODULE library = nullptr;
    DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &library))
        return {};
    std::wstring path(32768, L'\0'); // the longest path there is
    DWORD length = GetModuleFileNameW(library, path.data(), static_cast<DWORD>(path.size()));
    return utf8(std::u16string(path.data(), path.data() + length));
}

#else

inline constexpr const char *kFolderSeparators = "/";

// A name without a '/' is searched as dlopen does.  Sets `why` on failure.
inline void *openLibrary(const std::string &file, std::string &why) {
    void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *error = dlerror();
        why = error ? error : "cannot load " + file;
    }
    return library;
}

// The library of this name when the process has it loaded already (with
// one more reference), else null.
inline void *loadedLibrary(const char *name) { return dlopen(name, RTLD_NOW | RTLD_NOLOAD); }

inline void *findSymbol(void *library, const char *name) { return dlsym(library, name); }

inline void closeLibrary(void *library) { dlclose(library); }

// The file of the loaded library holding `address`, or "" when unknown.
inline std::string libraryFile(const void *address) {
    Dl_info where{};
    return dladdr(address, &where) && where.dli_fname ? where.dli_fname : std::string();
}

#endif

} // namespace detail

// ---- The loaded module -----------------------------------------------------

/**
 * The module library, loaded at run time and checked: its record must carry
 * ZRMOD_MODULE_TAG, a version of the same major number as this header and
 * a call entry.  Copies share the loaded library.
 */
class Module {
public:
    /** Loads `file`: a path, or a bare name searched as detail::openLibrary says. */
    explicit Module(const std::string &file = kModuleFile) { open(file); }

    bool ok() const { return lib_ != nullptr; }
    explicit operator bool() const { return ok(); }
    /** Why loading failed. */
    const Error &error() const { return error_; }

    /** The module's record; only when ok(). */
    const zrModuleInfo &info() const { return *lib_->info; }
    /** The record's version as "major.minor.build.revision". */
    std::string version() const {
        uint32_t v = info().version;
        return std::to_string(v >> 24) + '.' + std::to_string((v >> 16) & 0xFF) + '.' +
               std::to_string((v >> 8) & 0xFF) + '.' + std::to_string(v & 0xFF);
    }
    /** The file the library was loaded from. */
    std::string path() const { return detail::libraryFile(lib_->info); }

    /** The raw call entry. */
    int32_t call(void *object, uint32_t code, void *param) const {
        return lib_->info->entry(object, code, param);
    }

    /** The calling thread's last message from the system library the
     *  module reports to, or a generic text when there is none. */
    Error lastError() const {
        char text[2048] = "";
        zrSysLastMessage request = {0, static_cast<int32_t>(sizeof text), text};
        zrEntryFunction system = lib_ ? lib_->systemEntry() : nullptr;
        if (system && system(nullptr, ZRSYS_LASTMESSAGE, &request) && request.code != 0)
            return {request.code, text};
        return {0, "[zrpropfile] the call failed (no message from the system library)"};
    }

private:
    struct Library {
        void *module = nullptr;
        const zrModuleInfo *info = nullptr;
        std::once_flag systemOnce;
        void *system = nullptr;
        zrEntryFunction systemCall = nullptr;

        Library() = default;
        Library(const Library &) = delete;
        Library &operator=(const Library &) = delete;
        ~Library() {
            if (system)
                detail::closeLibrary(system);
            if (module)
                detail::closeLibrary(module);
        }

        // Bound on first need, when the module has normally bound its own:
        // that one first (it holds the messages), else the file beside the
        // module.
        zrEntryFunction systemEntry() {
            std::call_once(systemOnce, [this] {
                system = detail::loadedLibrary(kSystemLibraryFile);
                std::string ignored;
                if (!system)
                    system = detail::openLibrary(besideModule(kSystemLibraryFile), ignored);
                if (system)
                    systemCall =
                        reinterpret_cast<zrEntryFunction>(detail::findSymbol(system, "zr_call"));
            });
            return systemCall;
        }

        // The bare name when the module's folder is unknown: the loader's
        // search, never the current folder.
        std::string besideModule(const char *name) const {
            std::string dir = detail::libraryFile(info);
            size_t slash = dir.find_last_of(detail::kFolderSeparators);
            return slash == std::string::npos ? std::string(name) : dir.substr(0, slash + 1) + name;
        }
    };

    void open(const std::string &file) {
        auto lib = std::make_shared<Library>();
        lib->module = detail::openLibrary(file, error_.text);
        if (!lib->module)
            return;
        lib->info =
            static_cast<const zrModuleInfo *>(detail::findSymbol(lib->module, ZRMOD_INFO_SYMBOL));
        const zrModuleInfo *info = lib->info;
        bool sameMajor = info && (info->version >> 24) == (ZRMOD_VERSION >> 24);
        if (!info || info->tag != ZRMOD_MODULE_TAG || !sameMajor || !info->entry) {
            error_ = {0, file + ": not a property-file module of version 7"};
            return;
        }
        lib_ = std::move(lib);
    }

    std::shared_ptr<Library> lib_;
    Error error_;
};

// ---- Failures the helper finds itself --------------------------------------

/** Status codes of the helper's own failures, apart from the module's
 *  (ZR_STATUS_*, ZRPF_ERR_* in zrpropfile.h). */
inline constexpr uint32_t kStatusBadText = 0x2000; /**< a value's text is not of the asked type */
inline constexpr uint32_t kStatusNoFile = 0x2001;  /**< autosave() with no file it may save to */
inline constexpr uint32_t kStatusLocked = 0x2002;  /**< edit() could not have the file's lock */

namespace detail {

inline Error noObject() { return {ZR_STATUS_INVALID, "[zrpropfile] no object"}; }

// The last failure of each thread whose last call on one object failed;
// a thread whose last call succeeded has no entry.  The count lets a
// success skip the lock while no thread has an entry: a thread's own entry
// is counted before its next call, by its own earlier store.  The system
// gives the id of an ended thread to later ones, so an entry also holds
// the serial of the thread that made it: a later thread with the same id
// takes the entry over (the entries stay as many as the ids) but never
// sees its error.
class ThreadErrors {
public:
    Error get() const {
        if (count_.load(std::memory_order_acquire) == 0)
            return {};
        std::lock_guard<std::mutex> hold(mutex_);
        size_t at = mine();
        return at < failed_.size() && failed_[at].serial == serial() ? failed_[at].error : Error{};
    }
    void set(Error error) {
        std::lock_guard<std::mutex> hold(mutex_);
        size_t at = mine();
        if (at < failed_.size())
            failed_[at] = {std::this_thread::get_id(), serial(), std::move(error)};
        else
            failed_.push_back({std::this_thread::get_id(), serial(), std::move(error)});
        count_.store(failed_.size(), std::memory_order_release);
    }
    void clear() {
        if (count_.load(std::memory_order_acquire) == 0)
            return;
        std::lock_guard<std::mutex> hold(mutex_);
        size_t at = mine();
        if (at < failed_.size())
            failed_.erase(failed_.begin() + static_cast<std::ptrdiff_t>(at));
        count_.store(failed_.size(), std::memory_order_release);
    }

private:
    struct Entry {
        std::thread::id thread;
        uint64_t serial;
        Error error;
    };

    // The calling thread's number, unique among all threads of the process.
    static uint64_t serial() {
        static std::atomic<uint64_t> last{0};
        thread_local const uint64_t own = last.fetch_add(1, std::memory_order_relaxed) + 1;
        return own;
    }

    // The entry of the calling thread's id, or failed_.size() when none.
    size_t mine() const {
        size_t at = 0;
        while (at < failed_.size() && failed_[at].thread != std::this_thread::get_id())
            ++at;
        return at;
    }

    mutable std::mutex mutex_;
    std::vector<Entry> failed_;
    std::atomic<size_t> count_{0};
};

} // namespace detail

// ---- Typed values ----------------------------------------------------------

namespace detail {

template <typename T>
inline constexpr bool isCharacter =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char16_t> ||
#ifdef __cpp_char8_t
    std::is_same_v<T, char8_t> ||
#endif
    std::is_same_v<T, char32_t>;

// The types get<T> and set() convert: bool and the numbers (signed char and
// unsigned char as the integers int8_t and uint8_t; the character types
// are texts, not numbers).
template <typename T>
inline constexpr bool isConverted = std::is_arithmetic_v<T> && !isCharacter<T>;

template <typename T>
inline constexpr bool isText = std::is_same_v<T, std::string> || std::is_same_v<T, std::u16string>;

inline bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(),
                      [&](char a, char b) { return lower(a) == b; });
}

struct BoolWord {
    const char *text;
    bool value;
};
// The first two are the written forms.
inline constexpr BoolWord kBoolWords[] = {
    {"true", true}, {"false", false}, {"1", true}, {"0", false},
    {"yes", true},  {"no", false},    {"on", true}, {"off", false},
};

// The one text form of each converted type: see the file comment.
template <typename T> std::string writeValue(T value) {
    if constexpr (std::is_same_v<T, bool>) {
        return kBoolWords[value ? 0 : 1].text;
    } else {
        if constexpr (std::is_floating_point_v<T>)
            if (value != value)
                return "nan"; // whatever its sign and payload
        char text[128];   // enough for the shortest form of any long double
        auto written = std::to_chars(text, text + sizeof text, value);
        return std::string(text, written.ptr);
    }
}

template <typename T> bool readValue(std::string_view text, T &value) {
    if constexpr (std::is_same_v<T, bool>) {
        for (const BoolWord &word : kBoolWords)
            if (equalsIgnoringCase(text, word.text)) {
                value = word.value;
                return true;
            }
        return false;
    } else {
        const char *end = text.data() + text.size();
        auto read = std::from_chars(text.data(), end, value);
        return read.ec == std::errc() && read.ptr == end;
    }
}

// What the failed text should have been, for the message.
template <typename T> std::string expectedText() {
    if constexpr (std::is_same_v<T, bool>)
        return "a boolean (true/false, 1/0, yes/no, on/off)";
    else if constexpr (std::is_integral_v<T>)
        return "an integer from " + writeValue(std::numeric_limits<T>::min()) + " to " +
               writeValue(std::numeric_limits<T>::max());
    else
        return std::string("a number of type ") +
               (std::is_same_v<T, float> ? "float" : std::is_same_v<T, double> ? "double"
                                                                                : "long double");
}

// Maps a fallback's type to the value's: string literals give strings.
template <typename T>
using ValueOf = std::conditional_t<
    std::is_convertible_v<const T &, std::string_view>, std::string,
    std::conditional_t<std::is_convertible_v<const T &, std::u16string_view>, std::u16string, T>>;

} // namespace detail

// ---- Loading a file --------------------------------------------------------

/** How a load() went.  A host starts from defaults on Missing (a first
 *  run) and warns on Unreadable or Refused. */
enum class LoadStatus {
    Loaded,     /**< the tree holds the file's content */
    Missing,    /**< no file of that name (or no such folder); the tree is empty */
    Unreadable, /**< the file is there but cannot be read (permission, a folder); the tree is empty */
    Refused,    /**< the content is not a property file; the items read before the fault stay */
    Failed,     /**< the call itself failed (no object, no memory) */
};

/** The result of load(): true when Loaded, and a LoadStatus to switch on. */
struct LoadResult {
    LoadStatus status;
    explicit operator bool() const { return status == LoadStatus::Loaded; }
    operator LoadStatus() const { return status; }
};

namespace detail {

enum class FileKind { Missing, Folder, Other, Unknown };

#ifdef _WIN32

inline FileKind fileKind(const std::u16string &file) {
    DWORD attributes = GetFileAttributesW(systemName(utf8(file)).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::Folder : FileKind::Other;
    DWORD error = GetLastError();
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return missing ? FileKind::Missing : FileKind::Unknown;
}

// Reads up to `size` first bytes of a file: how many, or -1 when it cannot.
inline long readHead(const std::u16string &file, char *head, DWORD size) {
    HANDLE handle = CreateFileW(systemName(utf8(file)).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    DWORD got = 0;
    bool read = ReadFile(handle, head, size, &got, nullptr);
    CloseHandle(handle);
    return read ? static_cast<long>(got) : -1;
}

#else

inline FileKind fileKind(const std::u16string &file) {
    struct stat info;
    if (::stat(utf8(file).c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? FileKind::Folder : FileKind::Other;
    return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Unknown;
}

// Reads up to `size` first bytes of a file: how many, or -1 when it cannot.
inline long readHead(const std::u16string &file, char *head, size_t size) {
    int fd = ::open(utf8(file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t got;
    while ((got = ::read(fd, head, size)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return static_cast<long>(got);
}

#endif

// The module opens a file name as given and, when that fails, once more
// after expanding its environment references and tidying its separators.
// What follows makes that second name, so that the host side looks at the
// file that the module reads or writes (moduleFileName).

#ifdef _WIN32

inline std::u16string expandReferences(const std::u16string &text) {
    std::wstring wide(text.begin(), text.end());
    DWORD size = ExpandEnvironmentStringsW(wide.c_str(), nullptr, 0);
    std::wstring out(size, L'\0');
    size = size ? ExpandEnvironmentStringsW(wide.c_str(), out.data(), size) : 0;
    if (size == 0)
        return text;
    out.resize(size - 1); // the count includes the terminator
    return std::u16string(out.begin(), out.end());
}

#else

// Each %NAME% of a defined variable replaced by its value; a reference to
// an undefined one and a lone '%' stay as written.
inline std::u16string expandReferences(const std::u16string &text) {
    std::u16string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t open = text.find(u'%', at);
        size_t close = open == std::u16string::npos ? open : text.find(u'%', open + 1);
        if (close == std::u16string::npos) {
            out.append(text, at, std::u16string::npos);
            break;
        }
        out.append(text, at, open - at);
        const char *value =
            close > open + 1 ? std::getenv(utf8(text.substr(open + 1, close - open - 1)).c_str())
                             : nullptr;
        out += value ? utf16(value) : text.substr(open, close - open + 1);
        at = close + 1;
    }
    return out;
}

#endif

// Where the root of a name with '\' between folders ends: past "\\?\" or
// "\\.\" and then a drive or "UNC\server\share\", past "\\server\share\",
// or past a drive ("C:") and one '\' after it.
inline size_t rootLength(const std::u16string &name) {
    auto startsWith = [&name](size_t at, std::u16string_view prefix) {
        return name.compare(at, prefix.size(), prefix) == 0;
    };
    auto pastShare = [&name](size_t at) {
        for (int separators = 0; at < name.size(); ++at)
            if (name[at] == u'\\' && ++separators == 2)
                return at + 1;
        return name.size();
    };
    auto pastDrive = [&name](size_t at) {
        if (at + 1 < name.size() && name[at] < 0x80 && std::isalpha(name[at]) && name[at + 1] == u':')
            at += 2;
        return at < name.size() && name[at] == u'\\' ? at + 1 : at;
    };
    if (startsWith(0, u"\\\\?\\") || startsWith(0, u"\\\\.\\"))
        return startsWith(4, u"UNC\\") ? pastShare(8) : pastDrive(4);
    if (startsWith(0, u"\\\\"))
        return pastShare(2);
    return pastDrive(0);
}

// The module's second name for `file`: references expanded, '/' as '\',
// runs of '\' as one (a leading pair stays), a trailing '\' dropped unless
// it ends the root, and runs of three or more dots cut to two.
inline std::u16string normalizedName(const std::u16string &file) {
    std::u16string name = expandReferences(file);
    std::replace(name.begin(), name.end(), u'/', u'\\');
    std::u16string tidy;
    for (size_t at = 0; at < name.size(); ++at)
        if (!(at > 0 && name[at] == u'\\' && at + 1 < name.size() && name[at + 1] == u'\\'))
            tidy += name[at];
    if (!tidy.empty() && tidy.back() == u'\\' && rootLength(tidy) < tidy.size())
        tidy.pop_back();
    std::u16string out;
    for (size_t at = 0; at < tidy.size(); ++at)
        if (!(tidy.compare(at, 3, u"...") == 0))
            out += tidy[at];
    return out;
}

// A name as this system's file calls take it: on POSIX, where the module
// takes a '\' between folders for a '/', with '/' in its place.
inline std::u16string systemFileName(std::u16string name) {
#ifndef _WIN32
    std::replace(name.begin(), name.end(), u'\\', u'/');
#endif
    return name;
}

// Whether the folder that would hold `file` exists.
inline bool folderExists(const std::u16string &file) {
    size_t slash = file.find_last_of(u"/\\");
    if (slash == std::u16string::npos)
        return true; // the current folder
    return fileKind(slash == 0 ? file.substr(0, 1) : file.substr(0, slash)) == FileKind::Folder;
}

// Why the module could not load a file, asked of the file system after the
// fact, for the file the module looked at (moduleFileName).
inline LoadStatus loadFailure(const std::u16string &file) {
    char head[1];
    switch (fileKind(file)) {
    case FileKind::Missing: return LoadStatus::Missing;
    case FileKind::Other: return readHead(file, head, 1) >= 0 ? LoadStatus::Refused
                                                              : LoadStatus::Unreadable;
    default: return LoadStatus::Unreadable;
    }
}

// Whether the file is in the UTF-16 form: its first bytes are FF FE.
inline bool isWideFile(const std::u16string &file) {
    char head[2] = {};
    return readHead(file, head, 2) == 2 && head[0] == '\xFF' && head[1] == '\xFE';
}

} // namespace detail

/**
 * The file that the module reads and writes for the name `file`.  The
 * module opens a name as given and, when that fails, once more with its
 * environment references (%NAME%) expanded and its separators tidied; a
 * host that looks at the file itself (whether it exists, its lock) looks
 * at this name.  It is the name as given when something is there, else
 * the second name when something is there, else the one a save creates:
 * the name as given when its folder exists, else the second name.  On
 * POSIX with '/' between folders, where the module also takes '\'.
 */
inline std::u16string moduleFileName(const std::u16string &file) {
    std::u16string given = detail::systemFileName(file);
    if (detail::fileKind(given) != detail::FileKind::Missing)
        return given;
    std::u16string second = detail::systemFileName(detail::normalizedName(file));
    bool there = detail::fileKind(second) != detail::FileKind::Missing;
    return there || !detail::folderExists(given) ? second : given;
}
inline std::string moduleFileName(const std::string &file) {
    return utf8(moduleFileName(utf16(file)));
}

// ---- A property-file object ------------------------------------------------

/**
 * One property-file object of the module: created on construction (check
 * ok()), destroyed on destruction or close().  Movable, not copyable.
 * Paths are slash-separated property names; the empty path names the root.
 *
 * Threads may share one object: the module orders its calls (reads in
 * parallel, changes one at a time), and error() is kept per thread.  Moving,
 * assigning and close() are not for a shared object.
 */
class PropFile {
public:
    /** Creates an object named `name` (empty: the module's "default"). */
    explicit PropFile(const Module &module, const std::u16string &name = u"")
        : module_(module), state_(std::make_unique<State>()) {
        if (!module_) {
            fail(module_.error());
            return;
        }
        zrCreateRequest request = {nullptr, name.empty() ? nullptr : name.c_str(), nullptr};
        if (module_.call(nullptr, ZRMOD_CREATE, &request))
            handle_ = request.object;
        else
            fail(module_.lastError());
    }
    ~PropFile() { close(); }

    PropFile(PropFile &&other) noexcept
        : module_(std::move(other.module_)), handle_(std::exchange(other.handle_, nullptr)),
          state_(std::move(other.state_)) {}
    PropFile &operator=(PropFile &&other) noexcept {
        if (this != &other) {
            close();
            module_ = std::move(other.module_);
            handle_ = std::exchange(other.handle_, nullptr);
            state_ = std::move(other.state_);
        }
        return *this;
    }
    PropFile(const PropFile &) = delete;
    PropFile &operator=(const PropFile &) = delete;

    bool ok() const { return handle_ != nullptr; }
    explicit operator bool() const { return ok(); }
    /** The object handle, for raw calls through module().call(). */
    void *handle() const { return handle_; }
    const Module &module() const { return module_; }
    /** The failure of the calling thread's last call on this object; code 0
     *  and no text when it succeeded.  Each call sets or clears it. */
    Error error() const { return state_ ? state_->errors.get() : detail::noObject(); }

    /** The value, own, inherited through parent links or from "default". */
    std::optional<std::u16string> get(const std::u16string &path) {
        return readText(ZRPF_GETVALUE, path);
    }
    /** Sets a value, creating the items along the path. */
    bool set(const std::u16string &path, const std::u16string &value) {
        return store(ZRPF_SETVALUE, path, value.c_str());
    }
    /** Removes the value and keeps the item (creating it when missing). */
    bool unset(const std::u16string &path) { return store(ZRPF_SETVALUE, path, nullptr); }
    /** Removes the item with its subtree; a missing item is no failure. */
    bool remove(const std::u16string &path) {
        zrPropNameRequest request = {path.c_str()};
        return changed(call(ZRPF_REMOVE, &request));
    }

    /**
     * The value converted to T: bool, an integer or floating type, or one
     * of the string types.  None, with error(), when there is no value (the
     * module's code) or its text is not of that type (kStatusBadText).
     */
    template <typename T> std::optional<T> get(const std::u16string &path) {
        static_assert(detail::isConverted<T> || detail::isText<T>,
                      "get<T>: T is bool, a number, std::string or std::u16string");
        std::optional<std::u16string> text = get(path);
        if constexpr (std::is_same_v<T, std::u16string>) {
            return text;
        } else if constexpr (std::is_same_v<T, std::string>) {
            return narrow(text);
        } else {
            T value{};
            if (!text || parse(path, *text, value))
                return text ? std::optional<T>(value) : std::nullopt;
            return std::nullopt;
        }
    }
    /**
     * As get<T>(path), but `fallback` when the path has no value (not found,
     * or an item without one).  None only when the text is not of the type
     * or the path is refused: a wrong text is reported, never replaced.
     */
    template <typename T, typename V = detail::ValueOf<T>>
    std::optional<V> get(const std::u16string &path, const T &fallback) {
        std::optional<V> value = get<V>(path);
        if (value)
            return value;
        uint32_t code = error().code;
        if (code != ZR_STATUS_NOT_FOUND && code != ZR_STATUS_NO_VALUE)
            return std::nullopt;
        succeed();
        return V(fallback);
    }
    /** Stores a bool or a number in its text form (see the file comment). */
    template <typename T, typename = std::enable_if_t<detail::isConverted<T>>>
    bool set(const std::u16string &path, T value) {
        return set(path, utf16(detail::writeValue(value)));
    }

    /** The parent link as stored. */
    std::optional<std::u16string> link(const std::u16string &path) {
        return readText(ZRPF_GETPARENT, path);
    }
    /** Sets the parent link, creating the items along the path. */
    bool link(const std::u16string &path, const std::u16string &target) {
        return store(ZRPF_SETPARENT, path, target.c_str());
    }
    /** Clears the parent link. */
    bool unlink(const std::u16string &path) { return store(ZRPF_SETPARENT, path, nullptr); }

    /** Where the value comes from; none only when the path is refused. */
    std::optional<Found> test(const std::u16string &path) {
        zrPropTestRequest request = {path.c_str(), ZRPF_FOUND_NONE};
        if (!call(ZRPF_TEST, &request))
            return std::nullopt;
        return static_cast<Found>(request.result); // the module writes ZRPF_FOUND_* only
    }
    /** Whether the path names a property: its own item, or one it inherits
     *  through a parent link or from "default" (test() is not None). */
    bool exists(const std::u16string &path) {
        std::optional<Found> found = test(path);
        return found && *found != Found::None;
    }

    /** Names of the item's own children, in stored order. */
    std::optional<std::vector<std::u16string>> children(const std::u16string &path) {
        return readList(ZRPF_LIST, path);
    }
    /** The sorted set of own, inherited and "default" children's names. */
    std::optional<std::vector<std::u16string>> enumerate(const std::u16string &path) {
        return readList(ZRPF_ENUM, path);
    }

    /**
     * Every item of the subtree at `path` (the whole tree for the root), in
     * the order a file lists them: the item itself unless it is the root,
     * then each child before the next, own children only.  Empty, with
     * error() set, when the path cannot be listed (it names no item).
     *
     *     for (const auto &item : settings.walk("dialog"))
     *         std::cout << item.path << " = " << item.value.value_or("") << '\n';
     */
    std::vector<Item16> walk(const std::u16string &path) {
        std::u16string start = detail::joinedPath(path);
        std::optional<std::vector<std::u16string>> top = children(start);
        if (!top)
            return {};
        std::vector<Item16> items, pending;
        size_t depth = 0;
        if (!start.empty()) {
            items.push_back(describe(start, detail::lastComponent(start), 0));
            depth = 1;
        }
        queueChildren(pending, start, *top, depth);
        while (!pending.empty()) {
            items.push_back(std::move(pending.back()));
            pending.pop_back();
            Item16 &item = items.back();
            item = describe(item.path, item.name, item.depth);
            std::optional<std::vector<std::u16string>> names;
            if (item.origin != Found::None && (names = children(item.path)))
                queueChildren(pending, item.path, *names, item.depth + 1);
        }
        succeed();
        return items;
    }

    /**
     * Replaces the tree by the file's content; the result tells a missing
     * file from one that cannot be read and from content the module
     * refused.  The name is kept for the save of autosave() and close(),
     * which replace the file only after a load that read it or found none.
     */
    LoadResult load(const std::u16string &file) {
        zrLoadRequest request = {file.c_str()};
        bool loaded = call(ZRPF_LOAD, &request);
        LoadResult result{LoadStatus::Loaded};
        if (!loaded) {
            bool fileFailed = error().code == ZRPF_ERR_LOAD;
            result = {fileFailed ? detail::loadFailure(moduleFileName(file)) : LoadStatus::Failed};
        }
        if (handle_) {
            std::lock_guard<std::mutex> hold(state_->mutex);
            state_->file = file; // as the module records it
            state_->replaceable = result || result == LoadStatus::Missing;
        }
        if (loaded)
            state_->modified = false;
        return result;
    }
    /** Writes the tree to a file, in the UTF-16 form when `wide`. */
    bool save(const std::u16string &file, bool wide = false) {
        zrSaveRequest request = {file.c_str(), wide ? 1 : 0};
        bool saved = call(ZRPF_SAVE, &request);
        if (saved)
            state_->modified = false;
        return saved;
    }
    /**
     * Asks for the save on close: close() and the destructor then save the
     * tree (8-bit form) to the loaded file when a changing call succeeded
     * since the last load or save.  A file whose last load failed other
     * than Missing (refused content, unreadable) is never saved over: the
     * tree holds at most a part of it.  False, with kStatusNoFile, when no
     * file was loaded yet or the last load was such a failure (the save is
     * still due once a load reads a file or finds none).
     */
    bool autosave() {
        if (!handle_)
            return fail(detail::noObject());
        state_->autosave = true;
        std::optional<std::u16string> file = loadedFile();
        if (!file)
            return fail({kStatusNoFile, "[zrpropfile] autosave: no file was loaded to save to"});
        return replaceable() ? succeed() : fail(notSavedOver(*file));
    }
    /**
     * Saves as autosave() asked (when it did and a change is unsaved), then
     * destroys the object; later calls fail with "no object".  False when
     * that save failed, with error() saying why: the destructor does the
     * same, but cannot tell.
     */
    bool close() {
        if (!handle_)
            return succeed();
        bool saved = true;
        std::optional<std::u16string> file = loadedFile();
        if (state_->autosave && file) {
            if (!replaceable()) {
                if (state_->modified)
                    saved = fail(notSavedOver(*file));
            } else {
                // The module's own save on close also covers changes made
                // through handle(); after the save here it finds none left.
                module_.call(handle_, ZRPF_AUTOSAVE, nullptr); // answers 0 by design, no message
                if (state_->modified)
                    saved = save(*file, false);
            }
        }
        void *handle = std::exchange(handle_, nullptr);
        module_.call(nullptr, ZRMOD_DESTROY, &handle);
        return saved && succeed();
    }

    // UTF-8 forms of the calls above.
    std::optional<std::string> get(const std::string &path) { return narrow(get(utf16(path))); }
    template <typename T> std::optional<T> get(const std::string &path) {
        return get<T>(utf16(path));
    }
    template <typename T, typename V = detail::ValueOf<T>>
    std::optional<V> get(const std::string &path, const T &fallback) {
        return get<T, V>(utf16(path), fallback);
    }
    bool set(const std::string &path, const std::string &value) {
        return set(utf16(path), utf16(value));
    }
    template <typename T, typename = std::enable_if_t<detail::isConverted<T>>>
    bool set(const std::string &path, T value) {
        return set(utf16(path), value);
    }
    bool unset(const std::string &path) { return unset(utf16(path)); }
    bool remove(const std::string &path) { return remove(utf16(path)); }
    std::optional<std::string> link(const std::string &path) { return narrow(link(utf16(path))); }
    bool link(const std::string &path, const std::string &target) {
        return link(utf16(path), utf16(target));
    }
    bool unlink(const std::string &path) { return unlink(utf16(path)); }
    std::optional<Found> test(const std::string &path) { return test(utf16(path)); }
    bool exists(const std::string &path) { return exists(utf16(path)); }
    /** Without an argument: the root, in UTF-8. */
    std::optional<std::vector<std::string>> children(const std::string &path = "") {
        return narrow(children(utf16(path)));
    }
    std::optional<std::vector<std::string>> enumerate(const std::string &path = "") {
        return narrow(enumerate(utf16(path)));
    }
    std::vector<Item> walk(const std::string &path = "") {
        std::vector<Item> items;
        for (const Item16 &item : walk(utf16(path)))
            items.push_back({utf8(item.path), utf8(item.name), item.depth, item.origin,
                             narrow(item.value), narrow(item.link)});
        return items;
    }
    LoadResult load(const std::string &file) { return load(utf16(file)); }
    bool save(const std::string &file, bool wide = false) { return save(utf16(file), wide); }

private:
    static constexpr size_t kFirstBuffer = 256;
    static constexpr size_t kMaxBuffer = size_t{1} << 30;

    // What the helper keeps beside the handle, shared by the calling threads.
    struct State {
        detail::ThreadErrors errors;
        std::mutex mutex;                  // guards file and replaceable
        std::optional<std::u16string> file; // the name of the last load
        bool replaceable = false;          // that load read the file or found none
        std::atomic<bool> autosave{false};
        std::atomic<bool> modified{false}; // a change since the last load or save
    };

    bool fail(Error error) {
        if (state_)
            state_->errors.set(std::move(error));
        return false;
    }
    bool succeed() {
        if (state_)
            state_->errors.clear();
        return true;
    }

    bool call(uint32_t code, void *param) {
        if (!handle_)
            return fail(detail::noObject());
        if (module_.call(handle_, code, param))
            return succeed();
        return fail(module_.lastError()); // read at once: the message is the thread's latest
    }

    bool changed(bool ok) {
        if (ok)
            state_->modified = true;
        return ok;
    }

    bool store(uint32_t code, const std::u16string &path, const char16_t *text) {
        zrPropSetRequest request = {path.c_str(), text};
        return changed(call(code, &request));
    }

    std::optional<std::u16string> loadedFile() const {
        std::lock_guard<std::mutex> hold(state_->mutex);
        return state_->file;
    }
    bool replaceable() const {
        std::lock_guard<std::mutex> hold(state_->mutex);
        return state_->replaceable;
    }
    static Error notSavedOver(const std::u16string &file) {
        return {kStatusNoFile, "[zrpropfile] autosave: '" + utf8(file) +
                                   "' did not load, and is not saved over"};
    }

    template <typename T> bool parse(const std::u16string &path, const std::u16string &text, T &value) {
        std::string narrowText = utf8(text);
        if (detail::readValue(narrowText, value))
            return true;
        return fail({kStatusBadText, "[zrpropfile] (prop '" + utf8(path) + "' -> '" + narrowText +
                                         "' is not " + detail::expectedText<T>() + ")"});
    }

    // The module truncates silently, so a text that fills the buffer may
    // have been cut: read again into a larger one.
    std::optional<std::u16string> readText(uint32_t code, const std::u16string &path) {
        std::u16string buffer(kFirstBuffer, u'\0');
        for (;;) {
            auto size = static_cast<int32_t>(buffer.size());
            zrPropGetRequest request = {path.c_str(), buffer.data(), size};
            if (!call(code, &request))
                return std::nullopt;
            size_t length = std::char_traits<char16_t>::length(buffer.data());
            if (length + 1 < buffer.size() || buffer.size() >= kMaxBuffer) {
                buffer.resize(length);
                return buffer;
            }
            buffer.assign(buffer.size() * 4, u'\0');
        }
    }

    // Lists come as names separated by line feeds; the empty text is none.
    std::optional<std::vector<std::u16string>> readList(uint32_t code, const std::u16string &path) {
        std::optional<std::u16string> text = readText(code, path);
        if (!text)
            return std::nullopt;
        std::vector<std::u16string> names;
        for (size_t start = 0; !text->empty() && start <= text->size();) {
            size_t end = (std::min)(text->find(u'\n', start), text->size());
            names.push_back(text->substr(start, end - start));
            start = end + 1;
        }
        return names;
    }

    // An item listed as a child: a name that a path cannot reach on its own
    // (empty, or holding a separator) is not followed, as its path would
    // name another item, possibly an ancestor.
    Item16 describe(const std::u16string &path, const std::u16string &name, size_t depth) {
        Item16 item{path, name, depth, Found::None, std::nullopt, std::nullopt};
        bool reachable = !name.empty() && name.find_first_of(u"/\\") == std::u16string::npos;
        std::optional<Found> found = reachable ? test(path) : std::nullopt;
        if (!found)
            return item; // refused
        item.link = link(path);
        if (*found == Found::None) {
            // No value found, though the item may well be there (one without
            // a value of its own whose link leads nowhere): then it lists.
            if (item.link || children(path))
                item.origin = Found::Empty;
            return item; // else too deep for the module to resolve
        }
        item.origin = *found;
        if (*found != Found::Empty)
            item.value = get(path);
        return item;
    }

    // Queues the children so that the first of them comes off the stack first.
    static void queueChildren(std::vector<Item16> &pending, const std::u16string &path,
                              const std::vector<std::u16string> &names, size_t depth) {
        for (auto name = names.rbegin(); name != names.rend(); ++name)
            pending.push_back({path.empty() ? *name : path + u'/' + *name, *name, depth,
                               Found::None, std::nullopt, std::nullopt});
    }

    static std::optional<std::string> narrow(const std::optional<std::u16string> &text) {
        return text ? std::optional<std::string>(utf8(*text)) : std::nullopt;
    }
    static std::optional<std::vector<std::string>>
    narrow(const std::optional<std::vector<std::u16string>> &list) {
        if (!list)
            return std::nullopt;
        std::vector<std::string> out;
        for (const auto &name : *list)
            out.push_back(utf8(name));
        return out;
    }

    Module module_;
    void *handle_ = nullptr;
    std::unique_ptr<State> state_; // null only in a moved-from object
};

// ---- A change of a file by one program at a time ---------------------------

/** How an edit() went. */
enum class EditStatus {
    Saved,     /**< loaded (or begun empty), changed and saved */
    Cancelled, /**< the change returned false: nothing was saved */
    TimedOut,  /**< another program held the file's lock for the whole wait */
    Failed,    /**< the lock, the module, the load or the save failed */
};

/** The result of edit(): true when Saved; `error` says why not. */
struct EditResult {
    EditStatus status;
    Error error;
    explicit operator bool() const { return status == EditStatus::Saved; }
};

/**
 * Loads `file` (UTF-8), runs `change(PropFile &)` on it and saves it back
 * in the form it was read in, holding the file's inter-process lock
 * (zr::FileLock, Exclusive) from before the load until after the save, as
 * zrprop does for its changing commands: two programs that change one file
 * this way never lose each other's changes.  The file is the one the
 * module opens for the name (moduleFileName).  A missing file is begun
 * empty and created; a file that fails to load otherwise is left alone.
 * A change that returns bool cancels the save with false.
 */
template <typename Change>
EditResult edit(const std::string &file, Change &&change, const Module &module = Module(),
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const std::string target = moduleFileName(file); // the lock guards what is saved
    FileLock lock = FileLock::acquire(target, LockMode::Exclusive, timeout);
    if (!lock.locked()) {
        bool busy = lock.status() == LockStatus::TimedOut;
        return {busy ? EditStatus::TimedOut : EditStatus::Failed, {kStatusLocked, lock.message()}};
    }
    PropFile settings(module);
    if (!settings)
        return {EditStatus::Failed, settings.error()};
    std::u16string name = utf16(target);
    LoadResult loaded = settings.load(name);
    if (!loaded && loaded != LoadStatus::Missing)
        return {EditStatus::Failed, settings.error()};
    bool wide = loaded && detail::isWideFile(name);
    if constexpr (std::is_void_v<std::invoke_result_t<Change &, PropFile &>>) {
        change(settings);
    } else if (!change(settings)) {
        return {EditStatus::Cancelled, {}};
    }
    if (!settings.save(name, wide))
        return {EditStatus::Failed, settings.error()};
    return {EditStatus::Saved, {}};
}

} // namespace zr

#endif // ZRPROPFILE_HPP
