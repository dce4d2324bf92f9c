// mbconv.cpp - locale conversions over the C runtime's mbstowcs_s and
// wcstombs_s.
//
// The runtime's "C" locale maps every byte to the unit of the same value and
// back (Latin-1), and its multibyte code pages give one UTF-16 unit per
// character; the runtime's conversions decide everything else.  They clear
// the whole output when they meet an invalid sequence, so the valid head of
// the input is measured first and converted alone.
#include "platform/mbconv.h"

#include <climits>
#include <cstdlib>

#include "base/status.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide characters");

namespace {

// Characters of src before its NUL, srcBytes or the first invalid byte
// sequence; *valid tells whether the input ended before an invalid one.
size_t validChars(const char *src, size_t srcBytes, bool *valid) {
    size_t chars = 0, used = 0;
    *valid = true;
    while (used < srcBytes && src[used]) {
        int n = std::mblen(src + used, srcBytes - used);
        if (n <= 0) {
            *valid = false;
            break;
        }
        used += static_cast<size_t>(n);
        ++chars;
    }
    return chars;
}

// Bytes of the units of src before its NUL or the first unit that the
// locale cannot represent; *valid as above.
size_t validBytes(const char16_t *src, bool *valid) {
    size_t bytes = 0;
    *valid = true;
    for (const char16_t *p = src; *p; ++p) {
        char out[MB_LEN_MAX];
        int n = 0;
        if (wctomb_s(&n, out, sizeof out, static_cast<wchar_t>(*p)) != 0 || n <= 0) {
            *valid = false;
            break;
        }
        bytes += static_cast<size_t>(n);
    }
    return bytes;
}

// The count argument of the runtime's calls: the whole valid head when it
// fits, else as much as fits, cut at a character boundary.
size_t limit(size_t head, size_t room) { return head < room ? head : _TRUNCATE; }

long result(size_t stored, bool valid) {
    if (valid)
        return static_cast<long>(stored);
    zrSetStatus(ZR_STATUS_INVALID);
    return -1;
}

} // namespace

// No shortcut here: every conversion goes through the runtime.
bool zrOsLocaleIsLatin1() { return false; }

long zrOsMbToWide(char16_t *dst, size_t dstUnits, const char *src, size_t srcBytes) {
    bool valid;
    size_t chars = validChars(src, srcBytes, &valid);
    size_t stored = 0;
    dst[0] = 0;
    if (chars)
        mbstowcs_s(&stored, reinterpret_cast<wchar_t *>(dst), dstUnits, src,
                   limit(chars, dstUnits));
    // stored counts the terminator.
    return result(stored ? stored - 1 : 0, valid || chars >= dstUnits);
}

long zrOsWideToMb(char *dst, size_t dstBytes, const char16_t *src) {
    bool valid;
    size_t bytes = validBytes(src, &valid);
    size_t stored = 0;
    dst[0] = 0;
    if (bytes)
        wcstombs_s(&stored, dst, dstBytes, reinterpret_cast<const wchar_t *>(src),
                   limit(bytes, dstBytes));
    return result(stored ? stored - 1 : 0, valid || bytes >= dstBytes);
}
