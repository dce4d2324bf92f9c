// env.h - expansion of environment references in file names.
#ifndef ZR_PLATFORM_ENV_H
#define ZR_PLATFORM_ENV_H

#include <cstddef>

// Copies `text` with every %NAME% replaced by the value of the environment
// variable NAME.  A reference to an undefined variable (or an empty name,
// "%%") stays as written, and a '%' without a closing one stays.  Names and
// values are UTF-8 in the environment.  Writes at most dstUnits - 1 units and
// a terminator into dst (nothing when dstUnits is 0; dst may then be null)
// and returns the size of the whole result in units, the terminator
// included.  Returns 0 when the expansion fails: a value that is not UTF-8
// (status 22) or no memory for a name (status 12).
size_t zrOsExpandEnv(const char16_t *text, char16_t *dst, size_t dstUnits);

#endif
