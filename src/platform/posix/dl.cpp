// dl.cpp - run-time loading over the dlopen family.
#include "platform/dl.h"

#include <dlfcn.h>

void *zrOsDlOpen(const char *fileName) { return dlopen(fileName, RTLD_NOW); }

void *zrOsDlSym(void *library, const char *symbol) { return dlsym(library, symbol); }

void zrOsDlClose(void *library) { dlclose(library); }
