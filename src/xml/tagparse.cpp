// tagparse.cpp - tag parsing of zrXmlReader: the word scanner, element names
// and attributes, entity and character reference decoding, widening of 8-bit
// text and the attribute array.
#include <cstdint>
#include <cstring>


#include "base/simd.h"
#include "base/status.h"
#include "base/unitscan.h"
#include "base/wstr.h"
#include "platform/mbconv.h"
#include "xml/reader.h"
#include "xml/syntax.h"

namespace {

constexpr int32_t kSlotBlock = 32; // the attribute array grows in these steps

bool isSpace(char c) { return zrXmlIsSpace(static_cast<unsigned char>(c)); }

// The characters that end an unquoted word: one table look-up per character
// instead of seven comparisons.
struct WordEnds {
    bool table[256] = {};
    constexpr WordEnds() {
        for (uint32_t c = 0; c < 256; ++c)
            table[c] = zrXmlEndsWord(c);
    }
    constexpr bool operator[](unsigned char c) const { return table[c]; }
};
constexpr WordEnds kEndsWord;

// A stretch of token text: the rest still to scan, or one word of it.
using Run = zrXmlRun;

// True when the word is the single character mark (quoted or not).
bool isMark(const Run &word, char mark) { return word.length == 1 && word.at[0] == mark; }

/*
 * Takes the next word off rest into *word.  A word is a double-quoted run
 * (up to the next quote or the end; the quotes are not part of it), the
 * single character "=" or "/", or an unquoted run up to white space, ">",
 * "=", "/" or the end.  Returns false when only white space is left or an
 * unquoted word would be empty (">" follows).
 */
bool nextWord(Run *rest, Run *word) {
    while (rest->length && isSpace(*rest->at)) {
        ++rest->at;
        --rest->length;
    }
    if (!rest->length)
        return false;
    if (*rest->at == '"') {
        const char *start = rest->at + 1;
        const char *quote = static_cast<const char *>(std::memchr(start, '"', rest->length - 1));
        size_t taken = quote ? static_cast<size_t>(quote - rest->at) + 1 : rest->length;
        *word = {start, quote ? static_cast<size_t>(quote - start) : rest->length - 1};
        rest->at += taken;
        rest->length -= taken;
        return true;
    }
    size_t n = 0;
    if (*rest->at == '=' || *rest->at == '/') {
        n = 1;
    } else {
        while (n < rest->length && !kEndsWord[static_cast<unsigned char>(rest->at[n])])
            ++n;
    }
    *word = {rest->at, n};
    rest->at += n;
    rest->length -= n;
    return n > 0;
}

// The five named entities, each as the text after its "&".
struct Entity {
    const char *name;
    char character;
};
constexpr Entity kEntities[] = {
    {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''},
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The last code point; a hex reference above it opens no reference.
constexpr uint32_t kLastCodePoint = 0x10FFFF;

/*
 * Decodes the reference that starts at the "&" at run[i]: a named entity or
 * "&#x" with hex digits, ended by ";" (consumed), the end of the run or any
 * other character (not consumed).  Returns the index of the next character
 * to decode and sets *value and *found; an "&" that opens no reference, or
 * a hex reference above U+10FFFF, is dropped (found false, the index just
 * past it).
 */
size_t decodeReference(const char *run, size_t length, size_t i, uint32_t *value, bool *found) {
    size_t rest = length - i - 1;
    const char *after = run + i + 1;
    for (const Entity &entity : kEntities) {
        size_t n = std::strlen(entity.name);
        if (rest >= n && std::memcmp(after, entity.name, n) == 0) {
            *value = static_cast<unsigned char>(entity.character);
            *found = true;
            return i + 1 + n;
        }
    }
    if (rest < 2 || after[0] != '#' || after[1] != 'x') {
        *found = false;
        return i + 1;
    }
    // Past the last code point the value stops growing: it is refused
    // whole, never cut to fewer digits.
    uint32_t accumulated = 0;
    size_t j = i + 3;
    for (int digit; j < length && (digit = hexDigit(run[j])) >= 0; ++j) {
        if (accumulated <= kLastCodePoint)
            accumulated = accumulated * 16 + static_cast<uint32_t>(digit);
    }
    *found = accumulated <= kLastCodePoint;
    if (!*found)
        return i + 1;
    if (j < length && run[j] == ';')
        ++j;
    *value = accumulated;
    return j;
}

// A code point above U+FFFF as its two surrogate units.
template <typename Emit>
void emitPair(uint32_t codePoint, Emit &emit) {
    uint32_t offset = codePoint - 0x10000;
    emit(0xD800 + (offset >> 10), true);
    emit(0xDC00 + (offset & 0x3FF), true);
}

/*
 * The one decoding loop behind measuring and both writers: calls
 * emit(value, isReference) for every decoded character, in order.  Plain
 * characters come as their byte value; references as the full value, one
 * above U+FFFF as its surrogate pair.
 */
template <typename Emit>
void decodeRun(const char *run, size_t length, Emit emit) {
    size_t i = 0;
    while (i < length) {
        if (run[i] != '&') {
            emit(static_cast<uint32_t>(static_cast<unsigned char>(run[i])), false);
            ++i;
            continue;
        }
        uint32_t value = 0;
        bool found = false;
        i = decodeReference(run, length, i, &value, &found);
        if (found && value > 0xFFFF)
            emitPair(value, emit);
        else if (found)
            emit(value, true);
    }
}

// Decodes the run into out as units of type T (value & mask), stopping when
// out is full; terminates when room is left.  Returns the units written.
template <typename T>
size_t decodeInto(const char *run, size_t length, T *out, size_t capacity, uint32_t mask) {
    size_t written = 0;
    decodeRun(run, length, [&](uint32_t value, bool) {
        if (written < capacity)
            out[written++] = static_cast<T>(value & mask);
    });
    if (written < capacity)
        out[written] = 0;
    return written;
}

// Replaces *field by a block of count elements; false (status 12, field
// unchanged) when it cannot be had.
template <typename T>
bool resizeField(T **field, size_t count) {
    T *resized = zrMemReallocArray(*field, count);
    if (!resized)
        return zrFail(ZR_STATUS_NO_MEMORY);
    *field = resized;
    return true;
}

template <typename T>
void releaseField(T **field) {
    zrMemFree(*field);
    *field = nullptr;
}

} // namespace

zrXmlAttribute::~zrXmlAttribute() {
    zrMemFree(attrName_A);
    zrMemFree(attrName);
    zrMemFree(attrValue_A);
    zrMemFree(attrValue);
}

size_t measureEntities(const char *run, size_t length, bool *needsWide) {
    size_t count = 0;
    bool wideNeeded = false;
    decodeRun(run, length, [&](uint32_t value, bool isReference) {
        ++count;
        wideNeeded = wideNeeded || (isReference && value >= 256);
    });
    *needsWide = wideNeeded;
    return count;
}

size_t decodeEntities_A(const char *run, size_t length, char *out, size_t capacity) {
    return decodeInto(run, length, out, capacity, 0xFF);
}

size_t decodeEntities(const char *run, size_t length, char16_t *out, size_t capacity) {
    return decodeInto(run, length, out, capacity, 0xFFFF);
}

/*
 * Decodes the run in two passes: measures it, then builds it with its exact
 * size in wide form when a reference of 256 or more needs it, else in 8-bit
 * form (a run without "&", which decodes to itself, is copied in one pass).
 * The other field is released.  False (status 12) when the
 * allocation fails.
 */
bool decodeText(const char *run, size_t length, char **narrow, char16_t **wide) {
    bool needsWide = false;
    // Without an "&" the run decodes to itself: no pass is needed to know.
    bool plain = std::memchr(run, '&', length) == nullptr;
    size_t n = plain ? length : measureEntities(run, length, &needsWide);
    if (needsWide) {
        releaseField(narrow);
        if (!resizeField(wide, n + 1))
            return false;
        decodeEntities(run, length, *wide, n + 1);
        return true;
    }
    releaseField(wide);
    if (!resizeField(narrow, n + 1))
        return false;
    if (plain) {
        std::memcpy(*narrow, run, length);
        (*narrow)[length] = 0;
    } else {
        decodeEntities_A(run, length, *narrow, n + 1);
    }
    return true;
}

namespace {

// Converts the n bytes of text in the current locale into out (room for
// n + 1 units), one unit per byte when the locale refuses a byte sequence.
void localeToUnits(const char *text, size_t n, char16_t *out) {
    if (zrOsMbToWide(out, n + 1, text, n) < 0)
        zrBytesToUnits(text, n, out);
}

// Replaces *field by text widened with convert (text, its length, and room
// for length + 1 units); null text releases the field.  False (status 12,
// field unchanged) when the allocation fails.
template <typename Convert>
bool widenInto(const char *text, char16_t **field, Convert convert) {
    if (!text) {
        releaseField(field);
        return true;
    }
    size_t n = std::strlen(text);
    if (!resizeField(field, n + 1))
        return false;
    convert(text, n, *field);
    return true;
}

} // namespace

/*
 * Converts text in the current locale into *field, one unit per byte when
 * the locale refuses a byte sequence.  Null text releases the field.  False
 * (status 12, field unchanged) when the allocation fails.
 */
bool widenText(const char *text, char16_t **field) {
    return widenInto(text, field, localeToUnits);
}

bool widenBytes(const char *text, char16_t **field) {
    return widenInto(text, field, zrBytesToUnits);
}

/*
 * Opens a null slot at index, moving the later slots up; the array grows to
 * the next multiple of 32 slots when it is full (new slots zeroed).  Null
 * with status 22 for a negative index, 12 when the array cannot grow (the
 * array unchanged).
 */
zrXmlAttribute **insertSlot(zrXmlAttributeList *list, int32_t index) {
    if (index < 0) {
        zrSetStatus(ZR_STATUS_INVALID);
        return nullptr;
    }
    int32_t needed = (index > list->count ? index : list->count) + 1;
    if (list->capacity < needed) {
        int32_t grown = (needed + kSlotBlock - 1) / kSlotBlock * kSlotBlock;
        zrXmlAttribute **slots = zrMemReallocArray(list->items, static_cast<size_t>(grown));
        if (!slots) {
            zrSetStatus(ZR_STATUS_NO_MEMORY);
            return nullptr;
        }
        std::memset(slots + list->count, 0,
                    static_cast<size_t>(grown - list->count) * sizeof *slots);
        list->items = slots;
        list->capacity = grown;
    }
    if (index < list->count)
        std::memmove(list->items + index + 1, list->items + index,
                     static_cast<size_t>(list->count - index) * sizeof *list->items);
    list->items[index] = nullptr;
    list->count = needed;
    return list->items + index;
}

namespace {

// Releases every record, last first; the array stays for the next tag.
void releaseRecords(zrXmlAttributeList *list) {
    while (list->count > 0) {
        --list->count;
        delete list->items[list->count];
        list->items[list->count] = nullptr;
    }
}

} // namespace

void freeAttributes(zrXmlAttributeList *list) {
    releaseRecords(list);
    zrMemFree(list->items);
    list->items = nullptr;
    list->capacity = 0;
}

namespace {

// Decodes the run into a new attribute field pair; false (status 12) when
// the allocation fails.
bool decodeRunText(const Run &run, char **narrow, char16_t **wide) {
    return decodeText(run.at, run.length, narrow, wide);
}

// A record with the decoded strings of runs, or null (status 12).
zrXmlAttribute *decodeAttribute(const zrXmlAttributeRuns &runs) {
    zrXmlAttribute *record = new (std::nothrow) zrXmlAttribute;
    if (!record) {
        zrSetStatus(ZR_STATUS_NO_MEMORY);
        return nullptr;
    }
    bool ok = decodeRunText(runs.name, &record->attrName_A, &record->attrName);
    if (ok && runs.hasValue)
        ok = decodeRunText(runs.value, &record->attrValue_A, &record->attrValue);
    if (!ok) {
        delete record;
        return nullptr;
    }
    return record;
}

// True for the characters that open a tag's text before its name.
bool isTagOpener(char c) { return zrXmlOpensTag(static_cast<unsigned char>(c)); }

} // namespace

// Appends runs to tagRuns, growing the array by 32 entries when it is full;
// false (status 12) when it cannot grow.
bool zrXmlReader::addAttributeRuns(const zrXmlAttributeRuns &runs) {
    if (tagRuns.count == tagRuns.capacity) {
        int32_t grown = tagRuns.capacity + kSlotBlock;
        zrXmlAttributeRuns *more =
            zrMemReallocArray(tagRuns.attributes, static_cast<size_t>(grown));
        if (!more)
            return zrFail(ZR_STATUS_NO_MEMORY);
        tagRuns.attributes = more;
        tagRuns.capacity = grown;
    }
    tagRuns.attributes[tagRuns.count++] = runs;
    return true;
}

/*
 * Splits the current tag token: the element name is the first word after
 * the opening characters (passing over a lone "/" or ">"); then come
 * attributes up to the end of the tag or a lone "/" or ">", each a name
 * word with, when "=" follows, the next word as its value.  Tokens of other
 * types and tags without a name split into nothing.  The result is kept
 * for the token; a failed split is tried again by the next call.  For
 * splitTag, once the token is found not split yet.
 */
bool zrXmlReader::splitWords() {
    tagRuns.named = false;
    tagRuns.count = 0;
    if (tokenType != TokenStartTag && tokenType != TokenEmptyTag && tokenType != TokenEndTag)
        return true;
    tagRuns.plain = !std::memchr(token, '&', tokenLength) && !std::memchr(token, 0, tokenLength);
    Run rest{token, tokenLength};
    while (rest.length && isTagOpener(*rest.at)) {
        ++rest.at;
        --rest.length;
    }
    Run word;
    if (!nextWord(&rest, &word))
        return true;
    if ((isMark(word, '/') || isMark(word, '>')) && !nextWord(&rest, &word))
        return true;
    tagRuns.named = true;
    tagRuns.name = word;
    bool haveWord = nextWord(&rest, &word);
    while (haveWord && !isMark(word, '/') && !isMark(word, '>')) {
        zrXmlAttributeRuns runs{word, {}, false};
        haveWord = nextWord(&rest, &word);
        if (haveWord && isMark(word, '=')) {
            runs.hasValue = nextWord(&rest, &runs.value);
            if (!runs.hasValue)
                return zrFail(ZR_STATUS_INVALID);
            haveWord = nextWord(&rest, &word);
        }
        if (!addAttributeRuns(runs))
            return false;
    }
    split = true;
    return true;
}

/*
 * Parses the current tag token into tagName_A / tagName and attribute
 * records: the split of splitTag, each run decoded.  On success the results
 * stay valid until the next token (parsed on); on failure parsed stays off
 * and false is returned with status 12 (allocation) or 22 ("=" without a
 * value).
 */
bool zrXmlReader::parseTag() {
    if (parsed)
        return true;
    releaseField(&tagName_A);
    releaseField(&tagName);
    releaseRecords(&attributes); // the array is kept: one allocation less per tag
    if (!splitTag())
        return false;
    if (!tagRuns.named)
        return true;
    if (!decodeRunText(tagRuns.name, &tagName_A, &tagName))
        return false;
    for (int32_t i = 0; i < tagRuns.count; ++i) {
        zrXmlAttribute *record = decodeAttribute(tagRuns.attributes[i]);
        if (!record)
            return false;
        zrXmlAttribute **slot = insertSlot(&attributes, attributes.count);
        if (!slot) {
            delete record;
            return false;
        }
        *slot = record;
    }
    parsed = true;
    return true;
}

// Widens length bytes of 8-bit text into out (room for length + 1 units).
void zrXmlReader::widenNarrow(const char *text, size_t length, char16_t *out) const {
    if (wide || latin1) // a branch, not a pointer: the common case inlines
        zrBytesToUnits(text, length, out);
    else
        localeToUnits(text, length, out);
}

namespace {

// The length of the run up to its first NUL when it holds no "&" (which
// then decodes to itself); SIZE_MAX when it does.
size_t plainLength(const zrXmlRun &run) {
    if (std::memchr(run.at, '&', run.length))
        return SIZE_MAX;
    const void *nul = std::memchr(run.at, 0, run.length);
    return nul ? static_cast<size_t>(static_cast<const char *>(nul) - run.at) : run.length;
}

} // namespace

// plainLength, known at once for the runs of a plain tag.
size_t zrXmlReader::plainRunLength(const zrXmlRun &run) const {
    return tagRuns.plain ? run.length : plainLength(run);
}

// treeTextRoom of a run that may hold a NUL: the bytes before its first
// NUL, which decode to no more units than there are bytes, and one for the
// terminator.
size_t zrXmlReader::roomUpToNul(const zrXmlRun &run) {
    const void *nul = std::memchr(run.at, 0, run.length);
    return (nul ? static_cast<size_t>(static_cast<const char *>(nul) - run.at) : run.length) + 1;
}

// writeTreeText of a run whose bytes are not all units as they are.
bool zrXmlReader::writeDecodedTreeText(const zrXmlRun &run, char16_t *out) {
    if (size_t n = plainRunLength(run); n != SIZE_MAX) {
        widenNarrow(run.at, n, out);
        return true;
    }
    if (!decodeRunText(run, &scratch_A, &scratch))
        return false;
    if (scratch)
        zrWCopyTruncated(out, treeTextRoom(run), scratch);
    else
        widenNarrow(scratch_A, std::strlen(scratch_A), out);
    return true;
}

// runIs of a run of a tag that is not plain.
bool zrXmlReader::runIsDecoded(const zrXmlRun &run, const char *ascii) const {
    if (size_t n = plainRunLength(run); n != SIZE_MAX) {
        // The run holds no NUL: a shorter ascii differs at its terminator.
        size_t k = 0;
        while (k < n && run.at[k] == ascii[k])
            ++k;
        return k == n && ascii[n] == 0;
    }
    size_t matched = 0;
    bool same = true, ended = false;
    decodeRun(run.at, run.length, [&](uint32_t value, bool) {
        char16_t unit = static_cast<char16_t>(value & 0xFFFF);
        ended = ended || unit == 0;
        if (ended || !same)
            return;
        same = ascii[matched] && unit == static_cast<unsigned char>(ascii[matched]);
        matched += same;
    });
    return same && ascii[matched] == 0;
}

// ---- Tags followed byte by byte ---------------------------------------

void zrXmlNameMatch::reset(const char *name) {
    *this = zrXmlNameMatch();
    name_ = name;
}

// One decoded unit, compared as runIs compares it.
void zrXmlNameMatch::emit(uint32_t value) {
    char16_t unit = static_cast<char16_t>(value & 0xFFFF);
    ended_ = ended_ || unit == 0;
    if (ended_ || !same_)
        return;
    same_ = name_[matched_] && unit == static_cast<unsigned char>(name_[matched_]);
    matched_ += same_;
}

// True while more bytes can change what the held-back "&..." decodes to:
// it is a proper beginning of a named entity, or "&#x" with hex digits that
// do not pass the last code point.
bool zrXmlNameMatch::pendingOpen() const {
    const char *after = pending_ + 1;
    size_t n = pendingLength_ - 1;
    if (n == 0)
        return true;
    for (const Entity &entity : kEntities)
        if (n < std::strlen(entity.name) && std::memcmp(after, entity.name, n) == 0)
            return true;
    if (after[0] != '#')
        return false;
    if (n == 1)
        return true;
    if (after[1] != 'x')
        return false;
    uint32_t accumulated = 0;
    for (size_t i = 2; i < n; ++i) {
        int digit = hexDigit(after[i]);
        if (digit < 0)
            return false;
        if (accumulated <= kLastCodePoint)
            accumulated = accumulated * 16 + static_cast<uint32_t>(digit);
    }
    return accumulated <= kLastCodePoint;
}

void zrXmlNameMatch::feed(char c) {
    if (settled())
        return;
    if (pendingLength_ == 0) {
        if (c == '&')
            pending_[pendingLength_++] = c;
        else
            emit(static_cast<unsigned char>(c));
        return;
    }
    // A further leading zero of a hex reference changes nothing.
    if (c == '0' && pendingLength_ == 4 && std::memcmp(pending_, "&#x0", 4) == 0)
        return;
    pending_[pendingLength_++] = c;
    if (pendingOpen())
        return;
    // Decided: decode the reference, then feed again what follows it.
    uint32_t value = 0;
    bool found = false;
    size_t next = decodeReference(pending_, pendingLength_, 0, &value, &found);
    char rest[sizeof pending_];
    size_t restLength = pendingLength_ - next;
    std::memcpy(rest, pending_ + next, restLength);
    pendingLength_ = 0;
    auto unit = [this](uint32_t v, bool) { emit(v); };
    if (found && value > 0xFFFF)
        emitPair(value, unit);
    else if (found)
        emit(value);
    for (size_t i = 0; i < restLength; ++i)
        feed(rest[i]);
}

void zrXmlNameMatch::finish() {
    if (pendingLength_ > 0 && !settled())
        decodeRun(pending_, pendingLength_, [this](uint32_t v, bool) { emit(v); });
    pendingLength_ = 0;
}

void zrXmlTagScan::start() {
    *this = zrXmlTagScan();
}

void zrXmlTagScan::feed(unsigned char c) {
    last_ = c;
    if (!zrXmlIsSpace(c)) {
        nonSpaceBefore_ = lastNonSpace_;
        lastNonSpace_ = c;
    }
    step(c);
}

// The word rules of nextWord, one byte at a time.
void zrXmlTagScan::step(unsigned char c) {
    switch (phase_) {
    case Opening:
        if (zrXmlOpensTag(c))
            return;
        phase_ = Between;
        step(c);
        return;
    case Between:
        if (!zrXmlIsSpace(c))
            beginWord(c);
        return;
    case Unquoted:
        if (!zrXmlEndsWord(c)) {
            wordByte(c);
            return;
        }
        endWord();
        step(c);
        return;
    case Quoted:
        if (c == '"')
            endWord();
        else
            wordByte(c);
        return;
    case Halted:
        return;
    }
}

// A word begins at c; an unquoted ">" ends the words of the tag.
void zrXmlTagScan::beginWord(unsigned char c) {
    if (c == '>') {
        noMoreWords();
        return;
    }
    wordLength_ = 0;
    if (role_ == First || role_ == Name) {
        root_.reset(kZrXmlRootName);
    } else if (role_ == Attribute || role_ == AfterAttribute) {
        value_.reset(kZrXmlValueName);
        parent_.reset(kZrXmlParentName);
    }
    if (c == '"') {
        phase_ = Quoted;
        return;
    }
    wordByte(c);
    if (c == '=' || c == '/')
        endWord(); // a word of its own
    else
        phase_ = Unquoted;
}

void zrXmlTagScan::wordByte(unsigned char c) {
    if (wordLength_++ == 0)
        wordFirst_ = c;
    if (role_ == First || role_ == Name) {
        root_.feed(static_cast<char>(c));
    } else if (role_ == Attribute || role_ == AfterAttribute) {
        value_.feed(static_cast<char>(c));
        parent_.feed(static_cast<char>(c));
    }
}

// The word just read takes its place in the split, as splitTag places it.
void zrXmlTagScan::endWord() {
    phase_ = Between;
    auto isMark = [this](unsigned char mark) { return wordLength_ == 1 && wordFirst_ == mark; };
    switch (role_) {
    case First:
        if (isMark('/') || isMark('>')) {
            role_ = Name;
            return;
        }
        [[fallthrough]];
    case Name:
        root_.finish();
        named_ = true;
        rootName_ = root_.equal();
        role_ = Attribute;
        return;
    case AfterAttribute:
        if (isMark('=')) {
            role_ = Value;
            return;
        }
        [[fallthrough]];
    case Attribute:
        if (isMark('/') || isMark('>')) {
            role_ = Stopped;
            phase_ = Halted;
            return;
        }
        value_.finish();
        parent_.finish();
        foreign_ = foreign_ || (!value_.equal() && !parent_.equal());
        role_ = AfterAttribute;
        return;
    case Value:
        role_ = Attribute;
        return;
    case Stopped:
        return;
    }
}

void zrXmlTagScan::noMoreWords() {
    failed_ = failed_ || role_ == Value;
    phase_ = Halted;
}

void zrXmlTagScan::finish() {
    if (phase_ == Unquoted || phase_ == Quoted)
        endWord();
    if (phase_ != Halted)
        noMoreWords();
}

namespace {

bool differsForGood(const zrXmlNameMatch &match) { return match.settled() && !match.equal(); }

} // namespace

bool zrXmlTagScan::textUnused(bool document) const {
    // A word of two bytes or more is no mark: its role is certain.
    bool inLongWord = (phase_ == Unquoted || phase_ == Quoted) && wordLength_ >= 2;
    bool naming = role_ == First || role_ == Name;
    bool foreign = foreign_ || (inLongWord && !naming && role_ != Value && differsForGood(value_) &&
                                differsForGood(parent_));
    bool root = (named_ && rootName_) || (inLongWord && naming && root_.settled() && root_.equal());
    return foreign || (document && root);
}

bool zrXmlTagScan::endsInSlash(bool quoted) const {
    return !quoted && (last_ == '>' ? nonSpaceBefore_ : lastNonSpace_) == '/';
}

size_t zrXmlTagScan::writeSummary(char *out, bool endTag) const {
    size_t n = 0;
    auto put = [&](const char *text) {
        std::memcpy(out + n, text, std::strlen(text));
        n += std::strlen(text);
    };
    put(endTag ? "</" : "<");
    if (named_) {
        put(rootName_ ? kZrXmlRootName : "x");
        if (foreign_)
            put(" y");
        if (failed_)
            put(" a=");
    }
    put(">");
    out[n] = 0;
    return n;
}
