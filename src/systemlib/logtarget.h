// logtarget.h - where the stand-in system library writes its messages.
#ifndef ZR_SYSTEMLIB_LOGTARGET_H
#define ZR_SYSTEMLIB_LOGTARGET_H

#include <cstdint>

// Writes "zrsys7: <code>: <text>" as one line to the target that the
// environment setting ZRSYS_LOG names at the time of the call: "stderr",
// or a file path opened for appending.  Unset or empty: nowhere.  A target
// that cannot be opened drops the line.
void zrSysWriteLine(uint32_t code, const char *text);

#endif
