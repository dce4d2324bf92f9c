// report.cpp - the two reporting calls: the record goes to the system
// library with the format and the caller's arguments, unformatted.
#include "diag/report.h"

#include <cstdarg>

#include "base/mem.h"
#include "base/wstr.h"
#include "diag/syslib.h"
#include "zrpropfile.h"

namespace {

const char16_t kPrefix[] = u"[zrpropfile] ";
constexpr size_t kPrefixLength = sizeof kPrefix / sizeof kPrefix[0] - 1; // 13

int32_t sendRecord(uint32_t code, const char16_t *format, va_list *args) {
    zrLogRecord record = {0, code, format, args};
    return callSystemLibrary(nullptr, ZRSYS_LOG, &record);
}

// "[zrpropfile] " and the format in a new buffer of exactly
// len(format) + 14 units, or null when it cannot be allocated.
char16_t *prefixed(const char16_t *format) {
    size_t size = zrWLen(format) + kPrefixLength + 1;
    char16_t *text = zrMemAllocArray<char16_t>(size);
    if (!text)
        return nullptr;
    size_t at = zrWCopyTruncated(text, size, kPrefix);
    zrWCopyTruncated(text + at, size - at, format);
    return text;
}

} // namespace

/*
 * Sends {0, code, text, the arguments} with ZRSYS_LOG.  Returns the system
 * library's result; 0 with status 22 when there is no system library.
 */
int32_t reportModuleError(uint32_t code, const char16_t *text, ...) {
    va_list args;
    va_start(args, text);
    int32_t taken = sendRecord(code, text, &args);
    va_end(args);
    return taken;
}

/*
 * Sends the format behind "[zrpropfile] " (unprefixed when the buffer for
 * the prefixed copy cannot be had), or "[zrpropfile]" alone for a null
 * format.  Returns +code when the system library took it, -code when not.
 */
int32_t reportError(uint32_t code, const char16_t *format, ...) {
    int32_t taken;
    if (!format) {
        taken = reportModuleError(code, u"[zrpropfile]");
    } else {
        char16_t *text = prefixed(format);
        va_list args;
        va_start(args, format);
        taken = sendRecord(code, text ? text : format, &args);
        va_end(args);
        zrMemFree(text);
    }
    int32_t signedCode = static_cast<int32_t>(code);
    return taken ? signedCode : -signedCode;
}
