// exports.cpp - what the shared module exports, and its load notification.
//
// The record is the only dynamic symbol of the library.  When the process
// unloads the module, the system library is told with ZRMOD_DETACH, but
// only when it is already bound: loading a library from an unload
// notification is not something to rely on.
#include "diag/syslib.h"
#include "module/entry.h"
#include "zrpropfile.h"

extern "C" ZR_EXPORT const zrModuleInfo zrmoduleinfo = {
    ZRMOD_MODULE_TAG,
    ZRMOD_VERSION,
    "ZR Property File Library",
    u"ZR Property File Library",
    zrModuleEntry,
    ZRMOD_FLAGS,
    0,
};

namespace {

__attribute__((destructor)) void onProcessDetach() {
    if (systemLibraryBound())
        callSystemLibrary(nullptr, ZRMOD_DETACH, nullptr);
}

} // namespace
