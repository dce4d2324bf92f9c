// wstr.cpp - UTF-16 string helpers.
#include "base/wstr.h"

#include <cstring>

#include "base/mem.h"
#include "base/status.h"

size_t zrWLen(const char16_t *text) {
    if (!text)
        return 0;
    const char16_t *end = text;
    while (*end)
        ++end;
    return static_cast<size_t>(end - text);
}

bool zrWEqual(const char16_t *a, const char16_t *b) {
    if (!a || !b)
        return a == b;
    // Testing a's terminator is enough: if b ends first, its zero differs from a's unit and stops
    // the loop.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

char16_t *zrWDup(const char16_t *text) {
    if (!text)
        return nullptr;
    size_t units = zrWLen(text) + 1;
    char16_t *copy = zrMemAllocArray<char16_t>(units);
    if (!copy) {
        zrSetStatus(ZR_STATUS_NO_MEMORY);
        return nullptr;
    }
    std::memcpy(copy, text, units * sizeof(char16_t));
    return copy;
}

size_t zrWCopyTruncated(char16_t *buffer, size_t size, const char16_t *text) {
    size_t length = zrWLen(text);
    // Needs size >= 1, since size - 1 would wrap round for 0. With size 4, "abcdef" is cut to
    // "abc".
    if (length > size - 1)
        length = size - 1;
    // A null text has length 0 and so never reaches memcpy.
    if (length)
        std::memcpy(buffer, text, length * sizeof(char16_t));
    buffer[length] = 0;
    return length;
}

bool zrWStore(char16_t **field, const char16_t *text) {
    if (!text) {
        zrMemFree(*field);
        *field = nullptr;
        return true;
    }
    size_t units = zrWLen(text) + 1;
    // A null *field makes this a plain allocation. The result goes into *field only once it is
    // known not to be null.
    char16_t *resized = zrMemReallocArray(*field, units);
    if (!resized)
        return zrFail(ZR_STATUS_NO_MEMORY);
    std::memmove(resized, text, units * sizeof(char16_t));
    *field = resized;
    return true;
}
