// writer.cpp - zrXmlWriter: element stack, escaping, indentation and the
// gathered output handed to the descriptor.
#include "xml/writer.h"

#include <array>
#include <cstring>

#include "base/status.h"
#include "base/wstr.h"
#include "platform/fdio.h"

namespace {

constexpr int32_t kStackBlock = 32;  // the element stack grows in these steps

// The declaration line, after the byte-order mark of the UTF-16 form.
constexpr char16_t kHeader[] = u"\uFEFF<?xml version=\"1.0\" ?>\r\n";
constexpr size_t kHeaderUnits = sizeof kHeader / sizeof kHeader[0] - 1;
static_assert(kHeaderUnits <= zrXmlWriter::kLongestLiteral);

// ---- Escaping -------------------------------------------------------------

// What a code unit becomes in the file.
enum CharClass : uint8_t { kPlain, kHex2, kLt, kGt, kAmp, kQuot, kApos, kHex4 };

// Units an escape adds to the one unit it stands for, by class.
constexpr uint8_t kExtraUnits[] = {0, 5, 3, 3, 4, 5, 5, 7};
// The named entity of each class (empty where the class has none).
constexpr const char *kEntities[] = {"", "", "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", ""};

constexpr std::array<uint8_t, 0x80> makeAsciiClasses() {
    std::array<uint8_t, 0x80> classes{};
    for (int unit = 1; unit < 0x20; ++unit)
        classes[unit] = kHex2;
    classes['<'] = kLt;
    classes['>'] = kGt;
    classes['&'] = kAmp;
    classes['"'] = kQuot;
    classes['\''] = kApos;
    return classes;
}
constexpr std::array<uint8_t, 0x80> kAsciiClasses = makeAsciiClasses();

// Units from U+0100 up have no byte of their own in the 8-bit form.
CharClass classOf(uint32_t unit, bool wide) {
    if (unit < 0x80)
        return static_cast<CharClass>(kAsciiClasses[unit]);
    return unit < 0x100 || wide ? kPlain : kHex4;
}

uint32_t codeOf(char unit) { return static_cast<unsigned char>(unit); }
uint32_t codeOf(char16_t unit) { return unit; }

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Stores characters in one form: one byte each (the unit's low byte) in
// the 8-bit form, one little-endian 16-bit unit in the UTF-16 form.
template <bool Wide>
struct Emitter {
    unsigned char *at;

    void put(uint32_t unit) {
        *at++ = static_cast<unsigned char>(unit & 0xFF);
        if constexpr (Wide)
            *at++ = static_cast<unsigned char>(unit >> 8);
    }
    void putAscii(const char *text) {
        while (*text)
            put(codeOf(*text++));
    }
    // "&#x" and `digits` upper-case hex digits of unit, then ";".
    void putReference(uint32_t unit, int digits) {
        putAscii("&#x");
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            put(codeOf(kHexDigits[(unit >> shift) & 0xF]));
        put(';');
    }
};

// Stores units of text at `at` as they are, one character each.
template <bool Wide, typename Unit>
void storeUnits(unsigned char *at, const Unit *text, size_t units) {
    Emitter<Wide> out{at};
    for (size_t i = 0; i < units; ++i)
        out.put(codeOf(text[i]));
}

// Stores units of text at `at` with the escapes of the form, which add
// extra units in all (the count of the first pass).
template <bool Wide, typename Unit>
void storeEscaped(unsigned char *at, const Unit *text, size_t units, size_t extra) {
    if (extra == 0)
        return storeUnits<Wide>(at, text, units);
    Emitter<Wide> out{at};
    for (size_t i = 0; i < units; ++i) {
        uint32_t unit = codeOf(text[i]);
        CharClass kind = classOf(unit, Wide);
        if (kind == kPlain)
            out.put(unit);
        else if (kind == kHex2)
            out.putReference(unit, 2);
        else if (kind == kHex4)
            out.putReference(unit, 4);
        else
            out.putAscii(kEntities[kind]);
    }
}

// One write that must take the whole run.
bool writeAll(int fd, const void *data, size_t size) {
    return zrOsWrite(fd, data, size) == static_cast<long>(size);
}

} // namespace

zrXmlWriter::~zrXmlWriter() { close(); }

/*
 * Starts a document on fd: drops what a previous one left (committing its
 * descriptor), then writes the declaration line.  Status 22 for fd -1, and
 * the writer stays as it was.
 */
bool zrXmlWriter::open(int descriptor, bool wideForm) {
    if (descriptor == -1)
        return zrFail(ZR_STATUS_INVALID);
    close();
    fd = descriptor;
    wide = wideForm;
    return wide ? writeUnits(kHeader, kHeaderUnits) : writeUnits(kHeader + 1, kHeaderUnits - 1);
}

/*
 * Writes what is gathered, commits the descriptor and lets go of it, then
 * releases the element stack and the escape buffer.  The outcomes of the
 * write and the commit are ignored and do not touch the status, which may
 * still tell why a save failed.
 */
bool zrXmlWriter::close() {
    if (fd != -1) {
        int status = zrStatus();
        flush();
        zrOsCommit(fd);
        zrSetStatus(status);
        fd = -1;
    }
    while (depth > 0)
        zrMemFree(popElement());
    zrMemFree(escapeBuffer);
    escapeBuffer = nullptr;
    escapeCapacity = 0;
    state = Content;
    return true;
}

bool zrXmlWriter::writeComment(const char16_t *text) {
    return beginComment() && writeText(text) && writeLiteral(u" -->\r\n");
}

bool zrXmlWriter::writeComment_A(const char *text) {
    return beginComment() && writeText_A(text) && writeLiteral(u" -->\r\n");
}

/*
 * Closes the enclosing start tag (it now has content) and pushes a copy of
 * name; nothing of the new element is written yet.  Status 22 for a null or
 * empty name, 12 when the copy or the stack slot cannot be had (what was
 * written for the enclosing tag stays).
 */
bool zrXmlWriter::startElement(const char16_t *name) {
    if (!name || !*name)
        return zrFail(ZR_STATUS_INVALID);
    if (!closeStartTag())
        return false;
    char16_t *copy = zrWDup(name);
    if (!copy)
        return false;
    if (!pushElement(copy)) {
        zrMemFree(copy);
        return false;
    }
    state = TagPending;
    return true;
}

/*
 * Writes ` name="value"` into the innermost start tag, writing the tag's
 * head first when it is still pending.  Status 22 for a null or empty name
 * or in state Content (the element already has content, or none is open).
 */
bool zrXmlWriter::writeAttribute(const char16_t *name, const char16_t *value) {
    if (!name || !*name || state == Content)
        return zrFail(ZR_STATUS_INVALID);
    if (state == TagPending) {
        if (!writePendingTag())
            return false;
        state = TagOpen;
    }
    return writeLiteral(u" ") && writeText(name) && writeLiteral(u"=\"") && writeText(value) &&
           writeLiteral(u"\"");
}

/*
 * Pops the innermost element and finishes it: an empty-element tag when it
 * had neither attributes nor content, "/>" after its attributes, or an end
 * tag after its content.  Status 22 when no element is open.
 */
bool zrXmlWriter::endElement() {
    if (depth == 0)
        return zrFail(ZR_STATUS_INVALID);
    char16_t *name = popElement();
    bool written;
    switch (state) {
    case TagPending:
        written = writeIndent(1) && writeLiteral(u"<") && writeText(name) && writeLiteral(u"/>\r\n");
        break;
    case TagOpen:
        written = writeLiteral(u"/>\r\n");
        break;
    default:
        written = writeIndent(1) && writeLiteral(u"</") && writeText(name) && writeLiteral(u">\r\n");
        break;
    }
    zrMemFree(name);
    state = Content;
    return written;
}

// ---- Output ---------------------------------------------------------------

/*
 * Room for size more bytes (at most kOutputCapacity) at the end of the
 * output buffer, handing what is gathered to the descriptor first when they
 * do not fit.  Null, with status 22 on a closed writer or what a failed
 * write left.
 */
unsigned char *zrXmlWriter::reserve(size_t size) {
    if (fd == -1) {
        zrFail(ZR_STATUS_INVALID);
        return nullptr;
    }
    if (size > kOutputCapacity - outputUsed && !flush())
        return nullptr;
    unsigned char *at = output + outputUsed;
    outputUsed += size;
    return at;
}

// A run too large to gather goes straight through, after what is gathered.
bool zrXmlWriter::writeBytes(const void *data, size_t size) {
    if (size > kOutputCapacity)
        return flush() && writeAll(fd, data, size);
    unsigned char *at = reserve(size);
    if (at)
        std::memcpy(at, data, size);
    return at != nullptr;
}

// Empties the buffer also when the write fails: what did not get out is
// lost, as it would be with one write per piece.
bool zrXmlWriter::flush() {
    if (fd == -1)
        return zrFail(ZR_STATUS_INVALID);
    size_t size = outputUsed;
    outputUsed = 0;
    return size == 0 || writeAll(fd, output, size);
}

// Fixed pieces (brackets, quotes, line ends, indentation, the declaration),
// at most kLongestLiteral units.
bool zrXmlWriter::writeUnits(const char16_t *text, size_t count) {
    unsigned char *at = reserve(wide ? 2 * count : count);
    if (at && wide)
        storeUnits<true>(at, text, count);
    else if (at)
        storeUnits<false>(at, text, count);
    return at != nullptr;
}

// depth + extra - 1 units of three spaces; nothing when that is not positive.
bool zrXmlWriter::writeIndent(int extra) {
    for (int64_t units = int64_t{depth} + extra - 1; units > 0; --units) {
        if (!writeLiteral(u"   "))
            return false;
    }
    return true;
}

bool zrXmlWriter::writeText(const char16_t *text) {
    return !text || !*text || writeEscaped(text);
}

bool zrXmlWriter::writeText_A(const char *text) {
    return !text || !*text || writeEscaped(text);
}

/*
 * Escapes text (char: each byte a character code) and writes it with one
 * writeBytes.  The first pass measures the text and counts what the escapes
 * add, so the buffer grows, to exactly the size needed, before the second
 * pass fills it.  An 8-bit text that needs no escape in the 8-bit form goes
 * out as it is.  Status 12 when the escape buffer cannot grow.
 */
template <typename Unit>
bool zrXmlWriter::writeEscaped(const Unit *text) {
    size_t units = 0;
    size_t extra = 0;
    for (; text[units]; ++units)
        extra += kExtraUnits[classOf(codeOf(text[units]), wide)];
    if (sizeof(Unit) == 1 && !wide && extra == 0)
        return writeBytes(text, units);

    size_t needed = units + extra;
    if (escapeCapacity < needed) {
        char16_t *grown = zrMemReallocArray(escapeBuffer, needed);
        if (!grown)
            return zrFail(ZR_STATUS_NO_MEMORY);
        escapeBuffer = grown;
        escapeCapacity = needed;
    }
    unsigned char *at = reinterpret_cast<unsigned char *>(escapeBuffer);
    if (wide)
        storeEscaped<true>(at, text, units, extra);
    else
        storeEscaped<false>(at, text, units, extra);
    return writeBytes(escapeBuffer, needed * (wide ? 2 : 1));
}

// ---- Tags and the element stack -------------------------------------------

// In state TagPending: the innermost element's indentation, "<" and name.
bool zrXmlWriter::writePendingTag() {
    return writeIndent(0) && writeLiteral(u"<") && writeText(elements[depth - 1]);
}

// Ends a pending or open start tag with ">" and CR LF: the element is about
// to get content.  Leaves the state Content.
bool zrXmlWriter::closeStartTag() {
    if (state == TagPending && !writePendingTag())
        return false;
    if (state != Content && !writeLiteral(u">\r\n"))
        return false;
    state = Content;
    return true;
}

bool zrXmlWriter::beginComment() {
    return closeStartTag() && writeIndent(1) && writeLiteral(u"<!-- ");
}

/*
 * Pushes name (owned from now on) onto the element stack, growing it to
 * the next multiple of 32 entries with the new slots zeroed.  Status 12 and
 * false when it cannot grow; the name is then still the caller's.
 */
bool zrXmlWriter::pushElement(char16_t *name) {
    if (depth == elementCapacity) {
        int32_t grown = (depth + kStackBlock) & ~(kStackBlock - 1);
        char16_t **slots = zrMemReallocArray(elements, static_cast<size_t>(grown));
        if (!slots)
            return zrFail(ZR_STATUS_NO_MEMORY);
        std::memset(slots + depth, 0, static_cast<size_t>(grown - depth) * sizeof *slots);
        elements = slots;
        elementCapacity = grown;
    }
    elements[depth++] = name;
    return true;
}

// Takes the innermost name off the stack (the caller owns it now); the
// storage goes with the last entry.
char16_t *zrXmlWriter::popElement() {
    char16_t *name = elements[--depth];
    elements[depth] = nullptr;
    if (depth == 0) {
        zrMemFree(elements);
        elements = nullptr;
        elementCapacity = 0;
    }
    return name;
}
