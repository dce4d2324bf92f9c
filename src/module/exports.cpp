// exports.cpp - the shared module's unload notification.
//
// The record itself (record.cpp) is the only dynamic symbol of the library.
// When the process unloads the module, the system library is told with
// ZRMOD_DETACH, but only when it is already bound: loading a library from
// an unload notification is not something to rely on.
#include "diag/syslib.h"
#include "zrpropfile.h"

namespace {

// The record lives in the core library; this reference is what links it,
// and through its entry the whole core, into the shared module.
[[gnu::used]] const zrModuleInfo *const exportedRecord = &zrmoduleinfo;

__attribute__((destructor)) void onProcessDetach() {
    if (systemLibraryBound())
        callSystemLibrary(nullptr, ZRMOD_DETACH, nullptr);
}

} // namespace
