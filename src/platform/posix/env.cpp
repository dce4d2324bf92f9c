// env.cpp - environment expansion over getenv, names and values in UTF-8.
#include "platform/env.h"

#include <cstdlib>

#include "base/mem.h"
#include "base/status.h"
#include "platform/utf8.h"

namespace {

// Collects the result, counting every unit and storing those that fit.
struct Output {
    char16_t *dst;
    size_t room; // units that may be stored, the terminator excluded
    size_t size = 0;

    void put(const char16_t *from, const char16_t *to) {
        for (; from < to; ++from, ++size)
            if (size < room)
                dst[size] = *from;
    }
};

// Looks up the variable named by [name, end).  Sets *value to its value
// (a getenv pointer) or null when it is undefined or cannot be named in
// UTF-8; false only when memory runs out.
bool lookUp(const char16_t *name, const char16_t *end, const char **value) {
    *value = nullptr;
    size_t units = static_cast<size_t>(end - name);
    char16_t *copy = zrMemAllocArray<char16_t>(units + 1);
    if (!copy)
        return false;
    for (size_t i = 0; i < units; ++i)
        copy[i] = name[i];
    copy[units] = 0;
    char *utf8 = zrOsToUtf8(copy, '\\');
    zrMemFree(copy);
    if (!utf8)
        return zrStatus() != ZR_STATUS_NO_MEMORY;
    *value = std::getenv(utf8);
    zrMemFree(utf8);
    return true;
}

// Appends a value, converted from UTF-8; false when it is not UTF-8.
bool putValue(Output *out, const char *value) {
    long units = zrOsFromUtf8(value, nullptr, 0);
    if (units < 0)
        return false;
    size_t room = out->size < out->room ? out->room - out->size : 0;
    zrOsFromUtf8(value, out->dst + (room ? out->size : 0), room);
    out->size += static_cast<size_t>(units);
    return true;
}

} // namespace

size_t zrOsExpandEnv(const char16_t *text, char16_t *dst, size_t dstUnits) {
    Output out{dst, dstUnits ? dstUnits - 1 : 0};
    const char16_t *at = text;
    while (*at) {
        const char16_t *open = at;
        while (*open && *open != u'%')
            ++open;
        out.put(at, open);
        if (!*open)
            break;
        const char16_t *close = open + 1;
        while (*close && *close != u'%')
            ++close;
        if (!*close) { // a lone '%' and the rest stay as they are
            out.put(open, close);
            break;
        }
        const char *value = nullptr;
        if (close > open + 1 && !lookUp(open + 1, close, &value))
            return 0;
        if (value && !putValue(&out, value))
            return 0;
        if (!value)
            out.put(open, close + 1);
        at = close + 1;
    }
    if (dstUnits)
        dst[out.size < out.room ? out.size : out.room] = 0;
    return out.size + 1;
}
