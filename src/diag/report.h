// report.h - reporting a failure to the system library.
//
// A message is a record (code, UTF-16 format, the format's arguments) that
// the system library formats; the module never formats a message itself.
#ifndef ZR_DIAG_REPORT_H
#define ZR_DIAG_REPORT_H

#include <cstdint>

// Sends {code, text, the arguments} as they stand.  Returns the system
// library's result: nonzero when it took the message, 0 when it did not
// (status 22 when the system library is missing).
int32_t reportModuleError(uint32_t code, const char16_t *text, ...);

// Sends the format behind the prefix "[zrpropfile] ", or the bare message
// "[zrpropfile]" when format is null.  Returns +code when the message was
// taken, -code when not.
int32_t reportError(uint32_t code, const char16_t *format, ...);

#endif
