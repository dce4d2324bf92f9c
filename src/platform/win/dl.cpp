// dl.cpp - run-time loading over LoadLibraryA / GetProcAddress / FreeLibrary.
#include "platform/dl.h"

#include <cstring>
#include <windows.h>

// The loader takes only '\' as the separator of a path, so a name written
// with '/' is handed over with backslashes.  It takes no name longer than
// MAX_PATH either, so a buffer of that size does.
void *zrOsDlOpen(const char *fileName) {
    char path[MAX_PATH];
    size_t length = std::strlen(fileName);
    if (length >= sizeof path)
        return nullptr;
    for (size_t i = 0; i <= length; ++i)
        path[i] = fileName[i] == '/' ? '\\' : fileName[i];
    return LoadLibraryA(path);
}

void *zrOsDlSym(void *library, const char *symbol) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}

void zrOsDlClose(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }
