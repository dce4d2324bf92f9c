// files.h - what zrprop finds out about files itself: the state of the
// property file before it is loaded, why a save failed, and whole files
// read and written for import, export and batch.  File names are UTF-8.
#ifndef ZRPROP_FILES_H
#define ZRPROP_FILES_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zrprop {

enum class FileState {
    kMissing,   // no such file (reason says when its folder is missing too)
    kEmpty,     // zero bytes
    kEightBit,  // content, read as the 8-bit form
    kWide,      // content that begins with FF FE: the UTF-16 form
    kRefused,   // a folder, not readable, or another failure: see reason
};

struct FileCheck {
    FileState state;
    std::string reason; // in words, for kMissing and kRefused
    uintmax_t size = 0;
};

FileCheck checkFile(const std::string &name);

// Why a save of about `size` bytes to `target` failed, in words: a missing
// folder, a folder in its place, no permission, a read-only file system, a
// full disk.  Empty when none of these is found.
std::string saveFailure(const std::string &target, uintmax_t size);

// A stream on the file (on Windows through its UTF-16 name).
std::FILE *openFile(const std::string &name, const char *mode);

// The whole content of `name`, "-" for standard input; none with `why`.
std::optional<std::string> readWhole(const std::string &name, std::string &why);
// Writes `bytes` as the whole file; false with `why`.
bool writeWhole(const std::string &name, const std::string &bytes, std::string &why);

// A name for a new file in the system's temporary folder.
std::string temporaryName();

// A failure's errno value in words.
std::string errorText(int error);

} // namespace zrprop

#endif
