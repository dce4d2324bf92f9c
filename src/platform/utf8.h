// utf8.h - UTF-16 <-> UTF-8, the encoding of this platform's file names and
// environment.
#ifndef ZR_PLATFORM_UTF8_H
#define ZR_PLATFORM_UTF8_H

#include <cstddef>

// A heap copy (zrMemAlloc) of `text` in UTF-8, with every '\' written as
// `backslash` (pass '\\' to keep it).  Null with status 12 when memory runs
// out, or 22 when `text` holds an unpaired surrogate.
char *zrOsToUtf8(const char16_t *text, char backslash);

// Converts the NUL-terminated UTF-8 `text` to UTF-16.  Writes at most
// dstUnits units (no terminator) into dst, which may be null when dstUnits
// is 0, and returns the number of units the whole text needs, or -1 (status
// 22) when it is not well-formed UTF-8.
long zrOsFromUtf8(const char *text, char16_t *dst, size_t dstUnits);

#endif
