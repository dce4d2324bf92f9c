// mbconv.cpp - locale conversions over mbrtowc / wcrtomb, with the "C"
// locale handled as Latin-1 (glibc's own "C" locale refuses bytes >= 0x80).
#include "platform/mbconv.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

#include "base/latin1.h"
#include "base/status.h"
#include "base/unitscan.h"

namespace {

// The code set text of a "C" locale that lives as long as the process, so
// that the text stays where it is: a current locale that reports that very
// text is a plain one without a compare.
const char *plainCodeset() {
    static const locale_t plain = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    static const char *const codeset = plain ? nl_langinfo_l(CODESET, plain) : nullptr;
    return codeset;
}

// The "C" and "POSIX" locales report this code set.
bool localeIsPlainC() {
    const char *codeset = nl_langinfo(CODESET);
    return !codeset || codeset == plainCodeset() || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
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

} // namespace

bool zrOsLocaleIsLatin1() { return localeIsPlainC(); }

long zrOsMbToWide(char16_t *dst, size_t dstUnits, const char *src, size_t srcBytes) {
    size_t room = dstUnits - 1, at = 0, used = 0;
    if (localeIsPlainC()) {
        // Every byte up to the first NUL, srcBytes or the room.
        size_t n = strnlen(src, srcBytes < room ? srcBytes : room);
        zrBytesToUnits(src, n, dst);
        return static_cast<long>(n);
    }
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
    if (localeIsPlainC()) {
        long bytes = zrUnitsToLatin1(src, dst, room);
        if (bytes < 0)
            zrSetStatus(ZR_STATUS_INVALID);
        return bytes;
    }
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
