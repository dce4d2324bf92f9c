// reader.cpp - zrXmlReader's token scanner: chunked reads, characters of
// either form, the token text and the classification of markup.
#include "xml/reader.h"

#include <cstring>

#include "base/status.h"
#include "platform/fdio.h"
#include "platform/file.h"

namespace {

constexpr size_t kTokenStep = 1024; // the token text grows in these steps
constexpr int32_t kScanGoesOn = 0;  // internal: no result yet, keep scanning

bool isSpace(int32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when the first length bytes of text end in the NUL-free suffix.
bool endsWith(const char *text, size_t length, const char *suffix) {
    size_t n = std::strlen(suffix);
    return length >= n && std::memcmp(text + length - n, suffix, n) == 0;
}

} // namespace

/*
 * Refills buffer with the next chunk of up to kReadChunk bytes.  A chunk of
 * odd size is completed by one zero byte, in both modes.  A read of zero
 * bytes ends the input; so does a failing read, for good: its result is
 * never taken as a byte count, and no later read resumes the input.
 * Returns false when no byte came.
 */
bool zrXmlReader::refill() {
    position = 0;
    end = 0;
    if (fd == -1 || !buffer || readFailed)
        return false;
    long n = zrOsRead(fd, buffer, kReadChunk);
    readFailed = n < 0;
    if (n <= 0)
        return false;
    end = static_cast<size_t>(n);
    if (end & 1)
        buffer[end++] = 0;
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

/*
 * Appends c: one byte below 256, otherwise the eight bytes "&#x", four
 * upper-case hex digits and ";", which the decoding turns back into c.
 * False (nothing appended) when the token cannot grow.
 */
bool zrXmlReader::appendChar(int32_t c) {
    size_t need = c < 256 ? 1 : 8;
    if (tokenCapacity < tokenLength + need && !growToken())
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
 * closes it.  A start tag whose last character other than white space
 * before ">" is "/" becomes an empty-element tag.  Exhausted input ends the
 * token with what was read.  Returns kScanGoesOn or TokenNoMemory.
 */
int32_t zrXmlReader::scanRest() {
    bool quoted = false, slash = false;
    for (int32_t c = nextChar(); c >= 0; c = nextChar()) {
        if (tokenType == TokenText && c == '<') {
            pushBack(c);
            break;
        }
        if (!appendChar(c))
            return TokenNoMemory;
        if (tokenType == TokenText)
            continue;
        if (quoted) {
            quoted = c != '"';
        } else if (c == '>') {
            if (closesMarkup())
                break;
            slash = false;
        } else if (c == '"') {
            quoted = true;
            slash = false;
        } else if (c == '/') {
            slash = true;
        } else if (!isSpace(c)) {
            slash = false;
        }
    }
    if (slash && tokenType == TokenStartTag)
        tokenType = TokenEmptyTag;
    return kScanGoesOn;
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
    int32_t c;
    do {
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
    if (tokenCapacity < tokenLength + 1 && !growToken())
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
    parsed = false;
    zrMemFree(tagName_A);
    tagName_A = nullptr;
    zrMemFree(tagName);
    tagName = nullptr;
    freeAttributes(&attributes);
    return true;
}
