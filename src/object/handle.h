// handle.h - zrModuleHandle, the polymorphic base of every object that the
// call entry hands out: its reader/writer lock, its tag and its name, and
// thirteen virtual operations with their defaults.
#ifndef ZR_OBJECT_HANDLE_H
#define ZR_OBJECT_HANDLE_H

#include <cstdint>

#include "base/mem.h"
#include "object/rwlock.h"
#include "zrpropfile.h"

// Tag and name of an object.  The tag is ZRPF_OBJECT_TAG while the object
// lives and 0 from the base part of its destruction on.
struct zrModuleCore {
    uint32_t tag = 0;
    char16_t *name = nullptr; // owned; null only before the first naming
};

class zrModuleHandle : public zrRWLock, public zrModuleCore {
public:
    ZR_HEAP_OBJECT

    zrModuleHandle();
    // Slot 0: exclusive lock, tag 0, name released, lock released.
    virtual ~zrModuleHandle();
    zrModuleHandle(const zrModuleHandle &) = delete;
    zrModuleHandle &operator=(const zrModuleHandle &) = delete;

    virtual bool nameChanged();                                            // 1
    virtual bool setName(const char16_t *name);                            // 2
    virtual bool appendSubPath(const char16_t *part);                      // 3
    virtual bool getObjectProperty(zrObjectGetRequest *request);           // 4
    virtual bool setObjectProperty(zrObjectSetRequest *request);           // 5
    virtual bool objectCommand(zrObjectCommandRequest *request);           // 6
    virtual bool getObjectPropertyA(zrObjectGetRequestA *request);         // 7
    virtual bool setObjectPropertyA(zrObjectSetRequestA *request);         // 8
    virtual bool objectCommandA(zrObjectCommandRequestA *request);         // 9
    virtual bool objectOperation10();                                      // 10
    virtual bool objectOperation11();                                      // 11
    virtual bool dispatch(uint32_t code, void *param);                     // 12
};

#endif
