// record.cpp - the module record, the library's only dynamic symbol.
//
// Kept with the core (not in exports.cpp) because the entry hands out its
// address for ZRMOD_GETINFO.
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
