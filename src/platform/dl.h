// dl.h - loading a shared library at run time and finding its symbols.
#ifndef ZR_PLATFORM_DL_H
#define ZR_PLATFORM_DL_H

// Loads the library by file name with every symbol resolved at once.  A
// name with a folder is loaded as given; a bare name is looked for in the
// places the system trusts for this module (its run path or its own folder,
// never the current folder).  Null when it cannot be loaded.
void *zrOsDlOpen(const char *fileName);

// The address of an exported symbol, or null when the library has none.
void *zrOsDlSym(void *library, const char *symbol);

// Releases a library loaded by zrOsDlOpen.
void zrOsDlClose(void *library);

#endif
