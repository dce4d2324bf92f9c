// syslib.h - the run-time binding to the system library (libzrsys7.so).
//
// Bound lazily by the first call, kept until the process ends; a failed
// bind is retried by the next call.  No lock guards it: two first calls at
// once may both bind, which is harmless.
#ifndef ZR_DIAG_SYSLIB_H
#define ZR_DIAG_SYSLIB_H

#include <cstdint>

#include "zrpropfile.h"

// Forwards the call to the system library's zr_call, binding it first when
// needed.  Library missing: status 22, result 0.
int32_t callSystemLibrary(void *object, uint32_t code, void *param);

// Loads the library, checks zr_call and its record's version, announces
// the module.  True when bound.
bool bindSystemLibrary();

// True once a bind has succeeded.
bool systemLibraryBound();

// Test seam: makes `entry` the bound system library without loading one;
// null returns to the unbound state (a library loaded earlier stays loaded).
void zrSysLibOverride(zrEntryFunction entry);

// Test seam: the file name that later binds load (null: "libzrsys7.so").
void zrSysLibFileNameOverride(const char *fileName);

#endif
