// writer.cpp - zrXmlWriter: element stack, escaping, indentation and the
// gathered output handed to the descriptor.
#include "xml/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include "base/simd.h"
#include "base/status.h"
#include "base/wstr.h"
#include "platform/fdio.h"
#include "xml/syntax.h"

namespace {

constexpr int32_t kStackBlock = 32;  // the element stack grows in these steps

// The fixed pieces of markup.  A short one is stored with one copy of
// eight bytes, one of up to four characters.
using Markup = zrXmlPiece<8>;
constexpr zrXmlPiece<64> kDeclaration(u"<?xml version=\"1.0\" ?>\r\n");
constexpr unsigned char kByteOrderMark[] = {0xFF, 0xFE}; // U+FEFF, little-endian
constexpr zrXmlPiece<16> kCommentStart(u"<!-- ");
constexpr zrXmlPiece<16> kCommentEnd(u" -->\r\n");
constexpr Markup kTagStart(u"<");
constexpr Markup kEndTagStart(u"</");
constexpr Markup kTagEnd(u">\r\n");
constexpr Markup kEmptyTagEnd(u"/>\r\n");
constexpr Markup kSpace(u" ");
constexpr Markup kValueStart(u"=\"");
constexpr Markup kValueEnd(u"\"");

// ---- Escaping -------------------------------------------------------------

// What a code unit becomes in the file; kEnd is the terminating NUL.
enum CharClass : uint8_t { kPlain, kHex2, kLt, kGt, kAmp, kQuot, kApos, kHex4, kEnd };

// Units an escape adds to the one unit it stands for, by class.
constexpr uint8_t kExtraUnits[] = {0, 5, 3, 3, 4, 5, 5, 7, 0};
// The named entity of each class (empty where the class has none).
constexpr const char *kEntities[] = {"", "", "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "", ""};
// Units of the longest escape, "&#xHHHH;".
constexpr size_t kLongestEscape = 8;

// The class of each unit below U+0100 in one form, and at index 0x100 the
// class of every unit above: no byte of its own in the 8-bit form.  In a
// name (Name set) a unit that would end the name's word is a reference too.
constexpr size_t kAbove = 0x100;
template <bool Wide, bool Name>
constexpr std::array<uint8_t, kAbove + 1> makeClasses() {
    std::array<uint8_t, kAbove + 1> classes{};
    classes[0] = kEnd;
    for (int unit = 1; unit < 0x20; ++unit)
        classes[unit] = kHex2;
    classes['<'] = kLt;
    classes['>'] = kGt;
    classes['&'] = kAmp;
    classes['"'] = kQuot;
    classes['\''] = kApos;
    classes[kAbove] = Wide ? kPlain : kHex4;
    for (uint32_t unit = 0; Name && unit < kAbove; ++unit) {
        if (zrXmlEndsWord(unit) && classes[unit] == kPlain)
            classes[unit] = kHex2;
    }
    return classes;
}
template <bool Wide, bool Name = false>
constexpr std::array<uint8_t, kAbove + 1> kClasses = makeClasses<Wide, Name>();

// Fixed names are checked by the same rule as the table.
constexpr bool namesAgreeWithTheTable() {
    for (char16_t unit = 0; unit < 0x80; ++unit) {
        if ((kClasses<false, true>[unit] == kPlain) != zrXmlWriter::Name::standsForItself(unit))
            return false;
    }
    return true;
}
static_assert(namesAgreeWithTheTable());

uint32_t codeOf(char unit) { return static_cast<unsigned char>(unit); }
uint32_t codeOf(char16_t unit) { return unit; }

template <bool Wide, bool Name = false>
CharClass classOf(uint32_t unit) {
    return static_cast<CharClass>(kClasses<Wide, Name>[unit < kAbove ? unit : kAbove]);
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Spaces for indentation in each form, as many bytes as one copy stores.
constexpr size_t kSpaceRun = 64;
constexpr std::array<unsigned char, kSpaceRun> makeSpaces(bool wide) {
    std::array<unsigned char, kSpaceRun> spaces{};
    for (size_t i = 0; i < kSpaceRun; ++i)
        spaces[i] = wide && i % 2 ? 0 : ' ';
    return spaces;
}
constexpr std::array<unsigned char, kSpaceRun> kSpaces = makeSpaces(false);
constexpr std::array<unsigned char, kSpaceRun> kWideSpaces = makeSpaces(true);

// Bytes of one character: one in the 8-bit form, two in the UTF-16 form.
template <bool Wide>
constexpr size_t kCharBytes = Wide ? 2 : 1;

#if ZR_SSE2
// Blocks of sixteen UTF-16 units, classified and stored at once: most
// names and values are one block.  A block is read whole, also past the
// text's NUL (what follows it is never used), but only where it lies
// within one page, so that the read cannot reach memory that is not there;
// the sanitizers are told that it is meant.
constexpr size_t kBlockUnits = 16;

// Units from text to the end of its page.
size_t unitsInPage(const char16_t *text) { return zrBytesLeftInPage(text) / 2; }

// Whether the block at text lies within one page.
bool blockInPage(const char16_t *text) { return zrWithinPage(text, 2 * kBlockUnits); }

// Whether every unit from `first` up is plain in the UTF-16 form.
template <bool Name>
constexpr bool plainFrom(uint32_t first) {
    for (uint32_t unit = first; unit <= kAbove; ++unit) {
        if (kClasses<true, Name>[unit] != kPlain)
            return false;
    }
    return true;
}

__m128i bytesOf(int c) { return _mm_set1_epi8(static_cast<char>(c)); }

// Lanes of bytes equal to c.
__m128i bytesEqual(__m128i bytes, int c) { return _mm_cmpeq_epi8(bytes, bytesOf(c)); }

/*
 * Stores the sixteen units at text as characters of the form at `at` and
 * returns a mask with one bit for each unit that is not plain (the NUL
 * among them), by the same rule as the table: below U+0020 (U+0021 in a
 * name), one of the five markup characters (and "=" and "/" in a name), or
 * above U+00FF in the 8-bit form; there U+00FF, plain as it is, has its
 * bit too, and so goes the way of an escape, which stores it as itself.
 * The units from the first of those on are stored too, as in
 * putPlainRun, to be overwritten.
 *
 * The units are classified as bytes.  In the UTF-16 form a unit from
 * U+007F up is plain and packs (with signed saturation) to a byte from
 * 0x7F up, which is plain too, while each unit below keeps its value; the
 * 8-bit form packs them with unsigned saturation, exact up to U+00FF, so
 * that every unit above it packs to 0xFF or 0x00.
 */
template <bool Wide, bool Name>
__attribute__((no_sanitize("address", "thread"))) unsigned storeBlock(const char16_t *text,
                                                                      unsigned char *at) {
    static_assert(zrXmlEndsWord('/') && zrXmlEndsWord('=') && zrXmlEndsWord(' ') &&
                  !zrXmlEndsWord('!') && '&' + 1 == '\'' && '<' + 2 == '>');
    constexpr int kFirstPlain = Name ? 0x21 : 0x20;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + 8));
    const __m128i bytes = Wide ? _mm_packs_epi16(low, high) : _mm_packus_epi16(low, high);
    // Lanes of units below kFirstPlain, or above U+00FF in the 8-bit form.
    __m128i outside;
    if constexpr (Wide) {
        static_assert(plainFrom<Name>(0x7F));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 16), high);
        outside = _mm_cmpeq_epi8(_mm_min_epu8(bytes, bytesOf(kFirstPlain - 1)), bytes);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at), bytes);
        // Packed, a unit above U+00FF is 0xFF (0x00 from U+8000 up): the
        // bytes below kFirstPlain and 0xFF, brought together at the bottom
        // by one wrapping add, cover every unit outside the range.
        const __m128i next = _mm_add_epi8(bytes, bytesOf(1));
        outside = _mm_cmpeq_epi8(_mm_min_epu8(next, bytesOf(kFirstPlain)), next);
    }
    // Pairs of characters that differ in one bit share one compare.
    __m128i markup = _mm_or_si128(bytesEqual(bytes, '"'), bytesEqual(_mm_or_si128(bytes, bytesOf(1)), '\''));
    if constexpr (Name) {
        // < = >: zero after subtracting '<' and saturating at 2.
        __m128i tag = _mm_subs_epu8(_mm_sub_epi8(bytes, bytesOf('<')), bytesOf(2));
        tag = _mm_cmpeq_epi8(tag, _mm_setzero_si128());
        markup = _mm_or_si128(markup, _mm_or_si128(tag, bytesEqual(bytes, '/')));
    } else {
        markup = _mm_or_si128(markup, bytesEqual(_mm_or_si128(bytes, bytesOf(2)), '>'));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(markup, outside)));
}
#endif

// Stores characters in one form: one byte each (the unit's low byte) in
// the 8-bit form, one little-endian 16-bit unit in the UTF-16 form; texts
// are escaped as values or (Name set) as names.
template <bool Wide, bool Name = false>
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
    // The unit as the file holds it: itself or its escape.
    void putEscaped(uint32_t unit) {
        CharClass kind = classOf<Wide, Name>(unit);
        if (kind == kPlain)
            put(unit);
        else if (kind == kHex2)
            putReference(unit, 2);
        else if (kind == kHex4)
            putReference(unit, 4);
        else
            putAscii(kEntities[kind]);
    }
    // Stores text[i] as character i from at; true when it is plain.
    template <typename Unit>
    bool storePlain(const Unit *text, size_t i) {
        uint32_t unit = codeOf(text[i]);
        at[kCharBytes<Wide> * i] = static_cast<unsigned char>(unit & 0xFF);
        if constexpr (Wide)
            at[2 * i + 1] = static_cast<unsigned char>(unit >> 8);
        return unit < kAbove ? kClasses<Wide, Name>[unit] == kPlain : Wide;
    }
    /*
     * Stores units of text up to the first that is not plain, at most
     * limit of them, and returns how many it took.  Each unit is stored
     * before it is classified, so that a run costs one pass; the first
     * unit that is not plain is stored too, and overwritten by its escape.
     * Outside whole blocks (storeBlock) a unit is read only after the one
     * before it proved plain (not the NUL), so the text is never read past
     * its end there.
     */
    template <typename Unit>
    size_t putPlainRun(const Unit *text, size_t limit) {
        size_t n = 0;
#if ZR_SSE2
        if constexpr (sizeof(Unit) == 2) {
            size_t blocks = std::min(limit, unitsInPage(text));
            for (; n + kBlockUnits <= blocks; n += kBlockUnits) {
                if (unsigned stop = storeBlock<Wide, Name>(text + n, at + kCharBytes<Wide> * n))
                    return advance(n + static_cast<size_t>(std::countr_zero(stop)));
            }
        }
#endif
        for (; n + 4 <= limit; n += 4) { // one bound check per four units
            if (!storePlain(text, n))
                return advance(n);
            if (!storePlain(text, n + 1))
                return advance(n + 1);
            if (!storePlain(text, n + 2))
                return advance(n + 2);
            if (!storePlain(text, n + 3))
                return advance(n + 3);
        }
        while (n < limit && storePlain(text, n))
            ++n;
        return advance(n);
    }
    size_t advance(size_t units) {
        at += kCharBytes<Wide> * units;
        return units;
    }
};

/*
 * Escapes text into out while the longest escape still fits before end,
 * in runs of plain units and single escapes.  Returns where it stopped:
 * the text's NUL when all of it went in, else the first unit not stored.
 */
template <bool Wide, bool Name, typename Unit>
__attribute__((always_inline)) inline const Unit *escapeWhileRoom(Emitter<Wide, Name> &out,
                                                               const unsigned char *end, const Unit *text) {
    for (;;) {
#if ZR_SSE2
        // Whole blocks while a block and the longest escape after it fit:
        // the usual text is one block, with no other bound to work out.
        if constexpr (sizeof(Unit) == 2) {
            constexpr ptrdiff_t kRoom = kCharBytes<Wide> * (kBlockUnits + kLongestEscape);
            while (blockInPage(text) && end - out.at >= kRoom) {
                unsigned stop = storeBlock<Wide, Name>(text, out.at);
                text += out.advance(static_cast<size_t>(std::countr_zero(stop | 1u << kBlockUnits)));
                if (stop) {
                    if (!*text)
                        return text;
                    out.putEscaped(codeOf(*text++));
                }
            }
        }
#endif
        size_t room = static_cast<size_t>(end - out.at) / kCharBytes<Wide>;
        if (room < kLongestEscape)
            return text;
        text += out.putPlainRun(text, room - kLongestEscape);
        if (!*text)
            return text;
        out.putEscaped(codeOf(*text++));
    }
}

// Characters of text once escaped in the form.
template <bool Wide, bool Name, typename Unit>
size_t escapedLength(const Unit *text) {
    size_t length = 0;
    for (; *text; ++text)
        length += 1 + kExtraUnits[classOf<Wide, Name>(codeOf(*text))];
    return length;
}

// Stores the rest of a text escaped, without bound: its length is known.
template <bool Wide, bool Name, typename Unit>
void storeEscaped(Emitter<Wide, Name> &out, const Unit *text) {
    for (; *text; ++text)
        out.putEscaped(codeOf(*text));
}

// The unit as a two-digit reference at `at`; returns its size in bytes.
template <bool Wide>
size_t storeReference(unsigned char *at, uint32_t unit) {
    Emitter<Wide> out{at};
    out.putReference(unit, 2);
    return static_cast<size_t>(out.at - at);
}

// Bytes copied for an attribute's head in a line: the longest one in the
// form, rounded up to whole 16-byte stores.
template <bool Wide>
constexpr size_t kHeadBytes = (kCharBytes<Wide> * zrXmlWriter::Name::kMostUnits + 15) / 16 * 16;

// Bytes a line with `attributes` attributes keeps free after each text.
template <bool Wide>
constexpr size_t lineTail(size_t attributes) {
    return attributes * (kHeadBytes<Wide> + kCharBytes<Wide>) + sizeof kEmptyTagEnd.bytes[0];
}

// Room storeLine needs at the line's start.
template <bool Wide>
constexpr size_t lineRoom(size_t attributes) {
    return kSpaceRun + lineTail<Wide>(attributes) + 2 * kLongestEscape;
}

// Whether an element's name needs nothing special at its start (see
// writeElementName).
bool startsPlain(const char16_t *name) { return !zrXmlOpensTag(name[0]) && name[0] != '='; }

/*
 * One text of a line, escaped from out.at and ending before limit.  The
 * usual text, plain and within its first block, costs that block's store
 * and no loop: the block is stored when it lies within its page and fits
 * with the longest escape after it, and escapeWhileRoom goes on from where
 * it stopped.  (A second block the same way costs the usual text more than
 * it saves a longer one: the compiler then keeps the block's constants in
 * registers, loaded for every text.)  False when the text does not fit.
 */
template <bool Wide, bool Name>
__attribute__((always_inline)) inline bool storeLineText(Emitter<Wide, Name> &out, const unsigned char *limit,
                                                         const char16_t *text) {
#if ZR_SSE2
    constexpr ptrdiff_t kRoom = kCharBytes<Wide> * (kBlockUnits + kLongestEscape);
    if (blockInPage(text) && limit - out.at >= kRoom) [[likely]] {
        unsigned stop = storeBlock<Wide, Name>(text, out.at);
        text += out.advance(stop ? static_cast<size_t>(std::countr_zero(stop)) : kBlockUnits);
        if (stop && !*text)
            return true;
    }
#endif
    return !*escapeWhileRoom(out, limit, text);
}

/*
 * Stores a line of a tag at `at`: the indentation (`indent` bytes, at most
 * kSpaceRun), the start piece ("<" or "</"), the name (not empty, starting
 * plain), each attribute with a value, and the tail piece when there is
 * one; the buffer ends at end, at least lineRoom bytes after at.  Returns
 * where the line ends, or null when a text does not fit before the pieces
 * after it (the bytes stored then are to be dropped).
 */
template <bool Wide>
__attribute__((always_inline)) inline unsigned char *storeLine(unsigned char *at, const unsigned char *end,
                                                               size_t indent, const Markup &start,
                                                               const char16_t *name,
                                                               const zrXmlWriter::Attribute *attributes,
                                                               size_t count, const Markup *tail) {
    // Where each text must end: room after it for every piece that follows.
    const unsigned char *limit = end - lineTail<Wide>(count);
    const unsigned char *spaces = Wide ? kWideSpaces.data() : kSpaces.data();
    std::memcpy(at, spaces, 16); // the usual indentation; the rest of the run only when needed
    if (indent > 16)
        std::memcpy(at + 16, spaces + 16, kSpaceRun - 16);
    Emitter<Wide, true> line{at + indent};
    std::memcpy(line.at, start.bytes[Wide], sizeof start.bytes[0]);
    line.at += kCharBytes<Wide> * start.units;
    if (!storeLineText(line, limit, name))
        return nullptr;
    Emitter<Wide> values{line.at};
#pragma GCC unroll 2
    for (size_t i = 0; i < count; ++i) {
        limit += kHeadBytes<Wide>;
        if (attributes[i].value) {
            std::memcpy(values.at, attributes[i].name.bytes[Wide], kHeadBytes<Wide>);
            values.at += kCharBytes<Wide> * attributes[i].name.units;
            if (!storeLineText(values, limit, attributes[i].value))
                return nullptr;
            values.put('"');
        }
        limit += kCharBytes<Wide>;
    }
    if (!tail)
        return values.at;
    std::memcpy(values.at, tail->bytes[Wide], sizeof tail->bytes[0]);
    return values.at + kCharBytes<Wide> * tail->units;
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
bool zrXmlWriter::open(int descriptor, bool wideForm, Names keeping, Commit committing,
                       Buffer buffer) {
    if (descriptor == -1)
        return zrFail(ZR_STATUS_INVALID);
    close();
    fd = descriptor;
    wide = wideForm;
    names = keeping;
    commit = committing;
    growth = buffer;
    return (!wide || writeBytes(kByteOrderMark, sizeof kByteOrderMark)) && writePiece(kDeclaration);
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
        if (commit == CommitOnClose)
            zrOsCommit(fd);
        zrSetStatus(status);
        fd = -1;
    }
    while (depth > 0)
        releaseName(popElement());
    zrMemFree(escapeBuffer);
    escapeBuffer = nullptr;
    escapeCapacity = 0;
    if (gathered != output)
        zrMemFree(gathered);
    gathered = output;
    capacity = kOutputCapacity;
    blocksUncommitted = 0;
    state = Content;
    names = CopyNames;
    commit = CommitOnClose;
    growth = SmallBuffer;
    return true;
}

bool zrXmlWriter::writeComment(const char16_t *text) {
    return beginComment() && writeText(text) && writePiece(kCommentEnd);
}

bool zrXmlWriter::writeComment_A(const char *text) {
    return beginComment() && writeText_A(text) && writePiece(kCommentEnd);
}

/*
 * Closes the enclosing start tag (it now has content) and pushes name, or
 * a copy of it when the writer keeps copies; nothing of the new element is
 * written yet.  Status 22 for a null or empty name, 12 when the copy or the
 * stack slot cannot be had (what was written for the enclosing tag stays).
 */
bool zrXmlWriter::startElement(const char16_t *name) {
    if (!name || !*name)
        return zrFail(ZR_STATUS_INVALID);
    if (!closeStartTag())
        return false;
    const char16_t *kept = names == BorrowNames ? name : zrWDup(name);
    if (!kept)
        return false;
    if (!pushElement(kept)) {
        releaseName(kept);
        return false;
    }
    state = TagPending;
    return true;
}

/*
 * A start tag still pending goes in whole with its attributes where
 * storeTagLine can store it; any other case is writeAttribute's.
 */
bool zrXmlWriter::writeAttributes(std::initializer_list<Attribute> attributes) {
    if (state == TagPending &&
        (wide ? storeTagLine<true>(kTagStart, elements[depth - 1], attributes, nullptr, 0)
              : storeTagLine<false>(kTagStart, elements[depth - 1], attributes, nullptr, 0))) {
        state = TagOpen;
        return true;
    }
    for (const Attribute &attribute : attributes) {
        if (attribute.value && !writeAttribute(attribute.name, attribute.value))
            return false;
    }
    return true;
}

/*
 * Writes ` name="value"` into the innermost start tag, writing the tag's
 * head first when it is still pending.  Status 22 for a null or empty name
 * or in state Content (the element already has content, or none is open).
 */
bool zrXmlWriter::writeAttribute(const char16_t *name, const char16_t *value) {
    if (!name || !*name)
        return zrFail(ZR_STATUS_INVALID);
    return openTagForAttribute() && writePiece(kSpace) && writeName(name) &&
           writePiece(kValueStart) && writeAttributeValue(value);
}

bool zrXmlWriter::writeAttribute(const Name &name, const char16_t *value) {
    return openTagForAttribute() && writeAttributeHead(name) && writeAttributeValue(value);
}

// Status 22 in state Content; a pending start tag gets its head written.
inline bool zrXmlWriter::openTagForAttribute() {
    if (state == Content)
        return zrFail(ZR_STATUS_INVALID);
    if (state == TagPending) {
        if (!writePendingTag())
            return false;
        state = TagOpen;
    }
    return true;
}

/*
 * ` name="` with one fixed-size copy.  At the buffer's end it is written
 * as its three pieces, " ", the name and `="`, each of which goes in whole
 * or after the buffer is handed over, as any piece.
 */
inline bool zrXmlWriter::writeAttributeHead(const Name &name) {
    const size_t charBytes = wide ? 2 : 1;
    const unsigned char *bytes = name.bytes[wide];
    if (storeRun<sizeof name.bytes[0]>(bytes, charBytes * name.units))
        return true;
    const size_t cuts[] = {0, 1, 1 + name.nameUnits, name.units};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        if (!writeBytes(bytes + charBytes * cuts[i], charBytes * (cuts[i + 1] - cuts[i])))
            return false;
    }
    return true;
}

// The value (nothing for a null or empty one) and the closing quote.
inline bool zrXmlWriter::writeAttributeValue(const char16_t *value) {
    return writeText(value) && writePiece(kValueEnd);
}

/*
 * Pops the innermost element and finishes it: an empty-element tag when it
 * had neither attributes nor content, "/>" after its attributes, or an end
 * tag after its content.  Status 22 when no element is open.
 */
bool zrXmlWriter::endElement() {
    if (depth == 0)
        return zrFail(ZR_STATUS_INVALID);
    const char16_t *name = popElement();
    bool written;
    switch (state) {
    case TagPending:
        written = writeIndent(1) && writePiece(kTagStart) && writeElementName(name) && writePiece(kEmptyTagEnd);
        break;
    case TagOpen:
        written = writePiece(kEmptyTagEnd);
        break;
    default:
        written = (wide ? storeTagLine<true>(kEndTagStart, name, {}, &kTagEnd, 1)
                        : storeTagLine<false>(kEndTagStart, name, {}, &kTagEnd, 1)) ||
                  (writeIndent(1) && writePiece(kEndTagStart) && writeElementName(name) && writePiece(kTagEnd));
        break;
    }
    releaseName(name);
    state = Content;
    return written;
}

/*
 * Closes the enclosing start tag, then writes the element's line: its
 * indentation (the depth, as the element's level), "<", the name, each
 * attribute that has a value, and "/>".  Status 22 for a null or empty
 * name, with nothing written.
 */
bool zrXmlWriter::writeEmptyElement(const char16_t *name,
                                    std::initializer_list<Attribute> attributes) {
    if (!name || !*name)
        return zrFail(ZR_STATUS_INVALID);
    if (!closeStartTag())
        return false;
    return wide ? storeEmptyLine<true>(name, attributes) : storeEmptyLine<false>(name, attributes);
}

// writeEmptyElement's line piece by piece, where storeEmptyLine cannot store it.
bool zrXmlWriter::writeEmptyLine(const char16_t *name, std::initializer_list<Attribute> attributes) {
    if (!writeIndent(1) || !writePiece(kTagStart) || !writeElementName(name))
        return false;
    for (const Attribute &attribute : attributes) {
        if (attribute.value &&
            !(writeAttributeHead(attribute.name) && writeAttributeValue(attribute.value)))
            return false;
    }
    return writePiece(kEmptyTagEnd);
}

/*
 * Stores a line indented as writeIndent(extra) would (depth + extra - 1
 * units) with one room check where storeLine can: far from the buffer's
 * end, on an open writer, with a name that starts plain and an
 * indentation of one copy.
 * The line is stored past what is gathered and counted only once it is
 * whole; false, with nothing counted, where the caller is to write it
 * piece by piece instead (the bytes are the same either way).
 */
template <bool Wide>
bool zrXmlWriter::storeTagLine(const Markup &start, const char16_t *name,
                               std::initializer_list<Attribute> attributes, const Markup *tail,
                               int extra) {
    const size_t indent = static_cast<size_t>(depth + extra - 1) * 3 * kCharBytes<Wide>;
    unsigned char *end = nullptr;
    if (fd != -1 && indent <= kSpaceRun && capacity - outputUsed >= lineRoom<Wide>(attributes.size()) &&
        startsPlain(name))
        end = storeLine<Wide>(gathered + outputUsed, gathered + capacity, indent, start, name,
                              attributes.begin(), attributes.size(), tail);
    if (!end)
        return false;
    outputUsed = static_cast<size_t>(end - gathered);
    return true;
}

// writeEmptyElement's usual line; any other piece by piece.
template <bool Wide>
bool zrXmlWriter::storeEmptyLine(const char16_t *name, std::initializer_list<Attribute> attributes) {
    return storeTagLine<Wide>(kTagStart, name, attributes, &kEmptyTagEnd, 1) ||
           writeEmptyLine(name, attributes);
}

/*
 * writeEmptyElements with what the lines share (the buffer, the
 * indentation, the attributes' names) in locals: every line that storeLine
 * can store goes in with one room check, any other through
 * writeEmptyElement.  The enclosing start tag is closed already.
 */
template <bool Wide>
bool zrXmlWriter::storeEmptyLines(const Name &firstName, const Name &secondName,
                                  const EmptyElement *elements, size_t count) {
    const size_t indent = static_cast<size_t>(depth) * 3 * kCharBytes<Wide>;
    unsigned char *buffer = gathered;
    unsigned char *at = buffer + outputUsed;
    const unsigned char *end = buffer + capacity;
    for (size_t i = 0; i < count; ++i) {
        const char16_t *name = elements[i].name;
        const Attribute attributes[] = {{firstName, elements[i].first}, {secondName, elements[i].second}};
        unsigned char *next = nullptr;
        if (name && *name && startsPlain(name) && static_cast<size_t>(end - at) >= lineRoom<Wide>(2))
            next = storeLine<Wide>(at, end, indent, kTagStart, name, attributes, 2, &kEmptyTagEnd);
        if (!next) {
            outputUsed = static_cast<size_t>(at - buffer);
            if (!writeEmptyElement(name, {attributes[0], attributes[1]}))
                return false;
            buffer = gathered;
            next = buffer + outputUsed;
            end = buffer + capacity;
        }
        at = next;
    }
    outputUsed = static_cast<size_t>(at - buffer);
    return true;
}

/*
 * The first element's name is checked and the enclosing start tag closed
 * as writeEmptyElement does; the lines are then stored in a loop of their
 * own where the indentation fits one copy on an open writer.
 */
bool zrXmlWriter::writeEmptyElements(const Name &firstName, const Name &secondName,
                                     const EmptyElement *elements, size_t count) {
    if (count == 0)
        return true;
    if (!elements[0].name || !*elements[0].name)
        return zrFail(ZR_STATUS_INVALID);
    if (!closeStartTag())
        return false;
    if (fd != -1 && static_cast<size_t>(depth) * 3 * 2 <= kSpaceRun)
        return wide ? storeEmptyLines<true>(firstName, secondName, elements, count)
                    : storeEmptyLines<false>(firstName, secondName, elements, count);
    for (size_t i = 0; i < count; ++i) {
        if (!writeEmptyElement(elements[i].name,
                               {{firstName, elements[i].first}, {secondName, elements[i].second}}))
            return false;
    }
    return true;
}

// ---- Output ---------------------------------------------------------------

// Stores size bytes (at most CopyBytes, all readable at bytes) with one
// copy of CopyBytes bytes when the buffer has room for the whole copy (the
// bytes past size are overwritten by what follows, or never handed over);
// false, storing nothing, when it has not or the writer is closed.
template <size_t CopyBytes>
inline bool zrXmlWriter::storeRun(const unsigned char *bytes, size_t size) {
    if (fd == -1 || CopyBytes > capacity - outputUsed)
        return false;
    std::memcpy(gathered + outputUsed, bytes, CopyBytes);
    outputUsed += size;
    return true;
}

// A fixed piece in the writer's form, as one piece of output.
template <size_t CopyBytes>
inline bool zrXmlWriter::writePiece(const zrXmlPiece<CopyBytes> &piece) {
    const unsigned char *bytes = piece.bytes[wide];
    size_t size = piece.units * (wide ? 2 : 1);
    return storeRun<CopyBytes>(bytes, size) || writeBytes(bytes, size);
}

/*
 * Room for size more bytes (at most kOutputCapacity) at the end of the
 * buffer, making room first (makeRoom) when they do not fit.  Null, with
 * status 22 on a closed writer, 12 or what a failed write left.
 */
inline unsigned char *zrXmlWriter::reserve(size_t size) {
    if (fd == -1 || size > capacity - outputUsed)
        return reserveAfterMakingRoom(size);
    unsigned char *at = gathered + outputUsed;
    outputUsed += size;
    return at;
}

unsigned char *zrXmlWriter::reserveAfterMakingRoom(size_t size) {
    if (fd == -1) {
        zrFail(ZR_STATUS_INVALID);
        return nullptr;
    }
    if (!makeRoom())
        return nullptr;
    unsigned char *at = gathered + outputUsed;
    outputUsed += size;
    return at;
}

// A run too large to gather goes straight through, after what is gathered.
bool zrXmlWriter::writeBytes(const void *data, size_t size) {
    if (size > capacity)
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
    return size == 0 || writeAll(fd, gathered, size);
}

/*
 * Makes room when the next piece (at most kOutputCapacity bytes) does not
 * fit: a growing writer still on its inline buffer moves what it gathered
 * into the large block, any other hands it to the descriptor (a growing
 * one then, every kBlocksPerCommitStart blocks, has the system start
 * sending what it holds to the device).  Status 12
 * when the block cannot be had, or what a failed write left.
 */
bool zrXmlWriter::makeRoom() {
    if (growth == SmallBuffer)
        return flush();
    if (gathered != output) {
        if (!flush())
            return false;
        if (++blocksUncommitted == kBlocksPerCommitStart) {
            zrOsStartCommit(fd); // the device works while the rest is written
            blocksUncommitted = 0;
        }
        return true;
    }
    unsigned char *large = zrMemAllocArray<unsigned char>(kLargeCapacity);
    if (!large)
        return zrFail(ZR_STATUS_NO_MEMORY);
    std::memcpy(large, output, outputUsed);
    gathered = large;
    capacity = kLargeCapacity;
    return true;
}

// depth + extra - 1 units of three spaces; nothing when that is not
// positive.  The usual indentation is one fixed-size copy.
inline bool zrXmlWriter::writeIndent(int extra) {
    int64_t units = int64_t{depth} + extra - 1;
    if (units <= 0)
        return true;
    size_t bytes = static_cast<size_t>(units) * 3 * (wide ? 2 : 1);
    if (bytes <= kSpaceRun && storeRun<kSpaceRun>(wide ? kWideSpaces.data() : kSpaces.data(), bytes))
        return true;
    return writeLongIndent(static_cast<uint64_t>(units));
}

/*
 * Indentation of `units` units at the buffer's end, or too long for one
 * copy.  Each unit is a piece of its own: as many as fit go into the
 * buffer at once, and the buffer is handed over when not one more fits.
 * Status 22 on a closed writer, or what a failed write left.
 */
bool zrXmlWriter::writeLongIndent(uint64_t units) {
    if (fd == -1)
        return zrFail(ZR_STATUS_INVALID);
    const size_t unitBytes = 3 * (wide ? 2 : 1);
    while (units > 0) {
        size_t fit = (capacity - outputUsed) / unitBytes;
        if (fit == 0) {
            if (!makeRoom())
                return false;
            continue;
        }
        size_t count = fit < units ? fit : static_cast<size_t>(units);
        const unsigned char *spaces = wide ? kWideSpaces.data() : kSpaces.data();
        for (size_t done = 0; done < count * unitBytes; done += kSpaceRun) {
            size_t run = count * unitBytes - done < kSpaceRun ? count * unitBytes - done : kSpaceRun;
            std::memcpy(gathered + outputUsed + done, spaces, run);
        }
        outputUsed += count * unitBytes;
        units -= count;
    }
    return true;
}

inline bool zrXmlWriter::writeText(const char16_t *text) {
    if (!text || !*text)
        return true;
    return wide ? writeEscaped<true, false>(text) : writeEscaped<false, false>(text);
}

bool zrXmlWriter::writeText_A(const char *text) {
    if (!text || !*text)
        return true;
    return wide ? writeEscaped<true, false>(text) : writeEscaped<false, false>(text);
}

/*
 * A name in a tag (not empty), escaped so that the reader takes it back
 * whole as one word: as a text, and with every unit that would end the
 * word as a reference.
 */
inline bool zrXmlWriter::writeName(const char16_t *name) {
    return wide ? writeEscaped<true, true>(name) : writeEscaped<false, true>(name);
}

/*
 * An element's name (not empty): a name, whose first unit is a reference
 * also when the reader would pass it over after the "<" ("?", "!"; the
 * others already are).  A name that is one "=" stays as it is: standing
 * first, "=" is a word of its own, so the reader takes it back whole.
 */
inline bool zrXmlWriter::writeElementName(const char16_t *name) {
    if (zrXmlOpensTag(name[0]) || name[0] == '=') [[unlikely]]
        return writeNameWithOddStart(name);
    return writeName(name);
}

// writeElementName for a name whose first unit opens a tag or is "=".
bool zrXmlWriter::writeNameWithOddStart(const char16_t *name) {
    if (name[0] == '=' && !name[1])
        return writeText(name);
    if (zrXmlOpensTag(name[0]) && classOf<false, true>(name[0]) == kPlain) {
        unsigned char reference[2 * kLongestEscape];
        size_t size = wide ? storeReference<true>(reference, name[0])
                           : storeReference<false>(reference, name[0]);
        if (!writeBytes(reference, size))
            return false;
        if (!*++name)
            return true;
    }
    return writeName(name);
}

/*
 * Escapes text (char: each byte a character code) in one pass straight
 * into the output buffer.  The usual text, plain to its end and far from
 * the buffer's end, is one run of stores; any other goes on in
 * writeEscapedRest from where the run stopped.  Status 22 on a closed
 * writer; otherwise what writeEscapedRest leaves.
 */
template <bool Wide, bool Name, typename Unit>
bool zrXmlWriter::writeEscaped(const Unit *text) {
    if (fd == -1)
        return zrFail(ZR_STATUS_INVALID);
    size_t room = (capacity - outputUsed) / kCharBytes<Wide>;
    size_t plain = 0;
    if (room >= kLongestEscape) {
        Emitter<Wide, Name> out{gathered + outputUsed};
        plain = out.putPlainRun(text, room - kLongestEscape);
        if (!text[plain]) {
            outputUsed += kCharBytes<Wide> * plain;
            return true;
        }
    }
    return writeEscapedRest<Wide, Name>(text, plain);
}

/*
 * Goes on with a text whose first `plain` units are stored at the end of
 * what is gathered.  Only near the buffer's end, where the longest escape
 * may not fit, is the rest measured: the escaped text is one piece, which
 * stays in the buffer when it fits beside what is gathered and is handled
 * by writeLargePiece when it does not.
 */
template <bool Wide, bool Name, typename Unit>
bool zrXmlWriter::writeEscapedRest(const Unit *text, size_t plain) {
    unsigned char *start = gathered + outputUsed;
    Emitter<Wide, Name> out{start + kCharBytes<Wide> * plain};
    const Unit *rest = escapeWhileRoom(out, gathered + capacity, text + plain);
    if (*rest) {
        size_t size =
            static_cast<size_t>(out.at - start) + kCharBytes<Wide> * escapedLength<Wide, Name>(rest);
        if (size > capacity - outputUsed)
            return writeLargePiece<Wide, Name>(text, size);
        storeEscaped(out, rest);
    }
    outputUsed = static_cast<size_t>(out.at - gathered);
    return true;
}

/*
 * Writes text, size bytes once escaped, which does not fit beside what is
 * gathered.  When it fits in the buffer it goes in once room is made
 * (makeRoom, twice at most: a growing writer may still be short of room
 * after it grew); a larger one is escaped into the escape buffer (grown to
 * exactly its size first) and goes straight to the descriptor after what is
 * gathered.  An 8-bit text that needs no escape in the 8-bit form goes out
 * as it is.  Status 12 when the escape buffer cannot grow, or what a failed
 * write left.
 */
template <bool Wide, bool Name, typename Unit>
bool zrXmlWriter::writeLargePiece(const Unit *text, size_t size) {
    if (size <= capacity) {
        while (size > capacity - outputUsed) {
            if (!makeRoom())
                return false;
        }
        Emitter<Wide, Name> out{gathered + outputUsed};
        storeEscaped(out, text);
        outputUsed += size;
        return true;
    }
    if constexpr (sizeof(Unit) == 1 && !Wide && !Name) {
        if (size == std::strlen(text))
            return writeBytes(text, size);
    }
    size_t units = size / kCharBytes<Wide>;
    if (escapeCapacity < units) {
        char16_t *grown = zrMemReallocArray(escapeBuffer, units);
        if (!grown)
            return zrFail(ZR_STATUS_NO_MEMORY);
        escapeBuffer = grown;
        escapeCapacity = units;
    }
    Emitter<Wide, Name> out{reinterpret_cast<unsigned char *>(escapeBuffer)};
    storeEscaped(out, text);
    return writeBytes(escapeBuffer, size);
}

// ---- Tags and the element stack -------------------------------------------

// In state TagPending: the innermost element's indentation, "<" and name.
inline bool zrXmlWriter::writePendingTag() {
    return writeIndent(0) && writePiece(kTagStart) && writeElementName(elements[depth - 1]);
}

// Ends a pending or open start tag with ">" and CR LF: the element is about
// to get content.  Leaves the state Content.
inline bool zrXmlWriter::closeStartTag() {
    return state == Content || finishStartTag();
}

// closeStartTag with a start tag to end, out of line: most calls find none.
bool zrXmlWriter::finishStartTag() {
    if (state == TagPending && !writePendingTag())
        return false;
    if (!writePiece(kTagEnd))
        return false;
    state = Content;
    return true;
}

bool zrXmlWriter::beginComment() {
    return closeStartTag() && writeIndent(1) && writePiece(kCommentStart);
}

/*
 * Pushes name (owned from now on when the writer keeps copies) onto the
 * element stack, growing it to the next multiple of 32 entries with the
 * new slots zeroed.  Status 12 and false when it cannot grow; the name is
 * then still the caller's.
 */
bool zrXmlWriter::pushElement(const char16_t *name) {
    if (depth == elementCapacity) {
        int32_t grown = (depth + kStackBlock) & ~(kStackBlock - 1);
        const char16_t **slots = zrMemReallocArray(elements, static_cast<size_t>(grown));
        if (!slots)
            return zrFail(ZR_STATUS_NO_MEMORY);
        std::memset(slots + depth, 0, static_cast<size_t>(grown - depth) * sizeof *slots);
        elements = slots;
        elementCapacity = grown;
    }
    elements[depth++] = name;
    return true;
}

// Takes the innermost name off the stack (the caller releases it with
// releaseName); the storage goes with the last entry.
const char16_t *zrXmlWriter::popElement() {
    const char16_t *name = elements[--depth];
    elements[depth] = nullptr;
    if (depth == 0) {
        zrMemFree(elements);
        elements = nullptr;
        elementCapacity = 0;
    }
    return name;
}

// A name taken off the stack: the writer's copy goes, a borrowed one stays.
void zrXmlWriter::releaseName(const char16_t *name) {
    if (names == CopyNames)
        zrMemFree(const_cast<char16_t *>(name));
}
