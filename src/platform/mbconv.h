// mbconv.h - 8-bit text <-> UTF-16 in the process's current C locale.
//
// In the "C" / "POSIX" locale every byte is the UTF-16 unit of the same value
// and back (Latin-1), which the property file round trip relies on.  In
// other locales the locale's multibyte conversion decides, with surrogate
// pairs for characters above U+FFFF.
#ifndef ZR_PLATFORM_MBCONV_H
#define ZR_PLATFORM_MBCONV_H

#include <cstddef>

// Converts the first `srcBytes` bytes of `src` (stopping early at a NUL) into
// at most dstUnits - 1 units and a terminator (dstUnits >= 1), truncating at
// a character boundary.  Returns the number of units written, or -1 with
// status 22 when a byte sequence is invalid in the locale (dst then holds
// the units converted before it, terminated).
long zrOsMbToWide(char16_t *dst, size_t dstUnits, const char *src, size_t srcBytes);

// True when the current locale is the "C" / "POSIX" one, where
// zrOsMbToWide takes every byte as the unit of the same value.  A caller
// converting many texts in one go may ask once and widen byte by byte.
bool zrOsLocaleIsLatin1();

// Converts NUL-terminated `src` into at most dstBytes - 1 bytes and a
// terminator (dstBytes >= 1), truncating at a character boundary.  Returns
// the bytes written, or -1 with status 22 when a unit cannot be represented
// in the locale (dst then holds the bytes converted before it, terminated).
long zrOsWideToMb(char *dst, size_t dstBytes, const char16_t *src);

#endif
