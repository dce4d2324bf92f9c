/* syslib_variant.c - system libraries that the binding must refuse or take.
 *
 * Built once per variant with compile definitions:
 *   VARIANT_VERSION=n  export a record whose signed version at offset 8 is n
 *   VARIANT_NO_CALL    export no zr_call
 * Each variant counts what it is sent, for the tests to read back, and,
 * when the environment setting ZRVARIANT_TRACE names a file, appends a line
 * there for every load, call and unload, which outlives the library. */
#define ZR_NO_MODULE_RECORD
#include "zrpropfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void trace(const char *what, unsigned value) {
    const char *file = getenv("ZRVARIANT_TRACE");
    if (!file)
        return;
    char line[64];
    int n = value ? snprintf(line, sizeof line, "%s %08x\n", what, value)
                  : snprintf(line, sizeof line, "%s\n", what);
    int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, line, (size_t)n) != n)
        (void)0; /* a lost line shows as a failed expectation */
    close(fd);
}

__attribute__((constructor)) static void onLoad(void) { trace("load", 0); }
__attribute__((destructor)) static void onUnload(void) { trace("unload", 0); }

ZR_EXPORT int zrvariant_announcements;
ZR_EXPORT uint32_t zrvariant_announced;
ZR_EXPORT int zrvariant_logs;
ZR_EXPORT uint32_t zrvariant_lastcode;
ZR_EXPORT int zrvariant_detached;

#ifndef VARIANT_NO_CALL
ZR_EXPORT int32_t zr_call(void *object, uint32_t code, void *param) {
    (void)object;
    if (code == ZRSYS_ANNOUNCE) {
        ++zrvariant_announcements;
        zrvariant_announced = param ? *(const uint32_t *)param : 0;
        trace("announce", zrvariant_announced);
        return 1;
    }
    if (code == ZRSYS_LOG) {
        ++zrvariant_logs;
        zrvariant_lastcode = ((const zrLogRecord *)param)->code;
        trace("log", zrvariant_lastcode);
        return 1;
    }
    if (code == ZRMOD_DETACH) {
        ++zrvariant_detached;
        trace("detach", 0);
        return 1;
    }
    return 0;
}
#endif

#ifdef VARIANT_VERSION
struct variantRecord {
    uint32_t tag;
    uint32_t reserved;
    int32_t version;
    uint32_t fill;
};
ZR_EXPORT const struct variantRecord zrmoduleinfo = {ZRMOD_MODULE_TAG, 0, VARIANT_VERSION, 0};
#endif
