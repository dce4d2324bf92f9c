// format.h - bounded printf-style formatting of UTF-16 formats.
//
// Understands the conversions that messages use: "%ls" (const char16_t *),
// "%lc" (one UTF-16 unit passed as int), "%i" / "%d" (int), "%u", "%x" and
// "%X" (unsigned 32-bit), "%s" (8-bit text, each byte one unit), "%c" and
// "%%", with the flags '-' and '0', a field width and, for strings, a
// precision.  Anything else is copied as it stands.
#ifndef ZR_DIAG_FORMAT_H
#define ZR_DIAG_FORMAT_H

#include <cstdarg>
#include <cstddef>

// Formats into `buffer` of `size` units (size >= 1), writing at most
// size - 1 units and always a terminator; a null format gives the empty
// text.  Consumes the arguments from *args.  Returns the units written.
size_t zrFormatWide(char16_t *buffer, size_t size, const char16_t *format, va_list *args);

// The same, producing UTF-8 in `buffer` of `size` bytes (size >= 1),
// truncated at a character boundary.  A lone surrogate becomes U+FFFD.
// Returns the bytes written.
size_t zrFormatUtf8(char *buffer, size_t size, const char16_t *format, va_list *args);

// Wide formatting with a variable argument list, for callers of their own.
size_t zrFormatWideV(char16_t *buffer, size_t size, const char16_t *format, ...);

#endif
