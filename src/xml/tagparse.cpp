// tagparse.cpp - tag parsing of zrXmlReader: the word scanner, element names
// and attributes, entity and character reference decoding, widening of 8-bit
// text and the attribute array.
#include <cstring>

#include "base/status.h"
#include "platform/mbconv.h"
#include "xml/reader.h"

namespace {

constexpr int32_t kSlotBlock = 32; // the attribute array grows in these steps

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The characters that end an unquoted word: one table look-up per character
// instead of seven comparisons.
struct WordEnds {
    bool table[256] = {};
    constexpr WordEnds() {
        for (const char *c = " \t\r\n>=/"; *c; ++c)
            table[static_cast<unsigned char>(*c)] = true;
    }
    constexpr bool operator[](unsigned char c) const { return table[c]; }
};
constexpr WordEnds kEndsWord;

// A stretch of token text: the rest still to scan, or one word of it.
struct Run {
    const char *at;
    size_t length;
};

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

/*
 * Decodes the reference that starts at the "&" at run[i]: a named entity or
 * "&#x" with hex digits, ended by ";" (consumed), the end of the run or any
 * other character (not consumed).  Returns the index of the next character
 * to decode and sets *value and *found; an "&" that opens no reference is
 * dropped (found false, the index just past it).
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
    uint32_t accumulated = 0;
    size_t j = i + 3;
    for (int digit; j < length && (digit = hexDigit(run[j])) >= 0; ++j)
        accumulated = accumulated * 16 + static_cast<uint32_t>(digit);
    if (j < length && run[j] == ';')
        ++j;
    *value = accumulated;
    *found = true;
    return j;
}

/*
 * The one decoding loop behind measuring and both writers: calls
 * emit(value, isReference) for every decoded character, in order.  Plain
 * characters come as their byte value; references as the full value.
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
        if (found)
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

// Stores each of the n bytes of text as the unit of the same value.
void bytesToUnits(const char *text, size_t n, char16_t *out) {
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(text[i]);
    out[n] = 0;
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
    return widenInto(text, field, [](const char *in, size_t n, char16_t *out) {
        if (zrOsMbToWide(out, n + 1, in, n) < 0)
            bytesToUnits(in, n, out);
        out[n] = 0;
    });
}

bool widenBytes(const char *text, char16_t **field) {
    return widenInto(text, field, bytesToUnits);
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

/*
 * Reads one attribute whose name word is given: the name, and a value when
 * "=" follows; *next receives the word after it (*haveNext whether there is
 * one).  Returns the record, or null when an allocation fails (status 12)
 * or the "=" has no value word (status 22).
 */
zrXmlAttribute *readAttribute(const Run &name, Run *rest, Run *next, bool *haveNext) {
    zrXmlAttribute *record = new (std::nothrow) zrXmlAttribute;
    if (!record) {
        zrSetStatus(ZR_STATUS_NO_MEMORY);
        return nullptr;
    }
    bool ok = decodeText(name.at, name.length, &record->attrName_A, &record->attrName);
    *haveNext = ok && nextWord(rest, next);
    if (ok && *haveNext && isMark(*next, '=')) {
        Run value;
        if (nextWord(rest, &value))
            ok = decodeText(value.at, value.length, &record->attrValue_A, &record->attrValue);
        else
            ok = zrFail(ZR_STATUS_INVALID);
        *haveNext = ok && nextWord(rest, next);
    }
    if (!ok) {
        delete record;
        return nullptr;
    }
    return record;
}

// True for the characters that open a tag's text before its name.
bool isTagOpener(char c) { return c == '<' || c == '?' || c == '!' || c == '/' || isSpace(c); }

} // namespace

/*
 * Parses the current tag token: the element name (the first word after the
 * opening characters, passing over a lone "/" or ">") and the attributes up
 * to the end of the tag or a lone "/" or ">".  Tokens of other types and
 * tags without a name parse to nothing.  On success the results stay valid
 * until the next token (parsed on); on failure parsed stays off and false
 * is returned with status 12 (allocation) or 22 ("=" without a value).
 */
bool zrXmlReader::parseTag() {
    if (parsed)
        return true;
    releaseField(&tagName_A);
    releaseField(&tagName);
    releaseRecords(&attributes); // the array is kept: one allocation less per tag
    if (tokenType != TokenStartTag && tokenType != TokenEmptyTag && tokenType != TokenEndTag)
        return true;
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
    if (!decodeText(word.at, word.length, &tagName_A, &tagName))
        return false;
    bool haveWord = nextWord(&rest, &word);
    while (haveWord && !isMark(word, '/') && !isMark(word, '>')) {
        Run next;
        bool haveNext = false;
        zrXmlAttribute *record = readAttribute(word, &rest, &next, &haveNext);
        if (!record)
            return false;
        zrXmlAttribute **slot = insertSlot(&attributes, attributes.count);
        if (!slot) {
            delete record;
            return false;
        }
        *slot = record;
        word = next;
        haveWord = haveNext;
    }
    parsed = true;
    return true;
}
