// dl.cpp - run-time loading over the dlopen family.
#include "platform/dl.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

// Loads `fileName` from the folder of the object holding this code.
void *openBesideSelf(const char *fileName) {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void *>(&openBesideSelf), &self) || !self.dli_fname)
        return nullptr;
    const char *slash = std::strrchr(self.dli_fname, '/');
    if (!slash)
        return nullptr;
    char path[4096];
    int length = std::snprintf(path, sizeof path, "%.*s/%s",
                               static_cast<int>(slash - self.dli_fname), self.dli_fname, fileName);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path)
        return nullptr;
    return dlopen(path, RTLD_NOW);
}

} // namespace

/*
 * A bare name is searched as usual, this module's run path ($ORIGIN)
 * included.  The loader applies that run path only when it sees the
 * module as the caller, which a sanitizer's dlopen interceptor hides; so a
 * bare name the search misses is tried once more beside the module.
 */
void *zrOsDlOpen(const char *fileName) {
    void *library = dlopen(fileName, RTLD_NOW);
    if (library || !fileName || std::strchr(fileName, '/'))
        return library;
    return openBesideSelf(fileName);
}

void *zrOsDlSym(void *library, const char *symbol) { return dlsym(library, symbol); }

void zrOsDlClose(void *library) { dlclose(library); }
