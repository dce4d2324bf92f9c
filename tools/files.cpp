// files.cpp - file states and failure reasons from the file system, and
// whole-file transfers.
#include "files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "zrpropfile.hpp"

namespace zrprop {

namespace fs = std::filesystem;

namespace {

// Answers what state a file is in and why a save failed, and moves whole files in and out of
// memory. Names are UTF-8 throughout and are converted at the system calls or through the path
// helpers here. A failure is carried as an errno value until causeText words it, so it has to be
// picked up before later calls overwrite errno. saveFailure finds its reason by experiment: it
// looks at the folder and the target, then writes a probe file beside the target.
fs::path pathOf(const std::string &name) {
    return fs::path(std::u8string(name.begin(), name.end()));
}

std::string nameOf(const fs::path &path) {
    std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

int openName(const std::string &name, int flags) {
#ifdef _WIN32
    // wchar_t has 16 bits on Windows, so the UTF-16 units are copied one to one. Binary mode keeps
    // line ends as they are.
    std::u16string wide = zr::utf16(name);
    return _wopen(std::wstring(wide.begin(), wide.end()).c_str(), flags | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
#else
    // The mode 0600 matters for a file created here, which only its owner can then read or write.
    // O_CLOEXEC keeps the descriptor out of programs started later.
    return ::open(name.c_str(), flags | O_CLOEXEC, 0600);
#endif
}

#ifdef _WIN32
int writeBytes(int fd, const char *data, size_t size) {
    return _write(fd, data, static_cast<unsigned>(size));
}
int closeFd(int fd) { return _close(fd); }
int processId() { return _getpid(); }
#else
ssize_t writeBytes(int fd, const char *data, size_t size) { return ::write(fd, data, size); }
int closeFd(int fd) { return ::close(fd); }
int processId() { return static_cast<int>(::getpid()); }
#endif

// The words for the causes a user can act on; others as the system says.
std::string causeText(int error) {
    switch (error) {
    case EACCES:
    case EPERM: return "permission denied";
#ifdef EROFS
    case EROFS: return "the file system is read-only";
#endif
    case ENOSPC: return "the disk is full";
#ifdef EDQUOT
    case EDQUOT: return "the disk quota is used up";
#endif
    default: return errorText(error);
    }
}

// Why the folder of `path` cannot hold it, or empty.
std::string folderFailure(const fs::path &path) {
    fs::path folder = path.parent_path();
    // A bare file name has no folder part and refers to the current folder, so there is nothing to
    // report.
    if (folder.empty())
        return {};
    std::error_code error;
    fs::file_status status = fs::status(folder, error);
    if (status.type() == fs::file_type::not_found)
        return "the folder '" + nameOf(folder) + "' does not exist";
    // Another status error, such as a denied lookup, gives no reason here; the caller's own
    // attempt to open or write then supplies it.
    if (!error && status.type() != fs::file_type::directory)
        return "'" + nameOf(folder) + "' is not a folder";
    return {};
}

// Writes `size` bytes into a new file beside `target` and removes it: the
// errno value of the first step that fails, else 0.
int probeFolder(const fs::path &target, uintmax_t size) {
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // For "a.txt" in process 1234 this is ".a.txt.probe-1234" in the same folder, so the probe
    // meets the same permissions, disk and quota as the target.
    std::string probe =
        nameOf(folder / ("." + nameOf(target.filename()) + ".probe-" + std::to_string(processId())));
    // O_EXCL makes the open fail if the name exists, so no existing file is overwritten or removed
    // below.
    int fd = openName(probe, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0)
        return errno;
    std::vector<char> block(4096, '\0');
    int error = 0;
    // A size of 0 still writes one byte, as creating an empty file may succeed on a full disk. A
    // size of 10000 goes out as 4096, 4096 and 1808 bytes.
    for (uintmax_t left = size ? size : 1; left > 0 && error == 0;) {
        size_t step = left < block.size() ? static_cast<size_t>(left) : block.size();
        if (writeBytes(fd, block.data(), step) < 0)
            error = errno;
        left -= step;
    }
    // Closing can report a delayed write error; it counts only when no earlier step failed.
    if (closeFd(fd) != 0 && error == 0)
        error = errno;
    std::error_code ignored;
    // Runs after a failed write too, so that the probe does not stay behind; the result is that of
    // the write, not of the removal.
    fs::remove(pathOf(probe), ignored);
    return error;
}

} // namespace

std::string errorText(int error) { return std::strerror(error); }

std::FILE *openFile(const std::string &name, const char *mode) {
#ifdef _WIN32
    std::u16string wide = zr::utf16(name), wideMode = zr::utf16(mode);
    return _wfopen(std::wstring(wide.begin(), wide.end()).c_str(),
                   std::wstring(wideMode.begin(), wideMode.end()).c_str());
#else
    return std::fopen(name.c_str(), mode);
#endif
}

FileCheck checkFile(const std::string &name) {
    fs::path path = pathOf(name);
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        std::string folder = folderFailure(path);
        return {FileState::kMissing, folder.empty() ? "no such file" : folder};
    }
    if (status.type() == fs::file_type::directory)
        return {FileState::kRefused, "it is a folder"};
    // Opening and reading is the test of readability; permission bits alone would not settle it.
    std::FILE *stream = openFile(name, "rb");
    if (!stream)
        return {FileState::kRefused, causeText(errno)};
    unsigned char head[2] = {};
    size_t got = std::fread(head, 1, 2, stream);
    bool failed = std::ferror(stream);
    // Saved before fclose, which may change errno.
    int cause = errno;
    std::fclose(stream);
    if (failed)
        return {FileState::kRefused, causeText(cause)};
    // Something without a regular size, such as a pipe, falls back to the count of bytes just
    // read, at most 2.
    uintmax_t size = fs::file_size(path, error);
    if (error)
        size = got;
    // Judged by what was read, not by the reported size.
    if (got == 0)
        return {FileState::kEmpty, "the file is empty (0 bytes)", 0};
    // Both bytes must be there: a file of the single byte FF counts as 8-bit.
    bool wide = got == 2 && head[0] == 0xFF && head[1] == 0xFE;
    return {wide ? FileState::kWide : FileState::kEightBit, {}, size};
}

std::string saveFailure(const std::string &target, uintmax_t size) {
    fs::path path = pathOf(target);
    std::string folder = folderFailure(path);
    if (!folder.empty())
        return folder;
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::directory)
        return "it is a folder";
    // status() follows symbolic links, so a link to a regular file counts as existing.
    bool exists = status.type() == fs::file_type::regular;
    if (!exists && status.type() != fs::file_type::not_found)
        return {}; // a device or a pipe: nothing to probe without writing to it
    int cause = probeFolder(path, size);
    if (cause == 0)
        return {};
    // An existing target may be writable although its folder takes no new files. Opening without
    // O_TRUNC tests that and leaves the content alone; if this fails too, its errno replaces the
    // probe's, as it concerns the target itself.
    if ((cause == EACCES || cause == EPERM) && exists) {
        // The folder takes no new file: a save writes the file in place.
        int fd = openName(target, O_WRONLY);
        if (fd >= 0) {
            closeFd(fd);
            return {};
        }
        cause = errno;
    }
    return causeText(cause);
}

std::optional<std::string> readWhole(const std::string &name, std::string &why) {
    bool standard = name == "-";
    std::FILE *stream = standard ? stdin : openFile(name, "rb");
    if (!stream) {
        why = causeText(errno);
        return std::nullopt;
    }
    std::string bytes;
    char block[65536];
    size_t got;
    // fread returns 0 at the end and on an error alike; ferror below tells them apart, and on an
    // error the bytes read so far are dropped.
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0)
        bytes.append(block, got);
    bool failed = std::ferror(stream);
    int cause = errno;
    // Standard input belongs to the process and stays open.
    if (!standard)
        std::fclose(stream);
    if (failed) {
        why = causeText(cause);
        return std::nullopt;
    }
    return bytes;
}

bool writeWhole(const std::string &name, const std::string &bytes, std::string &why) {
    // Mode "wb" empties an existing file at once, so a later failure leaves it incomplete.
    std::FILE *stream = openFile(name, "wb");
    if (!stream) {
        std::string folder = folderFailure(pathOf(name));
        why = folder.empty() ? causeText(errno) : folder;
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    // The call stands before "&& ok" so that it runs even after a failed write; the same order
    // below makes sure the stream is closed. Buffered bytes may fail only at this point.
    ok = std::fflush(stream) == 0 && ok;
    int cause = errno;
    ok = std::fclose(stream) == 0 && ok;
    if (!ok)
        why = causeText(cause ? cause : errno);
    return ok;
}

std::string temporaryName() {
    static int serial = 0;
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    // The process id separates runs at the same time, the counter separates calls within one run:
    // "zrprop-1234-1.tmp", then "zrprop-1234-2.tmp". Only the name is made; creating and removing
    // the file is the caller's part.
    return nameOf(folder / ("zrprop-" + std::to_string(processId()) + "-" +
                            std::to_string(++serial) + ".tmp"));
}

} // namespace zrprop
