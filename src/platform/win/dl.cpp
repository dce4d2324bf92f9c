// dl.cpp - run-time loading over LoadLibraryExA / GetProcAddress / FreeLibrary.
#include "platform/dl.h"

#include <cstring>
#include <windows.h>

namespace {

// The safe folders: the program's own, System32 and those the host added;
// never the current folder or PATH, where anyone may have put a DLL.
constexpr DWORD kSafeSearch = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

// Room for the folder of this image and a file name; longer ones fall
// through to the safe search.
constexpr DWORD kPathRoom = 1024;

bool isBareName(const char *fileName) { return !std::strpbrk(fileName, "/\\:"); }

/*
 * Loads `fileName` from the folder of the image holding this code: the
 * module itself, as the run path $ORIGIN does on POSIX.  Its own imports
 * are looked up beside it, then in the safe folders.  Null when it is not
 * there or the folder is unknown.
 */
void *openBesideSelf(const char *fileName) {
    HMODULE self = nullptr;
    DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&openBesideSelf), &self))
        return nullptr;
    wchar_t path[kPathRoom];
    DWORD length = GetModuleFileNameW(self, path, kPathRoom);
    if (length == 0 || length >= kPathRoom)
        return nullptr;
    while (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/')
        --length;
    int room = static_cast<int>(kPathRoom - length);
    if (!MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, fileName, -1, path + length, room))
        return nullptr;
    return LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | kSafeSearch);
}

// A library of this name that the process has loaded already, with one
// more reference; the loader itself takes that one for a bare name.
void *openLoaded(const char *fileName) {
    HMODULE library = nullptr;
    return GetModuleHandleExA(0, fileName, &library) ? library : nullptr;
}

} // namespace

/*
 * A bare name is taken from the process when a library of that name is
 * loaded already, else looked up beside this module, else in the safe
 * folders only.  A name with a folder is loaded from there as given; the
 * loader takes only '\' as the separator of a path, so a name written with
 * '/' is handed over with backslashes (in a buffer of MAX_PATH, the
 * longest name it takes).
 */
void *zrOsDlOpen(const char *fileName) {
    if (isBareName(fileName)) {
        void *library = openLoaded(fileName);
        library = library ? library : openBesideSelf(fileName);
        return library ? library : LoadLibraryExA(fileName, nullptr, kSafeSearch);
    }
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
