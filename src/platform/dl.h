// dl.h - loading a shared library at run time and finding its symbols.
#ifndef ZR_PLATFORM_DL_H
#define ZR_PLATFORM_DL_H

// Loads the library by file name with every symbol resolved at once
// (the usual library search path applies).  Null when it cannot be loaded.
void *zrOsDlOpen(const char *fileName);

// The address of an exported symbol, or null when the library has none.
void *zrOsDlSym(void *library, const char *symbol);

// Releases a library loaded by zrOsDlOpen.
void zrOsDlClose(void *library);

#endif
