// status.h - the thread's status word (errno) with the module's own codes.
//
// Lower layers set a status and return false or null; the operation at the
// object boundary reads it and reports once.  The numbers are fixed by the
// binary interface (ZR_STATUS_* in zrpropfile.h), not by the platform.
#ifndef ZR_BASE_STATUS_H
#define ZR_BASE_STATUS_H

#include <cerrno>

#include "zrpropfile.h"

inline void zrSetStatus(int status) { errno = status; }
inline int zrStatus() { return errno; }

// Sets the status and returns false, for one-line failure exits.
inline bool zrFail(int status) {
    errno = status;
    return false;
}

#endif
