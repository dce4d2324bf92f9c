// dllmain.cpp - the DLL's entry point: nothing at process attach; at
// process detach the unload notification and, when a host unloads the DLL,
// the memory that the statically linked C++ run-time keeps for the life of
// the image.
//
// The system library is told with ZRMOD_DETACH only when it is already
// bound: loading a library from inside the loader's notification is not
// allowed.
#include <windows.h>

#include "diag/syslib.h"
#include "zrpropfile.h"

// The C++ run-time's exported hook for memory debuggers: frees its
// emergency pool for exceptions thrown while memory is short (73 KiB,
// allocated when the image loads and never freed otherwise).
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

// The record lives in the core library; this reference is what links it,
// and through its entry the whole core, into the DLL.
[[gnu::used]] const zrModuleInfo *const exportedRecord = &zrmoduleinfo;

} // namespace

// `reserved` is null when the host unloads the DLL, and not at process
// exit.  Nothing of the module throws once the host has let go of it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason != DLL_PROCESS_DETACH)
        return TRUE;
    if (systemLibraryBound())
        callSystemLibrary(nullptr, ZRMOD_DETACH, nullptr);
    if (!reserved)
        __gnu_cxx::__freeres();
    return TRUE;
}
