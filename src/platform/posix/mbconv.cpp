// mbconv.cpp - locale conversions over mbrtowc / wcrtomb, with the "C"
// locale handled as Latin-1 (glibc's own "C" locale refuses bytes >= 0x80).
#include "platform/mbconv.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

#include "base/status.h"

namespace {

// The "C" and "POSIX" locales report this code set.
bool localeIsPlainC() {
    const char *codeset = nl_langinfo(CODESET);
    return !codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
           std::strcmp(codeset, "ASCII") == 0;
}

// Stores one code point as one or two units; false when there is no room.
bool putCodePoint(char16_t *dst, size_t room, size_t &at, unsigned long cp) {
    if (cp > 0xFFFF) {
        if (at + 2 > room)
            return false;
        cp -= 0x10000;
        dst[at++] = static_cast<char16_t>(0xD800 + (cp >> 10));
        dst[at++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        return true;
    }
    if (at + 1 > room)
        return false;
    dst[at++] = static_cast<char16_t>(cp);
    return true;
}

// The "C" locale's widening: every byte up to the first NUL, srcBytes or
// room becomes the unit of its value.
long widenLatin1(char16_t *dst, size_t room, const char *src, size_t srcBytes) {
    size_t n = strnlen(src, srcBytes < room ? srcBytes : room);
    for (size_t i = 0; i < n; ++i)
        dst[i] = static_cast<unsigned char>(src[i]);
    dst[n] = 0;
    return static_cast<long>(n);
}

// The "C" locale's narrowing: a unit above 0xFF has no byte; as in the
// general loop, each unit is checked before the room is.
long narrowLatin1(char *dst, size_t room, const char16_t *src) {
    size_t at = 0;
    for (; src[at]; ++at) {
        if (src[at] > 0xFF) {
            dst[at] = 0;
            zrSetStatus(ZR_STATUS_INVALID);
            return -1;
        }
        if (at == room)
            break;
        dst[at] = static_cast<char>(src[at]);
    }
    dst[at] = 0;
    return static_cast<long>(at);
}

} // namespace

bool zrOsLocaleIsLatin1() { return localeIsPlainC(); }

long zrOsMbToWide(char16_t *dst, size_t dstUnits, const char *src, size_t srcBytes) {
    size_t room = dstUnits - 1, at = 0, used = 0;
    if (localeIsPlainC())
        return widenLatin1(dst, room, src, srcBytes);
    std::mbstate_t state{};
    while (used < srcBytes && src[used]) {
        wchar_t wc;
        size_t n = std::mbrtowc(&wc, src + used, srcBytes - used, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) ||
            static_cast<unsigned long>(wc) > 0x10FFFF) {
            dst[at] = 0;
            zrSetStatus(ZR_STATUS_INVALID);
            return -1;
        }
        if (!putCodePoint(dst, room, at, static_cast<unsigned long>(wc)))
            break;
        used += n;
    }
    dst[at] = 0;
    return static_cast<long>(at);
}

// Encodes the unit (or surrogate pair) at *p into bytes in the locale;
// advances p past a pair.  Returns the byte count, or (size_t)-1 when it
// has no encoding.
static size_t encodeUnit(const char16_t *&p, char *bytes, std::mbstate_t &state) {
    unsigned long cp = *p;
    if (cp >= 0xD800 && cp < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
        ++p;
    }
    return std::wcrtomb(bytes, static_cast<wchar_t>(cp), &state);
}

long zrOsWideToMb(char *dst, size_t dstBytes, const char16_t *src) {
    size_t room = dstBytes - 1, at = 0;
    if (localeIsPlainC())
        return narrowLatin1(dst, room, src);
    std::mbstate_t state{};
    for (const char16_t *p = src; *p; ++p) {
        char bytes[MB_LEN_MAX];
        size_t n = encodeUnit(p, bytes, state);
        if (n == static_cast<size_t>(-1)) {
            dst[at] = 0;
            zrSetStatus(ZR_STATUS_INVALID);
            return -1;
        }
        if (at + n > room)
            break;
        std::memcpy(dst + at, bytes, n);
        at += n;
    }
    dst[at] = 0;
    return static_cast<long>(at);
}
