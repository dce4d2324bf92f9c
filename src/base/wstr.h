// wstr.h - small helpers for NUL-terminated UTF-16 strings (char16_t).
#ifndef ZR_BASE_WSTR_H
#define ZR_BASE_WSTR_H

#include <cstddef>

// Number of units before the terminator; 0 for null.
size_t zrWLen(const char16_t *text);

// True when both texts hold the same units (null equals only null).
bool zrWEqual(const char16_t *a, const char16_t *b);

// A heap copy made with zrMemAlloc, or null (status 12) when it cannot be
// made; null for a null text without a status.
char16_t *zrWDup(const char16_t *text);

// Copies at most size - 1 units of `text` and a terminator into `buffer`
// (size >= 1); returns the number of units copied.
size_t zrWCopyTruncated(char16_t *buffer, size_t size, const char16_t *text);

// Replaces *field by a heap copy of text (null clears it).  On a failed
// allocation: status 12, false, *field unchanged.
bool zrWStore(char16_t **field, const char16_t *text);

#endif
