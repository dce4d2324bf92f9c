// reader.cpp - zrXmlReader's token scanner: chunked reads, characters of
// either form, the token text and the classification of markup.
#include "xml/reader.h"

#include <cstring>
#include <type_traits>


#include "base/simd.h"
#include "base/status.h"
#include "platform/fdio.h"
#include "platform/file.h"
#include "xml/syntax.h"

namespace {

constexpr size_t kTokenStep = 1024; // the token text grows in these steps
// A token whose text is only checked or passed over keeps at most this
// much of it: its first kKeptHead bytes and its last two, enough for the
// "-->" or "?>" that ends it, so that a long one cannot exhaust memory.
constexpr size_t kKeptText = kTokenStep;
constexpr size_t kKeptHead = 64;
constexpr size_t kKeptTail = 2;
constexpr int32_t kScanGoesOn = 0;  // internal: no result yet, keep scanning

bool isSpace(int32_t c) { return zrXmlIsSpace(static_cast<uint32_t>(c)); }

/*
 * From offset `from` of UTF-16 input (end - from even), passes over whole
 * groups of four units that are all below 256 and none of them a or b, a
 * machine word at a time: the offset of the first group that is not so, or
 * of the last units, fewer than four.  Little-endian machines only; others
 * pass over nothing.
 */
size_t skipPlainUnits(const unsigned char *buffer, size_t from, size_t end, unsigned char a,
                      unsigned char b) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t kOnes = 0x0001000100010001, kHigh = 0xFF00FF00FF00FF00;
    constexpr uint64_t kSigns = 0x8000800080008000;
    // True when some 16-bit lane of w is unit (exact for whether one is).
    auto holds = [](uint64_t w, unsigned char unit) {
        uint64_t x = w ^ (unit * kOnes);
        return ((x - kOnes) & ~x & kSigns) != 0;
    };
    while (end - from >= 8) {
        uint64_t w;
        std::memcpy(&w, buffer + from, sizeof w);
        if ((w & kHigh) || holds(w, a) || holds(w, b))
            break;
        from += 8;
    }
#else
    (void)buffer, (void)end, (void)a, (void)b;
#endif
    return from;
}

// The part a character plays in a plain tag (see readPlainTag): a word's
// character (Impure: one that makes the tag's runs need decoding, "&" and
// NUL), white space, one of the marks, or a character outside the plain
// form (a UTF-16 unit of 256 or more, or past the input).
enum class Role : uint8_t { Word, Impure, Space, Quote, Equals, Slash, Close, Other };

struct TagRoles {
    Role table[256] = {};
    constexpr TagRoles() {
        for (uint32_t c = 0; c < 256; ++c)
            table[c] = zrXmlIsSpace(c) ? Role::Space
                       : c == '"'      ? Role::Quote
                       : c == '='      ? Role::Equals
                       : c == '/'      ? Role::Slash
                       : c == '>'      ? Role::Close
                       : c == '&' || c == 0 ? Role::Impure
                                            : Role::Word;
    }
};
constexpr TagRoles kTagRoles;

// What scanPlainTag found: the tag's length in characters (its ">"
// included), its type and its split, the attributes beyond the room of the
// array only counted.
struct PlainTag {
    size_t length = 0;
    int32_t type = TokenStartTag;
    bool plain = true;
    zrXmlRun name;
    int32_t count = 0;
};

// The characters of buffered 8-bit input (a UTF-16 chunk's narrowed copy
// up to its first unit of 256 or more included), one byte each, and their
// roles in a tag (Other past the last).
struct Units {
    const unsigned char *in;
    size_t count;

    uint32_t unit(size_t i) const { return in[i]; }
    Role role(size_t i) const { return i < count ? kTagRoles.table[in[i]] : Role::Other; }
    // True when the characters from i on begin with the 8 of ascii: one
    // compare of a word.
    bool holds(size_t i, const char (&ascii)[9]) const {
        return count - i >= 8 && std::memcmp(in + i, ascii, 8) == 0;
    }
};

// A value attribute as the writer puts every one, " value=\"": the stretches
// up to its value, the name among them, are known at once when it follows.
constexpr char kValueOpening[] = " value=\"";
constexpr size_t kValueNameAt = 1;
static_assert([] {
    constexpr size_t n = sizeof kZrXmlValueName - 1;
    for (size_t k = 0; k < n; ++k)
        if (kValueOpening[kValueNameAt + k] != kZrXmlValueName[k])
            return false;
    return kValueOpening[0] == ' ' && kValueOpening[kValueNameAt + n] == '=' &&
           kValueOpening[kValueNameAt + n + 1] == '"' && sizeof kValueOpening == kValueNameAt + n + 3;
}());

// The stretches of characters passed over at once: a word of a tag (up to
// a character whose role is not Word), the inside of a quoted value (up to
// a quote, an "&", a NUL or a character outside the plain form), and white
// space (up to a character whose role is not Space).
enum class Stretch { Word, Quoted, Space };

template <Stretch S>
constexpr bool continues(Role r) {
    return S == Stretch::Word     ? r == Role::Word
           : S == Stretch::Space ? r == Role::Space
                                 : r != Role::Quote && r != Role::Impure && r != Role::Other;
}

#if ZR_SSE2
// The lanes of the 16 bytes v that hold c, all bits set.
__m128i lanesHolding(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }

// The lanes of the 16 bytes v that end stretch S (Space or Quoted;
// stretchEndBits finds a word's end), all bits set: the vector form of
// !continues<S>.
template <Stretch S>
__m128i stretchEnds(__m128i v) {
    static_assert(S != Stretch::Word);
    auto is = [v](char c) { return lanesHolding(v, c); };
    if (S == Stretch::Space) {
        __m128i space = _mm_or_si128(_mm_or_si128(is(' '), is('\t')), _mm_or_si128(is('\n'), is('\r')));
        return _mm_xor_si128(space, _mm_cmpeq_epi8(v, v));
    }
    return _mm_or_si128(is('"'), _mm_or_si128(is('&'), is(0)));
}

// A bit for each byte of the 16 at character i whose lane ends stretch S
// (at least the first such lane; none when no lane does).
template <Stretch S>
unsigned stretchEndBits(const Units &in, size_t i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in.in + i));
    if constexpr (S == Stretch::Word) {
        // The lanes that may end a word: white space and every control
        // character (the space or below) and the five marks.  Each is
        // looked up, so that the few control characters that continue a
        // word cost a look-up, not a wrong end.
        auto is = [v](char c) { return lanesHolding(v, c); };
        __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(' ')), v);
        __m128i marks = _mm_or_si128(_mm_or_si128(is('"'), is('&')), _mm_or_si128(is('/'), is('=')));
        __m128i ends = _mm_or_si128(low, _mm_or_si128(marks, is('>')));
        unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(ends));
        for (; lanes; lanes &= lanes - 1)
            if (!continues<S>(in.role(i + static_cast<size_t>(__builtin_ctz(lanes)))))
                return lanes;
        return 0;
    } else {
        return static_cast<unsigned>(_mm_movemask_epi8(stretchEnds<S>(v)));
    }
}
#endif

/*
 * The index of the first character from i on that ends stretch S, or
 * in.count.  With SSE2 (every x86-64 build) sixteen bytes a step, the
 * characters fewer than a step that are left one by one, as everywhere
 * without SSE2.
 */
template <Stretch S>
size_t skipStretch(const Units &in, size_t i) {
#if ZR_SSE2
    for (; i + 16 <= in.count; i += 16)
        if (unsigned mask = stretchEndBits<S>(in, i))
            return i + static_cast<size_t>(__builtin_ctz(mask));
#endif
    while (i < in.count && continues<S>(in.role(i)))
        ++i;
    return i;
}

/*
 * Reads a plain tag from the input: "<" or "</", a name that starts with
 * no character that opens a tag, then attributes name="value" (white space
 * before each and around its "="), then white space, an optional "/" and
 * ">".  In such a tag every ">" and quote is where the general scan would
 * take it, and the words are those splitTag would take, so the split is
 * found on the way: its runs point at `text`, where the caller puts the
 * tag's characters, and the first `room` attributes go to slots.  False
 * for anything else (the general scan reads it).
 */
bool scanPlainTag(const Units &in, const char *text, zrXmlAttributeRuns *slots, int32_t room,
                  PlainTag &tag) {
    auto isWord = [](Role r) { return r == Role::Word || r == Role::Impure; };
    size_t i = 1;
    bool impure = false;
    // Passes over the stretch from i; an "&" or NUL in it is noted and
    // passed over, any other end stays at i.
    auto pass = [&](auto stretch) {
        for (;;) {
            i = skipStretch<decltype(stretch)::value>(in, i);
            if (in.role(i) != Role::Impure)
                return;
            impure = true;
            ++i;
        }
    };
    using Word = std::integral_constant<Stretch, Stretch::Word>;
    using Quoted = std::integral_constant<Stretch, Stretch::Quoted>;
    auto word = [&] {
        size_t from = i;
        pass(Word{});
        return zrXmlRun{text + from, i - from};
    };
    // White space inside a tag is mostly none or one character: those two
    // are looked at one by one, a block scan only passes over more.
    auto spaces = [&] {
        size_t from = i;
        if (in.role(i) == Role::Space && in.role(++i) == Role::Space)
            i = skipStretch<Stretch::Space>(in, i + 1);
        return i > from;
    };
    if (in.count == 0 || in.unit(0) != '<')
        return false;
    if (in.role(1) == Role::Slash) {
        tag.type = TokenEndTag;
        i = 2;
    }
    if (!isWord(in.role(i)) || zrXmlOpensTag(in.unit(i)))
        return false;
    tag.name = word();
    for (;;) {
        zrXmlRun name;
        if (in.holds(i, kValueOpening)) {
            name = zrXmlRun{text + i + kValueNameAt, sizeof kZrXmlValueName - 1};
            i += sizeof kValueOpening - 1;
        } else {
            bool spaced = spaces();
            Role r = in.role(i);
            if (r == Role::Close)
                break;
            if (r == Role::Slash) {
                ++i;
                spaces();
                if (in.role(i) != Role::Close)
                    return false;
                if (tag.type == TokenStartTag)
                    tag.type = TokenEmptyTag;
                break;
            }
            if (!spaced || !isWord(r))
                return false;
            name = word();
            spaces();
            if (in.role(i) != Role::Equals)
                return false;
            ++i;
            spaces();
            if (in.role(i) != Role::Quote)
                return false;
            ++i;
        }
        size_t from = i;
        pass(Quoted{});
        if (in.role(i) != Role::Quote)
            return false;
        if (tag.count < room) {
            // Field by field: a record built on the stack and copied whole
            // would be read back before its stores complete.
            zrXmlAttributeRuns &slot = slots[tag.count];
            slot.name.at = name.at;
            slot.name.length = name.length;
            slot.value.at = text + from;
            slot.value.length = i - from;
            slot.hasValue = true;
        }
        ++i;
        ++tag.count;
    }
    tag.length = i + 1;
    tag.plain = !impure;
    return true;
}

// The index of the first of the `units` UTF-16 units at in, from `from`
// on, that is 256 or more, or units.
size_t firstLargeUnit(const unsigned char *in, size_t from, size_t units) {
    while (from < units && !in[2 * from + 1])
        ++from;
    return from;
}

/*
 * Writes the low byte of each of the `units` UTF-16 units at in to out and
 * returns the index of the first unit of 256 or more, or units when there
 * is none.  With SSE2 sixteen units a step, the high bytes tested for 64
 * units at once; otherwise, and for the last units, one by one.
 */
size_t narrowUnits(const unsigned char *in, size_t units, unsigned char *out) {
    size_t i = 0, first = units;
#if ZR_SSE2
    const __m128i low = _mm_set1_epi16(0xFF), high = _mm_set1_epi16(-256);
    auto load = [in](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * at)); };
    for (; i + 64 <= units; i += 64) {
        __m128i seen = _mm_setzero_si128();
        for (size_t k = i; k < i + 64; k += 16) {
            __m128i a = load(k), b = load(k + 8);
            seen = _mm_or_si128(seen, _mm_or_si128(a, b));
            __m128i bytes = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), bytes);
        }
        if (first == units &&
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(seen, high), _mm_setzero_si128())) != 0xFFFF)
            first = firstLargeUnit(in, i, units);
    }
#endif
    for (size_t k = i; k < units; ++k)
        out[k] = in[2 * k];
    return first < units ? first : firstLargeUnit(in, i, units);
}

// True when the first length bytes of text end in the NUL-free suffix.
bool endsWith(const char *text, size_t length, const char *suffix) {
    size_t n = std::strlen(suffix);
    return length >= n && std::memcmp(text + length - n, suffix, n) == 0;
}

} // namespace

/*
 * Refills buffer with the next chunk of up to bufferSize bytes.  A chunk of
 * odd size is completed by one zero byte, in both modes.  A read of zero
 * bytes ends the input; so does a failing read, for good: its result is
 * never taken as a byte count, and no later read resumes the input.
 * Returns false when no byte came.
 */
bool zrXmlReader::refill() {
    position = 0;
    end = 0;
    plainFrom = plainEnd = 0;
    if (fd == -1 || !buffer || readFailed)
        return false;
    long n = zrOsRead(fd, buffer, bufferSize);
    readFailed = n < 0;
    if (n <= 0)
        return false;
    end = static_cast<size_t>(n);
    if (end & 1)
        buffer[end++] = 0;
    if (wide)
        plainEnd = narrowUnits(buffer, end / 2, narrowed);
    return true;
}

// The end of the units below 256 from unit (an index of the chunk's units)
// on: the index of the first unit of 256 or more, or of the chunk's end,
// or an index before it that the cached stretch gives.
size_t zrXmlReader::plainUnitsEnd(size_t unit) {
    if (unit < plainFrom || unit > plainEnd) {
        plainFrom = unit;
        plainEnd = firstLargeUnit(buffer, unit, end / 2);
    }
    return plainEnd;
}

bool zrXmlReader::allocateBuffer() {
    buffer = static_cast<unsigned char *>(zrMemAlloc(bufferSize + bufferSize / 2));
    if (!buffer)
        return zrFail(ZR_STATUS_NO_MEMORY);
    narrowed = buffer + bufferSize;
    return true;
}

int32_t zrXmlReader::nextChar() {
    size_t width = wide ? 2 : 1;
    if (end - position < width && !refill())
        return -1;
    int32_t c = buffer[position];
    if (wide)
        c |= buffer[position + 1] << 8;
    position += width;
    return c;
}

bool zrXmlReader::pushBack(int32_t c) {
    if (wide) {
        if (position <= 1)
            return false;
        position -= 2;
        buffer[position] = static_cast<unsigned char>(c & 0xFF);
        buffer[position + 1] = static_cast<unsigned char>((c >> 8) & 0xFF);
        size_t unit = position / 2; // the narrowed copy follows
        narrowed[unit] = buffer[position];
        if (c > 0xFF && unit >= plainFrom && unit < plainEnd)
            plainEnd = unit;
        return true;
    }
    if (position == 0)
        return false;
    buffer[--position] = static_cast<unsigned char>(c);
    return true;
}

// Grows token by one step, keeping its text; false (status 12) on failure.
bool zrXmlReader::growToken() {
    char *grown = static_cast<char *>(zrMemRealloc(token, tokenCapacity + kTokenStep));
    if (!grown)
        return zrFail(ZR_STATUS_NO_MEMORY);
    token = grown;
    tokenCapacity += kTokenStep;
    return true;
}

// True when the current token's text is only checked for its end or
// passed over: character data, comments, instructions, and end tags inside
// the root.  (While markup is classified its type is still TokenText.)
bool zrXmlReader::keepsOnlyTheEnds() const {
    return tokenType == TokenText || tokenType == TokenComment || tokenType == TokenInstruction ||
           (tokenType == TokenEndTag && tagUse == InsideRoot);
}

// Feeds the token's bytes that tagScan has not seen yet.
void zrXmlReader::feedScan() {
    for (size_t i = scanned; i < tokenLength; ++i)
        tagScan.feed(static_cast<unsigned char>(token[i]));
    scanned = tokenLength;
}

/*
 * Keeps one NUL of each run of NULs in the token's bytes not yet fed to
 * tagScan.  A NUL is an ordinary unit of a word, quoted or not, and ends
 * a reference before it, and a run's text is stored up to its first NUL:
 * the NULs after it change neither the words of the tag nor any text they
 * give, so the tag splits as before however long the run.
 */
void zrXmlReader::squeezeNuls() {
    size_t out = scanned;
    for (size_t i = scanned; i < tokenLength; ++i)
        if (token[i] || out == 0 || token[out - 1])
            token[out++] = token[i];
    tokenLength = out;
}

/*
 * makeRoom for a tag that a load may not need whole: past its first step
 * the tag is followed by tagScan, and once its text can no longer reach
 * the tree the text is dropped each time the token fills (tagScan keeps
 * what decides the tag); otherwise runs of NULs are squeezed to one
 * (squeezeNuls) and the token grows when that left no room.  False
 * (status 12) when it cannot grow.
 */
bool zrXmlReader::followTag(size_t need) {
    if (tokenLength + need <= kKeptText)
        return growToken();
    if (!tagScanning) {
        tagScan.start();
        tagScanning = true;
        scanned = 0;
    }
    squeezeNuls();
    feedScan();
    textDropped = textDropped || tokenType == TokenEndTag || tagScan.textUnused(tagUse == BeforeRoot);
    if (!textDropped)
        return tokenCapacity >= tokenLength + need || growToken();
    tokenLength = 0; // the capacity is at least one step, more than need
    scanned = 0;
    return true;
}

/*
 * A followed tag is complete: its last bytes are fed, and when its text was
 * dropped it takes the short text that splits as the whole text would.  A
 * start tag that ends in "/" becomes an empty-element tag.
 */
void zrXmlReader::endFollowedTag(bool quoted) {
    feedScan();
    tagScan.finish();
    bool slash = endsInSlash(quoted);
    if (textDropped) {
        slash = tagScan.endsInSlash(quoted);
        tokenLength = tagScan.writeSummary(token, tokenType == TokenEndTag);
    }
    if (tokenType == TokenStartTag && slash)
        tokenType = TokenEmptyTag;
    tagScanning = false;
}

/*
 * Room for `need` (at most 8) more bytes in a full token: a token that keeps
 * only its ends and would pass kKeptText bytes drops all but its first
 * kKeptHead and last kKeptTail bytes; any other grows by one step.  False
 * (status 12) when it cannot grow.
 */
bool zrXmlReader::makeRoom(size_t need) {
    if (tokenCapacity >= tokenLength + need)
        return true;
    if (tagBounded)
        return followTag(need);
    if (!keepsOnlyTheEnds() || tokenLength + need <= kKeptText)
        return growToken();
    std::memmove(token + kKeptHead, token + tokenLength - kKeptTail, kKeptTail);
    tokenLength = kKeptHead + kKeptTail;
    return true;
}

/*
 * Appends c: one byte below 256, otherwise the eight bytes "&#x", four
 * upper-case hex digits and ";", which the decoding turns back into c.
 * False (nothing appended) when the token cannot grow.
 */
bool zrXmlReader::appendChar(int32_t c) {
    size_t need = c < 256 ? 1 : 8;
    if (tokenCapacity < tokenLength + need && !makeRoom(need))
        return false;
    char *at = token + tokenLength;
    if (c < 256) {
        at[0] = static_cast<char>(c);
    } else {
        static const char kHex[] = "0123456789ABCDEF";
        std::memcpy(at, "&#x", 3);
        for (int i = 0; i < 4; ++i)
            at[3 + i] = kHex[(c >> (12 - 4 * i)) & 0xF];
        at[7] = ';';
    }
    tokenLength += need;
    return true;
}

// Reads one character into *c and appends it: kScanGoesOn, or TokenEnd when
// the input is exhausted, TokenNoMemory when the token cannot grow.
int32_t zrXmlReader::takeChar(int32_t *c) {
    *c = nextChar();
    if (*c < 0)
        return TokenEnd;
    return appendChar(*c) ? kScanGoesOn : TokenNoMemory;
}

/*
 * Classifies the markup opened by the "<" already in the token from the
 * characters after it (white space after the "<" is kept in the text).
 * Sets tokenType; returns kScanGoesOn, or TokenEnd / TokenNoMemory, which
 * drop the partial token.
 */
int32_t zrXmlReader::classifyMarkup() {
    int32_t d, result;
    do {
        if ((result = takeChar(&d)) != kScanGoesOn)
            return result;
    } while (isSpace(d));
    if (d == '?') {
        tokenType = TokenInstruction;
    } else if (d == '!') {
        int32_t e, f;
        if ((result = takeChar(&e)) != kScanGoesOn)
            return result;
        if (e == '-') {
            if ((result = takeChar(&f)) != kScanGoesOn)
                return result;
            if (f == '-')
                tokenType = TokenComment;
        }
    } else if (d == '/') {
        tokenType = TokenEndTag;
    } else {
        tokenType = TokenStartTag; // also for ">": "<>" does not end here
    }
    return kScanGoesOn;
}

// True when the ">" just appended ends the current markup token.
bool zrXmlReader::closesMarkup() const {
    if (tokenType == TokenComment)
        return endsWith(token, tokenLength, "-->");
    if (tokenType == TokenInstruction)
        return endsWith(token, tokenLength, "?>");
    return true;
}

/*
 * Reads the rest of the token.  Character data ends before the next "<",
 * which is given back; markup ends at a ">" outside double quotes that
 * closes it.  Exhausted input ends the token with what was read.  Tags and
 * character data go by runs (scanRuns); comments and instructions, whose
 * end needs the text before each ">", character by character.  Returns
 * kScanGoesOn or TokenNoMemory.
 */
int32_t zrXmlReader::scanRest() {
    if (tokenType != TokenComment && tokenType != TokenInstruction)
        return scanRuns();
    bool quoted = false;
    for (int32_t c = nextChar(); c >= 0; c = nextChar()) {
        if (!appendChar(c))
            return TokenNoMemory;
        if (quoted)
            quoted = c != '"';
        else if (c == '"')
            quoted = true;
        else if (c == '>' && closesMarkup())
            break;
    }
    return kScanGoesOn;
}

// The character at offset at of buffer, in the current form.
int32_t zrXmlReader::charAt(size_t at) const {
    return wide ? buffer[at] | buffer[at + 1] << 8 : buffer[at];
}

/*
 * Appends the characters of buffer from offset `from` up to `to` (all
 * below 256), as appendChar would one by one: room is made (makeRoom) when
 * the token is full, at the same character.  When that fails the
 * characters up to and including the one that did not fit are consumed
 * (position is set behind it) and false is returned.
 */
bool zrXmlReader::appendRun(size_t from, size_t to) {
    size_t width = wide ? 2 : 1;
    size_t units = (to - from) / width;
    size_t room = tokenCapacity - tokenLength;
    size_t fits = units < room ? units : room;
    copyRun(from, fits);
    while (fits < units) { // the token is full
        from += fits * width;
        units -= fits;
        if (!makeRoom(1)) {
            position = from + width;
            return false;
        }
        room = tokenCapacity - tokenLength;
        fits = units < room ? units : room;
        copyRun(from, fits);
    }
    return true;
}

// Copies units characters (below 256) from buffer at offset from to the
// end of the token text.  UTF-16 units give their low bytes: with SSE2
// sixteen units a step packed to bytes (exact below 256), the last step
// overlapping the one before and a short run in two overlapping halves of
// eight; otherwise, and for fewer than eight, one by one.
void zrXmlReader::copyRun(size_t from, size_t units) {
    char *out = token + tokenLength;
    const unsigned char *in = buffer + from;
    tokenLength += units;
    if (!wide) {
        std::memcpy(out, in, units);
        return;
    }
#if ZR_SSE2
    auto load = [in](size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * i)); };
    if (units >= 16) {
        auto narrow16 = [&](size_t i) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(load(i), load(i + 8)));
        };
        size_t i = 0;
        for (; i + 16 <= units; i += 16)
            narrow16(i);
        if (i < units)
            narrow16(units - 16);
        return;
    }
    if (units >= 8) {
        auto narrow8 = [&](size_t i) {
            __m128i eight = load(i);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(eight, eight));
        };
        narrow8(0);
        narrow8(units - 8);
        return;
    }
#endif
    for (size_t i = 0; i < units; ++i)
        out[i] = static_cast<char>(in[2 * i]);
}

/*
 * From offset at of the UTF-16 input, the offset where the current run of
 * the token stops: at the "<" after character data (not taken), after the
 * ">" that ends a tag (outside double quotes), before a unit of 256 or more
 * (for appendChar), or at the end of the buffered input.  Updates the flags
 * for what it takes.
 */
size_t zrXmlReader::runEndWide(size_t at, bool text, ScanFlags &flags) const {
    // True when a unit below 256 stands at `from`.
    auto small = [this](size_t from) { return end - from >= 2 && !buffer[from + 1]; };
    // The first unit from `from` on that is 256 or more or whose low byte
    // is a or b, or the end of the buffered input.
    auto find = [&](size_t from, unsigned char a, unsigned char b) {
        for (;; from += 2) {
            from = skipPlainUnits(buffer, from, end, a, b);
            if (!small(from) || buffer[from] == a || buffer[from] == b)
                return from;
        }
    };
    if (text) {
        at = find(at, '<', '<');
        flags.ended = small(at);
        return at;
    }
    while (small(at)) {
        bool quoted = flags.quoted;
        at = find(at, '"', quoted ? '"' : '>');
        if (!small(at))
            break;
        flags.ended = buffer[at] == '>';
        flags.quoted = !quoted && !flags.ended;
        at += 2;
        if (flags.ended)
            break;
    }
    return at;
}

// runEndWide for the 8-bit form, where every character is below 256: the
// next quote and ">" are found with memchr.
size_t zrXmlReader::runEnd8(size_t at, bool text, ScanFlags &flags) const {
    auto find = [this](size_t from, size_t to, char c) {
        const void *hit = std::memchr(buffer + from, c, to - from);
        return hit ? static_cast<size_t>(static_cast<const unsigned char *>(hit) - buffer) : to;
    };
    if (text) {
        at = find(at, end, '<');
        flags.ended = at < end;
        return at;
    }
    size_t close = find(at, end, '>'); // the first ">", maybe in quotes
    for (;;) {
        if (flags.quoted) { // up to and including the closing quote
            at = find(at, end, '"');
            if (at == end)
                return at;
            flags.quoted = false;
            if (close < ++at)
                close = find(at, end, '>');
        }
        size_t quote = find(at, close, '"');
        if (quote == close)
            break;
        flags.quoted = true;
        at = quote + 1;
    }
    flags.ended = close < end;
    return close + flags.ended;
}

// True when the start tag just read ends in a "/" outside double quotes,
// before its ">" and any white space: an empty-element tag.  The "/" can
// only be outside quotes when the token ends outside them.
bool zrXmlReader::endsInSlash(bool quoted) const {
    if (quoted)
        return false;
    size_t n = tokenLength;
    n -= n > 0 && token[n - 1] == '>';
    while (n > 0 && isSpace(token[n - 1]))
        --n;
    return n > 0 && token[n - 1] == '/';
}

/*
 * scanRest for character data, start tags and end tags, by runs: the
 * characters are classified straight in the read buffer and each run is
 * appended at once; a unit of 256 or more (UTF-16 form) goes through
 * appendChar.  Token text, type, consumed input and the growth of the
 * token are those of the character-by-character scan.
 */
int32_t zrXmlReader::scanRuns() {
    size_t width = wide ? 2 : 1;
    bool text = tokenType == TokenText;
    tagBounded = tokenType == TokenStartTag ? tagUse != TagsKept : tokenType == TokenEndTag && tagUse == BeforeRoot;
    ScanFlags flags;
    while (!flags.ended && (end - position >= width || refill())) {
        size_t at = wide ? runEndWide(position, text, flags) : runEnd8(position, text, flags);
        if (!appendRun(position, at))
            return TokenNoMemory;
        position = at;
        if (!flags.ended && end - position >= width) { // a unit of 256 or more
            int32_t large = charAt(position);
            position += width;
            if (!appendChar(large))
                return TokenNoMemory;
        }
    }
    tagBounded = false;
    if (tagScanning)
        endFollowedTag(flags.quoted);
    else if (tokenType == TokenStartTag && endsInSlash(flags.quoted))
        tokenType = TokenEmptyTag;
    return kScanGoesOn;
}

/*
 * Reads a plain tag (scanPlainTag) that stands whole in the buffered input
 * and fits the token as it is, with its split: the token, type, consumed
 * input and split are those of the general scan and splitTag, in one pass
 * and without growing anything (a tag with more attributes than the runs
 * array holds is left unsplit).  False, nothing consumed, for any other
 * input.
 */
bool zrXmlReader::readPlainTag() {
    if (tokenCapacity == 0)
        return false;
    size_t width = wide ? 2 : 1;
    size_t units = wide ? (end - position) >> 1 : end - position;
    if (units > tokenCapacity - 1) // room for the NUL after the text
        units = tokenCapacity - 1;
    PlainTag tag;
    const unsigned char *in = buffer + position;
    zrXmlAttributeRuns *slots = tagRuns.attributes;
    // A UTF-16 tag is scanned in the narrowed copy, as 8-bit text, up to
    // the next unit of 256 or more, which no plain tag holds.
    if (wide) {
        size_t unit = position / 2, plain = plainUnitsEnd(unit) - unit;
        in = narrowed + unit;
        units = units < plain ? units : plain;
    }
    if (!scanPlainTag(Units{in, units}, token, slots, tagRuns.capacity, tag))
        return false;
    std::memcpy(token + tokenLength, in, tag.length); // the bytes as they were scanned
    tokenLength += tag.length;
    token[tokenLength] = 0;
    position += tag.length * width;
    tokenType = tag.type;
    split = tag.count <= tagRuns.capacity;
    tagRuns.named = true;
    tagRuns.plain = tag.plain;
    tagRuns.name = tag.name;
    tagRuns.count = split ? tag.count : 0;
    return true;
}

/*
 * Reads the next token: leading white space is dropped, then the token runs
 * from its first character by the rules of classifyMarkup and scanRest.
 * Returns the token type (token NUL-terminated), TokenEnd when the input is
 * exhausted before a type is known, TokenNoMemory when the text could not
 * grow (the characters read for it are lost).
 */
int32_t zrXmlReader::nextToken() {
    tokenType = -1;
    tokenLength = 0;
    parsed = false;
    split = false;
    tagBounded = false;
    tagScanning = false;
    textDropped = false;
    int32_t c;
    do {
        // White space between tokens is skipped in the buffer.
        if (!wide)
            position = skipStretch<Stretch::Space>(Units{buffer, end}, position);
        else // a unit of 256 or more ends the white space
            position = 2 * skipStretch<Stretch::Space>(Units{narrowed, plainUnitsEnd(position / 2)},
                                                       position / 2);
        if (readPlainTag())
            return tokenType;
        if ((c = nextChar()) < 0)
            return TokenEnd;
    } while (isSpace(c));
    tokenType = TokenText;
    if (!appendChar(c))
        return TokenNoMemory;
    int32_t result = c == '<' ? classifyMarkup() : kScanGoesOn;
    if (result == kScanGoesOn)
        result = scanRest();
    if (result != kScanGoesOn)
        return result;
    if (tokenCapacity < tokenLength + 1 && !makeRoom(1))
        return TokenNoMemory;
    token[tokenLength] = 0;
    return tokenType;
}

/*
 * Unbinds the descriptor (closing it only when the reader owns it) and
 * releases the token, the read buffer and the parse results.  wide and
 * ownsFd keep their values.  Always true.
 */
bool zrXmlReader::close() {
    if (fd != -1) {
        if (ownsFd)
            zrOsClose(fd);
        fd = -1;
    }
    readFailed = false;
    zrMemFree(token);
    token = nullptr;
    tokenLength = 0;
    tokenCapacity = 0;
    tokenType = 0;
    position = 0;
    end = 0;
    zrMemFree(buffer);
    buffer = nullptr;
    narrowed = nullptr; // in buffer's block
    plainFrom = plainEnd = 0;
    bufferSize = kReadChunk;
    parsed = false;
    zrMemFree(tagName_A);
    tagName_A = nullptr;
    zrMemFree(tagName);
    tagName = nullptr;
    freeAttributes(&attributes);
    split = false;
    zrMemFree(tagRuns.attributes);
    tagRuns = zrXmlTagRuns{};
    zrMemFree(scratch_A);
    scratch_A = nullptr;
    zrMemFree(scratch);
    scratch = nullptr;
    return true;
}
