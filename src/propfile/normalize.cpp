// normalize.cpp - path roots and the normalisation of file names.
#include "propfile/normalize.h"

#include <cctype>

#include "base/mem.h"
#include "base/status.h"
#include "base/wstr.h"
#include "platform/env.h"

namespace {

// True when text starts with prefix.
bool startsWith(const char16_t *text, const char16_t *prefix) {
    while (*prefix)
        if (*text++ != *prefix++)
            return false;
    return true;
}

// Past an optional drive ("C:") and the backslash after it.
const char16_t *skipDrive(const char16_t *path) {
    if (path[0] < 0x80 && std::isalpha(path[0]) && path[1] == u':')
        path += 2;
    if (*path == u'\\')
        ++path;
    return path;
}

// Past "server\share\", or to the end when the share is not closed.
const char16_t *skipShare(const char16_t *path) {
    const char16_t *at = path;
    for (int backslashes = 0; *at; ++at)
        if (*at == u'\\' && ++backslashes == 2)
            return at + 1;
    return at;
}

// Keeps the units for which drop() is false, in place; drop sees the text
// as it was.
template <typename Drop>
void dropUnits(char16_t *text, Drop drop) {
    char16_t *out = text;
    for (char16_t *at = text; *at; ++at)
        if (!drop(at))
            *out++ = *at;
    *out = 0;
}

// The environment expansion of path as a new heap string; null with status
// 14 or 12.
char16_t *expand(const char16_t *path) {
    size_t size = zrOsExpandEnv(path, nullptr, 0);
    if (!size) {
        zrSetStatus(ZR_STATUS_EXPAND_FAILED);
        return nullptr;
    }
    char16_t *buffer = zrMemAllocArray<char16_t>(size + 1);
    if (!buffer) {
        zrSetStatus(ZR_STATUS_NO_MEMORY);
        return nullptr;
    }
    if (!zrOsExpandEnv(path, buffer, size + 1)) {
        zrMemFree(buffer);
        zrSetStatus(ZR_STATUS_EXPAND_FAILED);
        return nullptr;
    }
    return buffer;
}

} // namespace

const char16_t *skipPathRoot(const char16_t *path) {
    if (!path || !*path)
        return path;
    if (startsWith(path, u"\\\\?\\") || startsWith(path, u"\\\\.\\")) {
        const char16_t *rest = path + 4;
        return startsWith(rest, u"UNC\\") ? skipShare(rest + 4) : skipDrive(rest);
    }
    if (startsWith(path, u"\\\\"))
        return skipShare(path + 2);
    return skipDrive(path);
}

char16_t *normalizePath(char16_t *path) {
    if (!path)
        return nullptr;
    char16_t *result = expand(path);
    zrMemFree(path);
    if (!result)
        return nullptr;
    for (char16_t *at = result; *at; ++at)
        if (*at == u'/')
            *at = u'\\';
    dropUnits(result, [result](const char16_t *at) {
        return at > result && at[0] == u'\\' && at[1] == u'\\';
    });
    size_t length = zrWLen(result);
    if (length && result[length - 1] == u'\\' && skipPathRoot(result) < result + length)
        result[length - 1] = 0;
    dropUnits(result, [](const char16_t *at) {
        return at[0] == u'.' && at[1] == u'.' && at[2] == u'.';
    });
    return result;
}
