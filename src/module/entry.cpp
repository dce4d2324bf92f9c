// entry.cpp - zrModuleEntry: the module codes, the handle checks, the
// generic object codes under the object's lock, and dispatch for the rest.
#include "module/entry.h"

#include <cstring>

#include "base/mem.h"
#include "diag/report.h"
#include "object/handle.h"
#include "platform/mbconv.h"
#include "propfile/propfile.h"
#include "zrpropfile.h"

namespace {

// ---- Handle checks -------------------------------------------------------

// Values whose upper bits are all clear or all set up to bit 31 are never
// object addresses; they are refused without reading memory.
bool inHandleRange(const void *object) {
    uintptr_t high = reinterpret_cast<uintptr_t>(object) & ~uintptr_t(0xFFFF);
    return high != 0 && high != 0xFFFF0000u;
}

// The live object behind a handle, or null when the range or tag test fails.
zrModuleHandle *checkedHandle(void *object) {
    if (!inHandleRange(object))
        return nullptr;
    zrModuleHandle *handle = static_cast<zrModuleHandle *>(object);
    return handle->tag == ZRPF_OBJECT_TAG ? handle : nullptr;
}

// ---- Generic object codes ------------------------------------------------

using Slot = bool (*)(zrModuleHandle *object, void *param);

template <typename Request, bool (zrModuleHandle::*slot)(Request *)>
bool callSlot(zrModuleHandle *object, void *param) {
    return (object->*slot)(static_cast<Request *>(param));
}

// ZRMOD_COMMAND(_A) read only the name from the block; the argument is 0.
template <typename Request, typename Text, bool (zrModuleHandle::*slot)(Request *)>
bool callCommand(zrModuleHandle *object, void *param) {
    Request request = {*static_cast<const Text *const *>(param), 0};
    return (object->*slot)(&request);
}

template <bool (zrModuleHandle::*slot)()>
bool callOperation(zrModuleHandle *object, void *) {
    return (object->*slot)();
}

struct GenericRow {
    uint32_t code;
    bool shared;     // lock mode: shared for the reads, exclusive otherwise
    bool needsParam; // a null block is refused with 22
    Slot slot;
};

using H = zrModuleHandle;
const GenericRow genericTable[] = {
    {ZRMOD_GETPROPERTY, true, true, callSlot<zrObjectGetRequest, &H::getObjectProperty>},
    {ZRMOD_GETPROPERTY_A, true, true, callSlot<zrObjectGetRequestA, &H::getObjectPropertyA>},
    {ZRMOD_SETPROPERTY, false, true, callSlot<zrObjectSetRequest, &H::setObjectProperty>},
    {ZRMOD_SETPROPERTY_A, false, true, callSlot<zrObjectSetRequestA, &H::setObjectPropertyA>},
    {ZRMOD_COMMAND, false, true, callCommand<zrObjectCommandRequest, char16_t, &H::objectCommand>},
    {ZRMOD_COMMAND_A, false, true, callCommand<zrObjectCommandRequestA, char, &H::objectCommandA>},
    {ZRMOD_COMMANDARG, false, true, callSlot<zrObjectCommandRequest, &H::objectCommand>},
    {ZRMOD_COMMANDARG_A, false, true, callSlot<zrObjectCommandRequestA, &H::objectCommandA>},
    {ZRMOD_OPERATION10, false, false, callOperation<&H::objectOperation10>},
    {ZRMOD_OPERATION11, false, false, callOperation<&H::objectOperation11>},
};

const GenericRow *genericRow(uint32_t code) {
    for (const GenericRow &row : genericTable)
        if (row.code == code)
            return &row;
    return nullptr;
}

// Runs one generic code's slot under the object's lock.
bool runGeneric(zrModuleHandle *object, const GenericRow &row, void *param) {
    if (row.shared)
        object->acquireShared();
    else
        object->acquireExclusive();
    bool ok;
    if (row.needsParam && !param) {
        reportError(ZR_STATUS_INVALID, nullptr);
        ok = false;
    } else {
        ok = row.slot(object, param);
    }
    object->release();
    return ok;
}

// ---- Module codes --------------------------------------------------------

// A new property file, or null after reporting 12 "[zrmodule]".  The tree's
// root name is part of the object: without it the object is not complete.
libzrPropFile *newPropFile() {
    libzrPropFile *file = new (std::nothrow) libzrPropFile;
    if (file && !file->tree.root.name) {
        delete file;
        file = nullptr;
    }
    if (!file)
        reportModuleError(ZR_STATUS_NO_MEMORY, u"[zrmodule]");
    return file;
}

// The 8-bit name in a heap buffer of n + 1 wide characters; null without a
// report when it cannot be allocated.
char16_t *wideName(const char *name) {
    size_t n = std::strlen(name);
    char16_t *wide = zrMemAllocArray<char16_t>(n + 1);
    if (!wide)
        return nullptr;
    zrOsMbToWide(wide, n + 1, name, n);
    wide[n] = 0;
    return wide;
}

/*
 * ZRMOD_CREATE / ZRMOD_CREATE_A: creates and names a property file and
 * writes its handle into the request.  On any failure the object is gone
 * again and `object` is null; the cause has been reported (except a failed
 * 8-bit name buffer, which is silent).
 */
bool createObject(zrCreateRequest *request, bool eightBit) {
    if (!request) {
        reportModuleError(ZR_STATUS_INVALID, u"[zrmodule]");
        return false;
    }
    libzrPropFile *file = newPropFile();
    request->object = static_cast<zrModuleHandle *>(file);
    if (!file)
        return false;
    bool named;
    if (eightBit && request->name) {
        char16_t *wide = wideName(static_cast<const char *>(request->name));
        named = wide && file->setName(wide);
        zrMemFree(wide);
    } else {
        named = file->setName(static_cast<const char16_t *>(request->name));
    }
    if (!named) {
        delete file;
        request->object = nullptr;
    }
    return named;
}

// ZRMOD_DESTROY: the block holds the handle; it is left as it was.
bool destroyObject(void *param) {
    if (!param)
        return false;
    zrModuleHandle *object = checkedHandle(*static_cast<void **>(param));
    if (!object) {
        reportModuleError(ZR_STATUS_INVALID, u"[zrmodule]");
        return false;
    }
    delete object;
    return true;
}

bool getInfo(void *param) {
    if (!param)
        return false;
    *static_cast<const zrModuleInfo **>(param) = &zrmoduleinfo;
    return true;
}

bool runEntry(void *object, uint32_t code, void *param) {
    switch (code) {
    case ZRMOD_CREATE:
        return createObject(static_cast<zrCreateRequest *>(param), false);
    case ZRMOD_CREATE_A:
        return createObject(static_cast<zrCreateRequest *>(param), true);
    case ZRMOD_DESTROY:
        return destroyObject(param);
    case ZRMOD_GETINFO:
        return getInfo(param);
    default:
        break;
    }
    zrModuleHandle *handle = checkedHandle(object);
    if (!handle) {
        reportModuleError(ZR_STATUS_INVALID, u"[zrmodule] (!obj)");
        return false;
    }
    if (const GenericRow *row = genericRow(code))
        return runGeneric(handle, *row, param);
    return handle->dispatch(code, param);
}

} // namespace

/*
 * The module's one entry.  Returns 1 for success and 0 for failure;
 * nothing else leaves it, not even an exception from below.
 */
extern "C" int32_t zrModuleEntry(void *object, uint32_t code, void *param) {
    try {
        return runEntry(object, code, param) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
