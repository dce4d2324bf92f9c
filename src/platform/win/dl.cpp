// dl.cpp - run-time loading over LoadLibraryA / GetProcAddress / FreeLibrary.
#include "platform/dl.h"

#include <windows.h>

void *zrOsDlOpen(const char *fileName) { return LoadLibraryA(fileName); }

void *zrOsDlSym(void *library, const char *symbol) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), symbol));
}

void zrOsDlClose(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }
