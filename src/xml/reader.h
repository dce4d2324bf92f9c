// reader.h - zrXmlReader: splits a property file read from a descriptor into
// XML tokens, parses tags into a name and attributes, and decodes references.
//
// Token text is always 8-bit: in a UTF-16 file every unit above 255 stands
// in it as an "&#xHHHH;" reference, which the decoding turns back into that
// unit.  Failures set the status (errno) and return false or null; the
// reader reports nothing.
#ifndef ZR_XML_READER_H
#define ZR_XML_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/mem.h"
#include "base/unitscan.h"

// Results of nextToken; 0 to 5 are also kept in zrXmlReader::tokenType.
enum : int32_t {
    TokenNoMemory = -2,   // the token text could not grow; the token is lost
    TokenEnd = -1,        // the input is exhausted
    TokenText = 0,        // character data, also a "<!" that opens no comment
    TokenInstruction = 1, // "<?" ... "?>"
    TokenComment = 2,     // "<!--" ... "-->"
    TokenStartTag = 3,    // "<" ... ">"
    TokenEmptyTag = 4,    // a start tag ending in "/" (white space allowed) ">"
    TokenEndTag = 5,      // "</" ... ">"
};

// One attribute of a parsed tag.  Exactly one name field is set; at most
// one value field (none when the attribute had no "=" and value).  The
// record owns its strings.
struct zrXmlAttribute {
    ZR_HEAP_OBJECT

    zrXmlAttribute() = default;
    ~zrXmlAttribute();
    zrXmlAttribute(const zrXmlAttribute &) = delete;
    zrXmlAttribute &operator=(const zrXmlAttribute &) = delete;

    char *attrName_A = nullptr;
    char16_t *attrName = nullptr;
    char *attrValue_A = nullptr;
    char16_t *attrValue = nullptr;
};

// A stretch of the token text.
struct zrXmlRun {
    const char *at = nullptr;
    size_t length = 0;
};

// One attribute of a split tag, as runs of the token text not yet decoded:
// its name and, when "=" and a value word followed it, the value.
struct zrXmlAttributeRuns {
    zrXmlRun name;
    zrXmlRun value;
    bool hasValue = false;
};

// The words of a split tag: the element name (named off when the tag has
// none), the attributes in tag order and whether the runs need decoding at
// all.  capacity is 0 or a multiple of 32; the array is kept from tag to
// tag.
struct zrXmlTagRuns {
    bool named = false;
    bool plain = false; // no "&" and no NUL in the tag: every run is its text
    zrXmlRun name;
    zrXmlAttributeRuns *attributes = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// The attributes of a tag in tag order.  capacity is 0 or a multiple of 32;
// the slots from count to capacity are null.
struct zrXmlAttributeList {
    zrXmlAttribute **items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// Compares the decoded text of a word (up to its first NUL) with an ASCII
// name, as zrXmlReader::runIs does, fed one byte of the word at a time: a
// reference is held back until the bytes that decide it have come (leading
// zeros of a hex reference are not held), so the state stays small however
// long the word grows.
class zrXmlNameMatch {
public:
    void reset(const char *name);
    void feed(char c);
    // The word ended: decodes what is held back.
    void finish();
    // No later byte can change the outcome.
    bool settled() const { return ended_ || !same_; }
    // The outcome so far (final once settled or finished).
    bool equal() const { return same_ && name_[matched_] == 0; }

private:
    void emit(uint32_t value);
    bool pendingOpen() const;
    const char *name_ = "";
    size_t matched_ = 0;
    bool same_ = true;
    bool ended_ = false;
    char pending_[16] = {};
    size_t pendingLength_ = 0;
};

/*
 * What splitting a tag would find, fed the tag's text one byte at a time
 * instead of kept: whether the split fails (an "=" without a value),
 * whether the tag is named, whether its name is the root's, whether an
 * attribute other than "value" and "parent" occurs, and whether the tag
 * ends in "/" as an empty-element tag does.  It follows the word rules of
 * zrXmlReader::splitTag byte for byte.
 */
class zrXmlTagScan {
public:
    void start();
    void feed(unsigned char c);
    // The tag's text ended.
    void finish();
    // Nothing of the tag's text can reach a tree any more: an attribute
    // the tree does not take was seen, or, before the root (document), the
    // name is the root's.
    bool textUnused(bool document) const;
    // endsInSlash of the whole text (quoted: the scan ended in quotes).
    bool endsInSlash(bool quoted) const;
    // A short tag text that splits with the same outcome; writes at most
    // kSummaryRoom bytes and a NUL, returns the bytes.
    size_t writeSummary(char *out, bool endTag) const;
    static constexpr size_t kSummaryRoom = 24;

private:
    enum Phase : uint8_t { Opening, Between, Unquoted, Quoted, Halted };
    enum Role : uint8_t { First, Name, Attribute, AfterAttribute, Value, Stopped };
    void step(unsigned char c);
    void beginWord(unsigned char c);
    void wordByte(unsigned char c);
    void endWord();
    void noMoreWords();
    Phase phase_ = Opening;
    Role role_ = First;
    size_t wordLength_ = 0;
    unsigned char wordFirst_ = 0;
    bool named_ = false;
    bool failed_ = false;
    bool foreign_ = false;
    bool rootName_ = false;
    zrXmlNameMatch root_, value_, parent_;
    unsigned char last_ = 0, lastNonSpace_ = 0, nonSpaceBefore_ = 0;
};

class zrXmlReader {
public:
    zrXmlReader() = default;
    ~zrXmlReader() { close(); }
    zrXmlReader(const zrXmlReader &) = delete;
    zrXmlReader &operator=(const zrXmlReader &) = delete;

    // ---- Tokens (reader.cpp) -------------------------------------------
    // Reads the next token into token / tokenLength / tokenType and returns
    // its type, TokenEnd or TokenNoMemory.
    int32_t nextToken();
    // The next character (0 .. 65535), or -1 when the input is exhausted.
    int32_t nextChar();
    // Puts the character just read back in front of the unread input;
    // false when there is no room before position.
    bool pushBack(int32_t c);
    // Appends c to token (8 bytes "&#xHHHH;" from 256 up); false when the
    // token cannot grow.
    bool appendChar(int32_t c);
    // Ends the use of the descriptor (closing it when ownsFd) and releases
    // every buffer and parse result; true.
    bool close();

    // Allocates the read buffer of bufferSize bytes with its narrowed copy
    // behind it in the same block; false (status 12) when it cannot be had.
    bool allocateBuffer();

    // ---- Tags (tagparse.cpp) -------------------------------------------
    // Splits the current tag token into tagName_A / tagName and attributes.
    // True when the token is no tag or was parsed; false when an allocation
    // failed (status 12) or an "=" has no value (status 22).
    bool parseTag();
    // The same split without decoding: the words of the current tag token
    // into tagRuns, which point into the token.  True when the token is no
    // tag (nothing named) or was split; false with status 22 when an "="
    // has no value, 12 when the attribute runs cannot grow.  Inline for the
    // tags the token scan split already.
    bool splitTag() { return split || splitWords(); }

    // ---- Tree text of a run (tagparse.cpp) -----------------------------
    // What the tree stores for a run of the tag: the decoded run up to its
    // first NUL, 8-bit characters widened as the file's form asks (a UTF-16
    // file's bytes and a "C" locale's are units as they are, otherwise the
    // locale converts).  It never needs more than treeTextRoom(run) units,
    // the terminator included, which out must have room for.  False
    // (status 12) when decoding a run with references runs out of memory.
    // Inline where a plain tag's bytes are its units.
    bool writeTreeText(const zrXmlRun &run, char16_t *out) {
        if (!tagRuns.plain || !(wide || latin1))
            return writeDecodedTreeText(run, out);
        zrBytesToUnits(run.at, run.length, out);
        return true;
    }
    // The room writeTreeText needs for run: its bytes up to its first NUL
    // and one (at most run.length + 1).
    size_t treeTextRoom(const zrXmlRun &run) const {
        return tagRuns.plain ? run.length + 1 : roomUpToNul(run);
    }
    // True when the decoded run up to its first NUL is exactly ascii.  A
    // plain tag's run is its text, without a NUL: compared inline, where
    // the length of a constant ascii folds.
    bool runIs(const zrXmlRun &run, const char *ascii) const {
        if (tagRuns.plain)
            return run.length == std::strlen(ascii) && std::memcmp(run.at, ascii, run.length) == 0;
        return runIsDecoded(run, ascii);
    }

    int32_t fd = -1;      // descriptor read; -1 when none
    bool wide = false;    // UTF-16 little-endian input; off: 8-bit
    bool latin1 = false;  // the locale of this load widens byte by byte
    bool ownsFd = false;  // close also closes fd
    // Current token text, NUL after a complete token; of character data, a
    // comment or an instruction (see endTagsKept) only the ends, once long.
    char *token = nullptr;
    size_t tokenLength = 0;     // bytes of text, the NUL not counted
    size_t tokenCapacity = 0;   // allocated bytes, grown in steps of 1024
    int32_t tokenType = 0;      // type of the current token; -1 while none
    bool parsed = false;        // the parse results belong to this token
    char *tagName_A = nullptr;  // element name, 8-bit form
    char16_t *tagName = nullptr; // element name, wide form
    zrXmlAttributeList attributes;
    bool split = false;         // tagRuns belong to this token
    // What the caller reads of tags.  TagsKept: every tag keeps its whole
    // text.  BeforeRoot (a load looking for the root): a long tag whose
    // text can no longer reach the tree (an end tag, a tag named as the
    // root, one with an attribute the tree does not take) stops keeping it
    // and ends as a short text that splits the same.  InsideRoot: the same
    // for start tags, and end tags keep only the ends of their text, as
    // character data, comments and instructions always do.
    enum TagUse : uint8_t { TagsKept, BeforeRoot, InsideRoot };
    TagUse tagUse = TagsKept;
    zrXmlTagRuns tagRuns;
    unsigned char *buffer = nullptr; // read buffer of bufferSize bytes
    // Room for bufferSize / 2 bytes behind buffer.  In a UTF-16 load each chunk
    // read is also kept there narrowed, a byte for each unit (its low
    // byte), so that plain tags and the white space between them are
    // scanned as 8-bit text up to the next unit of 256 or more.
    unsigned char *narrowed = nullptr;
    size_t bufferSize = kReadChunk;  // also the most one read asks for
    size_t position = 0;        // next unread byte of buffer
    size_t end = 0;             // valid bytes of buffer

    // Reads ask for kReadChunk bytes, whose odd counts the padding of a
    // chunk depends on; a regular file, whose reads are whole up to its
    // end (so that only the last can be odd), is read in kFileChunk blocks.
    static constexpr size_t kReadChunk = 1024;
    static constexpr size_t kFileChunk = 64 * 1024;

    // The state of a scan by runs (scanRuns): inside double quotes, the
    // token complete.
    struct ScanFlags {
        bool quoted = false;
        bool ended = false;
    };

private:
    // A read of the descriptor failed: the input stays ended, so a later
    // read that might succeed cannot resume it behind a gap.
    bool readFailed = false;
    // A long tag of a load is being followed by tagScan (see tagUse): the
    // bytes of the token from `scanned` on are not yet fed to it; once
    // textDropped, the token holds only what came since the last feed.
    bool tagBounded = false;
    bool tagScanning = false;
    bool textDropped = false;
    size_t scanned = 0;
    zrXmlTagScan tagScan;
    // Decoding room of writeTreeText for runs with references.
    char *scratch_A = nullptr;
    char16_t *scratch = nullptr;

    // The units from plainFrom up to plainEnd (an index of the chunk's
    // units) are all below 256, and plainEnd is the chunk's end or no
    // further than its first unit of 256 or more from plainFrom on.
    size_t plainFrom = 0;
    size_t plainEnd = 0;

    bool refill();
    size_t plainUnitsEnd(size_t unit);
    bool growToken();
    bool keepsOnlyTheEnds() const;
    bool followTag(size_t need);
    void squeezeNuls();
    void feedScan();
    void endFollowedTag(bool quoted);
    bool makeRoom(size_t need);
    int32_t takeChar(int32_t *c);
    int32_t classifyMarkup();
    int32_t scanRest();
    bool readPlainTag();
    int32_t scanRuns();
    size_t runEndWide(size_t at, bool text, ScanFlags &flags) const;
    size_t runEnd8(size_t at, bool text, ScanFlags &flags) const;
    int32_t charAt(size_t at) const;
    bool appendRun(size_t from, size_t to);
    void copyRun(size_t from, size_t units);
    bool closesMarkup() const;
    bool endsInSlash(bool quoted) const;
    bool splitWords();
    bool writeDecodedTreeText(const zrXmlRun &run, char16_t *out);
    bool addAttributeRuns(const zrXmlAttributeRuns &runs);
    void widenNarrow(const char *text, size_t length, char16_t *out) const;
    size_t plainRunLength(const zrXmlRun &run) const;
    static size_t roomUpToNul(const zrXmlRun &run);
    bool runIsDecoded(const zrXmlRun &run, const char *ascii) const;
};

// ---- Decoding (tagparse.cpp) ------------------------------------------

// Number of characters that decoding the run yields; *needsWide is set when
// a character reference of 256 or more occurs in it.
size_t measureEntities(const char *run, size_t length, bool *needsWide);
// Decode the run into out (capacity characters at most, a terminator when
// room is left); return the characters written, the terminator not counted.
size_t decodeEntities_A(const char *run, size_t length, char *out, size_t capacity);
size_t decodeEntities(const char *run, size_t length, char16_t *out, size_t capacity);
// Stores the decoded run in one of *narrow / *wide and releases the other.
// False (status 12) when the allocation fails.
bool decodeText(const char *run, size_t length, char **narrow, char16_t **wide);
// Replaces *field by text converted to wide text in the current locale (one
// unit per byte where the conversion fails); null text clears it.  False
// (status 12) when the allocation fails.
bool widenText(const char *text, char16_t **field);
// The same with every byte taken as the unit of the same value, whatever
// the locale: the 8-bit text of a UTF-16 file, whose bytes are the units
// 0 to 255 of the file.
bool widenBytes(const char *text, char16_t **field);

// ---- Attribute array (tagparse.cpp) -----------------------------------

// The address of a new, null slot at index (0 .. count) of list.  Null with
// status 22 for a negative index, 12 when the array cannot grow.
zrXmlAttribute **insertSlot(zrXmlAttributeList *list, int32_t index);
// Releases every record, last first, and the array.
void freeAttributes(zrXmlAttributeList *list);

#endif
