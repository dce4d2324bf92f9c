// file_fixture.h - temporary folders, file bytes and a property-file object
// driven through the call entry, for the load and save suites.
#ifndef ZR_TESTS_PROPFILE_FILE_FIXTURE_H
#define ZR_TESTS_PROPFILE_FILE_FIXTURE_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "module/entry.h"
#include "propfile/propfile.h"
#include "zrpropfile.h"

// A fresh folder below the system's temporary folder, removed with its
// files (one level deep) at the end.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/zrfiles-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        for (const std::string &name : names())
            unlink((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    // The names in the folder, "." and ".." left out.
    std::set<std::string> names() const {
        std::set<std::string> found;
        if (DIR *dir = opendir(path_.c_str())) {
            while (dirent *entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..")
                    found.insert(name);
            }
            closedir(dir);
        }
        return found;
    }

private:
    std::string path_;
};

inline std::string readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline bool exists(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// UTF-16 from ASCII / Latin-1 text.
inline std::u16string wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

// The 8-bit file of a tree with one top-level item per line of `items`.
inline std::string propertyFile(const std::string &items) {
    return "<?xml version=\"1.0\" ?>\r\n<!-- ZR PROPERTY FILE -->\r\n" +
           (items.empty() ? std::string("<zrproperty/>\r\n")
                          : "<zrproperty>\r\n" + items + "</zrproperty>\r\n");
}

// One item line of propertyFile: an item with a value.
inline std::string itemLine(const std::string &name, const std::string &value) {
    return "   <" + name + " value=\"" + value + "\"/>\r\n";
}

#ifndef _WIN32
// Takes the write lock of the first byte on an open file description of
// its own, as another object or process following the convention does.
inline int holdByteLock(const std::string &path) {
    int fd = open(path.c_str(), O_RDWR);
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 1;
    if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &range) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
#endif

// A property-file object made and destroyed through the call entry.
class FileObject {
public:
    FileObject() {
        zrCreateRequest request = {nullptr, nullptr, nullptr};
        zrModuleEntry(nullptr, ZRMOD_CREATE, &request);
        handle_ = request.object;
    }
    ~FileObject() { destroy(); }
    FileObject(const FileObject &) = delete;
    FileObject &operator=(const FileObject &) = delete;

    void destroy() {
        if (handle_)
            zrModuleEntry(nullptr, ZRMOD_DESTROY, &handle_);
        handle_ = nullptr;
    }
    libzrPropFile *file() const {
        return static_cast<libzrPropFile *>(static_cast<zrModuleHandle *>(handle_));
    }
    int32_t call(uint32_t code, void *param) const { return zrModuleEntry(handle_, code, param); }

    int32_t load(const std::string &name) const {
        std::u16string text = wide(name);
        zrLoadRequest request = {text.c_str()};
        return call(ZRPF_LOAD, &request);
    }
    int32_t loadA(const std::string &name) const {
        zrLoadRequestA request = {name.c_str()};
        return call(ZRPF_LOAD_A, &request);
    }
    int32_t save(const std::string &name, int32_t wideForm = 0) const {
        std::u16string text = wide(name);
        zrSaveRequest request = {text.c_str(), wideForm};
        return call(ZRPF_SAVE, &request);
    }
    int32_t saveA(const std::string &name, int32_t wideForm = 0) const {
        zrSaveRequestA request = {name.c_str(), wideForm};
        return call(ZRPF_SAVE_A, &request);
    }
    int32_t set(const std::string &name, const std::string &value) const {
        std::u16string n = wide(name), v = wide(value);
        zrPropSetRequest request = {n.c_str(), v.c_str()};
        return call(ZRPF_SETVALUE, &request);
    }
    // The value of a property, or "<failed>".
    std::string get(const std::string &name) const {
        std::u16string n = wide(name);
        char16_t buffer[256] = {};
        zrPropGetRequest request = {n.c_str(), buffer, 256};
        if (!call(ZRPF_GETVALUE, &request))
            return "<failed>";
        return std::string(buffer, buffer + std::char_traits<char16_t>::length(buffer));
    }
    // The LF-separated names of the root's own children.
    std::string list() const {
        char16_t buffer[256] = {};
        zrPropGetRequest request = {u"", buffer, 256};
        if (!call(ZRPF_LIST, &request))
            return "<failed>";
        return std::string(buffer, buffer + std::char_traits<char16_t>::length(buffer));
    }
    void autosave() const { call(ZRPF_AUTOSAVE, nullptr); }
    std::u16string fileName() const {
        return file()->fileName ? std::u16string(file()->fileName) : u"<null>";
    }

private:
    void *handle_ = nullptr;
};

#endif
