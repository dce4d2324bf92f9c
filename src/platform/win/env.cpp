// env.cpp - environment expansion over ExpandEnvironmentStringsW.
#include "platform/env.h"

#include <windows.h>

#include "base/mem.h"
#include "base/status.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide characters");

namespace {

// Expands text into dst (room units); the size of the whole result with its
// terminator, which is larger than room when it did not fit, or 0 with
// status 22 when the system refuses.
size_t expand(const char16_t *text, char16_t *dst, size_t room) {
    DWORD limit = room > MAXDWORD ? MAXDWORD : static_cast<DWORD>(room);
    DWORD size = ExpandEnvironmentStringsW(reinterpret_cast<const wchar_t *>(text),
                                           reinterpret_cast<wchar_t *>(dst), limit);
    if (size == 0)
        zrSetStatus(ZR_STATUS_INVALID);
    return size;
}

// The system leaves a buffer that is too short undefined: make the whole
// expansion in a buffer of its own (again if the environment grew
// meanwhile) and copy its head.  0 with status 12 without memory.
size_t expandHead(const char16_t *text, char16_t *dst, size_t dstUnits, size_t size) {
    char16_t *full = nullptr;
    size_t room;
    do {
        zrMemFree(full);
        room = size;
        full = zrMemAllocArray<char16_t>(room);
        if (!full) {
            zrSetStatus(ZR_STATUS_NO_MEMORY);
            return 0;
        }
        size = expand(text, full, room);
    } while (size > room);
    if (size) {
        for (size_t i = 0; i + 1 < dstUnits; ++i)
            dst[i] = full[i];
        dst[dstUnits - 1] = 0;
    }
    zrMemFree(full);
    return size;
}

} // namespace

size_t zrOsExpandEnv(const char16_t *text, char16_t *dst, size_t dstUnits) {
    if (dstUnits == 0)
        return expand(text, nullptr, 0);
    size_t size = expand(text, dst, dstUnits);
    return size <= dstUnits ? size : expandHead(text, dst, dstUnits, size);
}
