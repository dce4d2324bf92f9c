// handle.cpp - zrModuleHandle: naming, the default operations and the
// 8-bit adapters of the generic object operations.
#include "object/handle.h"

#include <climits>
#include <cstring>

#include "base/wstr.h"
#include "diag/report.h"
#include "platform/mbconv.h"

namespace {

// Bytes of a buffer of `units` wide characters, as the shortage message
// gives them (clipped to what "%i" can show).
int bytesOf(size_t units) {
    size_t bytes = units * sizeof(char16_t);
    return bytes > size_t(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
}

// A wide buffer of `units` characters, from the local storage when it is
// large enough and from the heap otherwise.  Releases what it allocated.
template <size_t Local>
class WideBuffer {
public:
    // Null after reporting 12 "(%i bytes)" when the heap has no room.
    char16_t *get(size_t units) {
        char16_t *room = units_.reserve(units);
        if (!room)
            reportError(ZR_STATUS_NO_MEMORY, u"(%i bytes)", bytesOf(units));
        return room;
    }

private:
    zrMemLocalArray<char16_t, Local> units_;
};

// Converts 8-bit `text` (n bytes) into a buffer of n + 1 characters; the
// local one serves texts shorter than Local bytes.  Null text converts to
// null.  False after reporting when the buffer cannot be had.
template <size_t Local>
bool toWide(WideBuffer<Local> &buffer, const char *text, const char16_t **wide) {
    *wide = nullptr;
    if (!text)
        return true;
    size_t n = std::strlen(text);
    char16_t *units = buffer.get(n < Local ? Local : n + 1);
    if (!units)
        return false;
    zrOsMbToWide(units, n + 1, text, n);
    units[n] = 0;
    *wide = units;
    return true;
}

} // namespace

zrModuleHandle::zrModuleHandle() = default;

/*
 * The base part of every destruction: the tag and the name go under the
 * exclusive lock, so that a call still checking the handle sees tag 0.
 */
zrModuleHandle::~zrModuleHandle() {
    acquireExclusive();
    tag = 0;
    zrMemFree(name);
    name = nullptr;
    release();
}

bool zrModuleHandle::nameChanged() { return true; }

/*
 * Stores a copy of `newName` ("default" for null or empty) and lets the
 * object accept it through nameChanged.  A failed copy reports 12 and
 * leaves the name null.
 */
bool zrModuleHandle::setName(const char16_t *newName) {
    zrMemFree(name);
    name = nullptr;
    if (!newName || !*newName)
        newName = u"default";
    name = zrWDup(newName);
    if (!name) {
        reportError(ZR_STATUS_NO_MEMORY, nullptr);
        return false;
    }
    return nameChanged();
}

/*
 * Appends "/" and `part` to the name.  Refuses a null or empty part (22
 * "Empty subpath!"); a failed growth reports 12 and keeps the old name.
 */
bool zrModuleHandle::appendSubPath(const char16_t *part) {
    if (!part || !*part) {
        reportError(ZR_STATUS_INVALID, u"Empty subpath!");
        return false;
    }
    size_t have = zrWLen(name);
    size_t add = zrWLen(part);
    char16_t *grown = zrMemReallocArray(name, have + add + 2);
    if (!grown) {
        reportError(ZR_STATUS_NO_MEMORY, nullptr);
        return false;
    }
    grown[have] = u'/';
    std::memcpy(grown + have + 1, part, add * sizeof(char16_t));
    grown[have + add + 1] = 0;
    name = grown;
    return true;
}

bool zrModuleHandle::getObjectProperty(zrObjectGetRequest *request) {
    reportError(ZR_STATUS_INVALID, u"(property name: '%ls')", request ? request->name : nullptr);
    return false;
}

bool zrModuleHandle::setObjectProperty(zrObjectSetRequest *request) {
    reportError(ZR_STATUS_INVALID, u"(property name: '%ls')", request ? request->name : nullptr);
    return false;
}

bool zrModuleHandle::objectCommand(zrObjectCommandRequest *) { return true; }

/*
 * 8-bit form of slot 4: converts the name, lends the wide slot an output
 * buffer of maxlen characters and converts its text back on success.  The
 * caller's buffer is untouched on failure.
 */
bool zrModuleHandle::getObjectPropertyA(zrObjectGetRequestA *request) {
    if (!request)
        return getObjectProperty(nullptr);
    WideBuffer<32> nameBuffer;
    zrObjectGetRequest wide = {nullptr, nullptr, 0};
    if (!toWide(nameBuffer, request->name, &wide.name))
        return false;
    WideBuffer<64> output;
    if (request->maxlen >= 1 && request->string) {
        size_t units = static_cast<size_t>(request->maxlen);
        wide.string = output.get(units < 64 ? 64 : units + 1);
        if (!wide.string)
            return false;
        wide.string[0] = 0;
        wide.string[units] = 0; // a slot that forgets the terminator stays bounded
        wide.maxlen = request->maxlen;
    }
    if (!getObjectProperty(&wide))
        return false;
    if (wide.string)
        zrOsWideToMb(request->string, static_cast<size_t>(request->maxlen), wide.string);
    return true;
}

// 8-bit form of slot 5: converts the name and the value.
bool zrModuleHandle::setObjectPropertyA(zrObjectSetRequestA *request) {
    if (!request)
        return setObjectProperty(nullptr);
    WideBuffer<32> nameBuffer;
    WideBuffer<64> valueBuffer;
    zrObjectSetRequest wide = {nullptr, nullptr};
    if (!toWide(nameBuffer, request->name, &wide.name) ||
        !toWide(valueBuffer, request->value, &wide.value))
        return false;
    return setObjectProperty(&wide);
}

// 8-bit form of slot 6: converts the name, keeps the argument.
bool zrModuleHandle::objectCommandA(zrObjectCommandRequestA *request) {
    if (!request)
        return objectCommand(nullptr);
    WideBuffer<32> nameBuffer;
    zrObjectCommandRequest wide = {nullptr, request->argument};
    if (!toWide(nameBuffer, request->name, &wide.name))
        return false;
    return objectCommand(&wide);
}

bool zrModuleHandle::objectOperation10() {
    reportError(ZR_STATUS_INVALID, nullptr);
    return false;
}

bool zrModuleHandle::objectOperation11() {
    reportError(ZR_STATUS_INVALID, nullptr);
    return false;
}

bool zrModuleHandle::dispatch(uint32_t code, void *) {
    reportError(ZRPF_ERR_FUNCTION, u"(%08x)", code);
    return false;
}
