/* syslib_variant.c - system libraries that the binding must refuse or take.
 *
 * Built once per variant with compile definitions:
 *   VARIANT_VERSION=n  export a record whose signed version at offset 8 is n
 *   VARIANT_NO_CALL    export no zr_call
 * Each variant counts what it is sent, for the tests to read back. */
#define ZR_NO_MODULE_RECORD
#include "zrpropfile.h"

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
        return 1;
    }
    if (code == ZRSYS_LOG) {
        ++zrvariant_logs;
        zrvariant_lastcode = ((const zrLogRecord *)param)->code;
        return 1;
    }
    if (code == ZRMOD_DETACH) {
        ++zrvariant_detached;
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
