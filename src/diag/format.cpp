// format.cpp - bounded formatting of UTF-16 formats into UTF-16 or UTF-8.
//
// One formatter walks the format and hands UTF-16 units to a sink; the two
// sinks store them as UTF-16 or encode them as UTF-8.  Both stop storing
// once their buffer is full, so the output is always bounded.
#include "diag/format.h"

#include <cstdint>

namespace {

// ---- Sinks -----------------------------------------------------------------

class WideSink {
public:
    // size counts the terminator and must be at least 1, as finish() writes one even when no unit
    // was stored.
    WideSink(char16_t *buffer, size_t size) : buffer_(buffer), size_(size) {}
    void put(char16_t unit) {
        // Keeps the last slot for the terminator: with size 4, three units are stored and the
        // fourth put sets full_. A text that fits exactly does not set it.
        if (at_ + 1 < size_)
            buffer_[at_++] = unit;
        else
            full_ = true;
    }
    bool full() const { return full_; }
    size_t finish() {
        buffer_[at_] = 0;
        return at_;
    }

private:
    char16_t *buffer_;
    size_t size_;
    size_t at_ = 0;
    bool full_ = false;
};

// Joins surrogate pairs; a surrogate without its partner becomes U+FFFD.
class Utf8Sink {
public:
    Utf8Sink(char *buffer, size_t size) : buffer_(buffer), size_(size) {}
    void put(char16_t unit) {
        // A high surrogate is held back until the next unit shows whether it has a partner. One
        // already waiting has none, so it goes out as U+FFFD first.
        if (unit >= 0xD800 && unit < 0xDC00) {
            flushPending();
            pending_ = unit;
        } else if (unit >= 0xDC00 && unit < 0xE000 && pending_) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600.
            emit(0x10000 + ((uint32_t(pending_) - 0xD800) << 10) + (unit - 0xDC00u));
            pending_ = 0;
        } else {
            // The waiting surrogate goes out before this unit, which keeps the order of the text.
            flushPending();
            emit(unit >= 0xDC00 && unit < 0xE000 ? 0xFFFD : unit);
        }
    }
    bool full() const { return full_; }
    size_t finish() {
        // A high surrogate that ends the text is still waiting here and has to go out before the
        // terminator.
        flushPending();
        buffer_[at_] = 0;
        return at_;
    }

private:
    void flushPending() {
        if (pending_)
            emit(0xFFFD);
        pending_ = 0;
    }
    // Stores one code point whole or, when it does not fit, nothing more.
    void emit(uint32_t cp) {
        char bytes[4];
        size_t n;
        if (cp < 0x80) {
            bytes[0] = char(cp);
            n = 1;
        } else if (cp < 0x800) {
            bytes[0] = char(0xC0 | (cp >> 6));
            bytes[1] = char(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            // The code point is split into 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            bytes[0] = char(0xE0 | (cp >> 12));
            bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = char(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            bytes[0] = char(0xF0 | (cp >> 18));
            bytes[1] = char(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = char(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = char(0x80 | (cp & 0x3F));
            n = 4;
        }
        // The >= leaves a byte for the terminator. full_ stays set, so no shorter code point slips
        // in after a dropped one and the output remains a prefix of the whole text.
        if (full_ || at_ + n >= size_) {
            full_ = true;
            return;
        }
        for (size_t i = 0; i < n; ++i)
            buffer_[at_++] = bytes[i];
    }

    char *buffer_;
    size_t size_;
    size_t at_ = 0;
    char16_t pending_ = 0;
    bool full_ = false;
};

// ---- Conversion directives ---------------------------------------------

// Widths and precisions beyond this are clipped: no buffer is that large.
constexpr int kMaxField = 1 << 16;

struct Directive {
    bool left = false;     // '-'
    bool zero = false;     // '0'
    int width = 0;
    int precision = -1;    // -1: none
    int longness = 0;      // -1 'h', 0 none, 1 'l', 2 'll'
    char16_t conversion = 0;
};

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int readNumber(const char16_t *&p) {
    int value = 0;
    while (isDigit(*p)) {
        // Digits past the limit are consumed but no longer added. The value before a step is at
        // most 65535, so value * 10 + 9 still fits an int.
        if (value < kMaxField)
            value = value * 10 + (*p - u'0');
        ++p;
    }
    return value < kMaxField ? value : kMaxField;
}

// Reads the directive after a '%'; p is left after the conversion
// character.  False (p unchanged) when the text there is no complete one.
bool readDirective(const char16_t *&p, Directive &directive) {
    const char16_t *q = p;
    // A 0 is a flag only before the width's first other digit: 05 is the flag and width 5, while
    // 10 is width 10.
    for (;; ++q) {
        if (*q == u'-')
            directive.left = true;
        else if (*q == u'0')
            directive.zero = true;
        else
            break;
    }
    directive.width = readNumber(q);
    if (*q == u'.') {
        ++q;
        // A dot without digits gives precision 0, which is not the same as no dot at all (-1).
        directive.precision = readNumber(q);
    }
    if (*q == u'h') {
        directive.longness = -1;
        ++q;
    } else if (*q == u'l') {
        directive.longness = 1;
        if (*++q == u'l') {
            directive.longness = 2;
            ++q;
        }
    }
    static const char16_t kConversions[] = u"idSuxXscC%";
    // The loop ends at the list's own terminator, so a format that breaks off inside a directive
    // matches nothing and gives false.
    for (const char16_t *c = kConversions; *c; ++c) {
        if (*q == *c) {
            directive.conversion = *q;
            p = q + 1;
            return true;
        }
    }
    return false;
}

// ---- The formatter -----------------------------------------------------------

template <typename Sink>
void pad(Sink &out, int count, char16_t unit) {
    // A width may be as large as 65536; the full() test ends the padding as soon as the sink
    // refuses a unit.
    while (count-- > 0 && !out.full())
        out.put(unit);
}

// A field of `length` units drawn by `unitAt`, padded with blanks to the
// width.
template <typename Sink, typename UnitAt>
void putField(Sink &out, const Directive &directive, int length, UnitAt unitAt) {
    int padding = directive.width > length ? directive.width - length : 0;
    if (!directive.left)
        pad(out, padding, u' ');
    for (int i = 0; i < length && !out.full(); ++i)
        out.put(unitAt(i));
    if (directive.left)
        pad(out, padding, u' ');
}

template <typename Sink>
void putWideString(Sink &out, const Directive &directive, const char16_t *text) {
    // Null is replaced before the length is taken, so width and precision apply to the substitute
    // too: precision 3 prints "(nu".
    if (!text)
        text = u"(null)";
    int length = 0;
    while (text[length] && length < kMaxField && (directive.precision < 0 || length < directive.precision))
        ++length;
    putField(out, directive, length, [text](int i) { return text[i]; });
}

template <typename Sink>
void putByteString(Sink &out, const Directive &directive, const char *text) {
    if (!text)
        text = "(null)";
    int length = 0;
    while (text[length] && length < kMaxField && (directive.precision < 0 || length < directive.precision))
        ++length;
    // The cast to unsigned char keeps a byte above 0x7F from being sign-extended where char is
    // signed: 0xE9 becomes U+00E9, not U+FFE9.
    putField(out, directive, length,
             [text](int i) { return char16_t(static_cast<unsigned char>(text[i])); });
}

// Reads an integer argument of the directive's size.
bool readSigned(const Directive &directive, va_list *args, unsigned long long &magnitude) {
    long long value;
    if (directive.longness == 2)
        value = va_arg(*args, long long);
    else if (directive.longness == 1)
        value = va_arg(*args, long);
    else
        value = va_arg(*args, int);
    // An 'h' argument arrives promoted to int, so it is read as one and then cut to a short: 70000
    // becomes 4464.
    if (directive.longness < 0)
        value = static_cast<short>(value);
    // Negating in unsigned arithmetic also works for the most negative value, which has no
    // positive counterpart in long long.
    magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                          : static_cast<unsigned long long>(value);
    return value < 0;
}

unsigned long long readUnsigned(const Directive &directive, va_list *args) {
    if (directive.longness == 2)
        return va_arg(*args, unsigned long long);
    if (directive.longness == 1)
        return va_arg(*args, unsigned long);
    unsigned value = va_arg(*args, unsigned);
    // Cutting to 16 bits makes -1 under "%hx" print as ffff rather than ffffffff.
    return directive.longness < 0 ? static_cast<unsigned short>(value) : value;
}

// Zero padding goes between the sign and the digits.
template <typename Sink>
void putNumber(Sink &out, const Directive &directive, va_list *args) {
    bool negative = false;
    unsigned long long value;
    unsigned base = 10;
    const char *alphabet = "0123456789abcdef";
    if (directive.conversion == u'i' || directive.conversion == u'd') {
        negative = readSigned(directive, args, value);
    } else {
        value = readUnsigned(directive, args);
        if (directive.conversion != u'u')
            base = 16;
        if (directive.conversion == u'X')
            alphabet = "0123456789ABCDEF";
    }
    // Base 10 needs the most room: a 64-bit value has at most 20 digits. The sign is not stored
    // here.
    char16_t reversed[24];
    int n = 0;
    // The digits come out lowest first. The test at the end lets the value 0 still yield one
    // digit.
    do {
        reversed[n++] = char16_t(alphabet[value % base]);
        value /= base;
    } while (value);
    int length = n + (negative ? 1 : 0);
    int padding = directive.width > length ? directive.width - length : 0;
    // '-' overrides '0', because zeros after the digits would change the number.
    bool zeroPad = directive.zero && !directive.left;
    if (!directive.left && !zeroPad)
        pad(out, padding, u' ');
    if (negative)
        out.put(u'-');
    // "%06d" with -42 has length 3 and padding 3, so the sign, three zeros and the digits give
    // -00042.
    if (zeroPad)
        pad(out, padding, u'0');
    while (n && !out.full())
        out.put(reversed[--n]);
    if (directive.left)
        pad(out, padding, u' ');
}

// args is a pointer so that each va_arg moves the one shared list on, and the next directive
// starts at the following argument. The type read has to match what the caller passed.
template <typename Sink>
void putConversion(Sink &out, const Directive &directive, va_list *args) {
    switch (directive.conversion) {
    case u'%':
        // Takes no argument, and a width or flag given with it has no effect.
        out.put(u'%');
        break;
    case u's':
        if (directive.longness > 0)
            putWideString(out, directive, va_arg(*args, const char16_t *));
        else
            putByteString(out, directive, va_arg(*args, const char *));
        break;
    case u'S':
        putWideString(out, directive, va_arg(*args, const char16_t *));
        break;
    case u'c':
    case u'C': {
        // Character arguments arrive promoted to int. 'C' and 'l' keep a whole UTF-16 unit, while
        // plain 'c' keeps only the low byte.
        int value = va_arg(*args, int);
        char16_t unit = directive.longness > 0 || directive.conversion == u'C'
                            ? char16_t(value)
                            : char16_t(static_cast<unsigned char>(value));
        putField(out, directive, 1, [unit](int) { return unit; });
        break;
    }
    default:
        putNumber(out, directive, args);
        break;
    }
}

template <typename Sink>
size_t formatTo(Sink &out, const char16_t *format, va_list *args) {
    // A null format gives an empty text. Once the sink is full the walk ends, and the arguments of
    // the remaining directives are not read.
    for (const char16_t *p = format; p && *p && !out.full();) {
        // Fresh for each step, since a readDirective that fails may already have set flags or a
        // width.
        Directive directive;
        const char16_t *next = p + 1;
        if (*p == u'%' && readDirective(next, directive)) {
            putConversion(out, directive, args);
            p = next;
        } else {
            out.put(*p++); // a '%' that starts no conversion stands as written
        }
    }
    return out.finish();
}

} // namespace

// Returns the units stored before the terminator, at most size - 1, so a cut text and one that
// just fits return the same number. The caller keeps ownership of args and ends it.
size_t zrFormatWide(char16_t *buffer, size_t size, const char16_t *format, va_list *args) {
    WideSink out(buffer, size);
    return formatTo(out, format, args);
}

size_t zrFormatUtf8(char *buffer, size_t size, const char16_t *format, va_list *args) {
    Utf8Sink out(buffer, size);
    return formatTo(out, format, args);
}

size_t zrFormatWideV(char16_t *buffer, size_t size, const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    size_t written = zrFormatWide(buffer, size, format, &args);
    va_end(args);
    return written;
}
