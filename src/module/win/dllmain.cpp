// dllmain.cpp - the DLL's entry point: nothing at process attach, the
// unload notification at process detach.
//
// The system library is told with ZRMOD_DETACH only when it is already
// bound: loading a library from inside the loader's notification is not
// allowed.
#include <windows.h>

#include "diag/syslib.h"
#include "zrpropfile.h"

namespace {

// The record lives in the core library; this reference is what links it,
// and through its entry the whole core, into the DLL.
[[gnu::used]] const zrModuleInfo *const exportedRecord = &zrmoduleinfo;

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH && systemLibraryBound())
        callSystemLibrary(nullptr, ZRMOD_DETACH, nullptr);
    return TRUE;
}
