// normalize.h - tidying a file name that could not be opened as given.
#ifndef ZR_PROPFILE_NORMALIZE_H
#define ZR_PROPFILE_NORMALIZE_H

// The first unit after the root of path ("C:\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\"), which may be its terminator.  A null
// or empty path comes back unchanged.
const char16_t *skipPathRoot(const char16_t *path);

// Expands the environment references of path and tidies its separators:
// '/' becomes '\', runs of '\' shrink to one (two at the very start), a
// trailing '\' goes unless it ends the root, runs of three or more dots
// shrink to two.  Takes ownership of path (a zrMem heap string, released on
// every outcome) and returns a new heap string, or null with status 14
// (expansion failed) or 12 (no memory).  A null path gives null, status
// untouched.
char16_t *normalizePath(char16_t *path);

#endif
