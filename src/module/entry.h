// entry.h - the call entry of the module.
#ifndef ZR_MODULE_ENTRY_H
#define ZR_MODULE_ENTRY_H

#include <cstdint>

// Handles the module codes, checks object handles, runs the generic object
// codes under the object's lock and hands every other code to the object's
// dispatch.  Returns 1 for success, 0 for failure; nothing else leaves it.
extern "C" int32_t zrModuleEntry(void *object, uint32_t code, void *param);

#endif
