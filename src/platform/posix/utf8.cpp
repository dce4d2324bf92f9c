// utf8.cpp - UTF-16 <-> UTF-8 conversion for file names and the environment.
#include "platform/utf8.h"

#include <cstdint>

#include "base/mem.h"
#include "base/status.h"

namespace {

bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Reads the code point at *at and moves past it; false on an unpaired
// surrogate.
bool nextCodePoint(const char16_t *&at, uint32_t *point) {
    uint32_t unit = *at++;
    if (isLowSurrogate(unit))
        return false;
    if (isHighSurrogate(unit)) {
        if (!isLowSurrogate(*at))
            return false;
        unit = 0x10000 + ((unit - 0xD800) << 10) + (*at++ - 0xDC00);
    }
    *point = unit;
    return true;
}

// Writes `point` as UTF-8 at out (room for 4 bytes); returns the byte count.
size_t encode(uint32_t point, char *out) {
    if (point < 0x80) {
        out[0] = static_cast<char>(point);
        return 1;
    }
    if (point < 0x800) {
        out[0] = static_cast<char>(0xC0 | (point >> 6));
        out[1] = static_cast<char>(0x80 | (point & 0x3F));
        return 2;
    }
    if (point < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (point >> 12));
        out[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (point & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (point >> 18));
    out[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (point & 0x3F));
    return 4;
}

// Decodes one well-formed UTF-8 sequence at *at (not at its NUL) and moves
// past it; false on a malformed, overlong or surrogate sequence.
bool decode(const unsigned char *&at, uint32_t *point) {
    static const struct {
        unsigned char mask, lead;
        int trail;
        uint32_t least;
    } forms[] = {
        {0x80, 0x00, 0, 0}, {0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}};
    for (const auto &form : forms) {
        if ((*at & form.mask) != form.lead)
            continue;
        uint32_t value = *at++ & static_cast<unsigned char>(~form.mask);
        for (int i = 0; i < form.trail; ++i, ++at) {
            if ((*at & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (*at & 0x3F);
        }
        if (value < form.least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        *point = value;
        return true;
    }
    return false;
}

} // namespace

char *zrOsToUtf8(const char16_t *text, char backslash) {
    size_t units = 0;
    while (text[units])
        ++units;
    // At most three bytes per unit: a surrogate pair (two units) takes four.
    char *out = zrMemAllocArray<char>(units * 3 + 1);
    if (!out) {
        zrSetStatus(ZR_STATUS_NO_MEMORY);
        return nullptr;
    }
    char *end = out;
    for (const char16_t *at = text; *at;) {
        uint32_t point;
        if (!nextCodePoint(at, &point)) {
            zrMemFree(out);
            zrSetStatus(ZR_STATUS_INVALID);
            return nullptr;
        }
        if (point == '\\')
            *end++ = backslash;
        else
            end += encode(point, end);
    }
    *end = 0;
    return out;
}

long zrOsFromUtf8(const char *text, char16_t *dst, size_t dstUnits) {
    size_t needed = 0;
    auto put = [&](uint32_t unit) {
        if (needed < dstUnits)
            dst[needed] = static_cast<char16_t>(unit);
        ++needed;
    };
    for (const unsigned char *at = reinterpret_cast<const unsigned char *>(text); *at;) {
        uint32_t point;
        if (!decode(at, &point)) {
            zrSetStatus(ZR_STATUS_INVALID);
            return -1;
        }
        if (point < 0x10000) {
            put(point);
        } else {
            put(0xD800 + ((point - 0x10000) >> 10));
            put(0xDC00 + ((point - 0x10000) & 0x3FF));
        }
    }
    return static_cast<long>(needed);
}
