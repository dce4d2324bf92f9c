// writer.h - zrXmlWriter: turns element, attribute and comment calls into
// the bytes of a property file on an open descriptor.
//
// The writer holds back each start tag until it knows whether the element
// gets children (a childless element becomes one empty-element tag) and
// keeps the names of the open elements, so endElement needs no name: its
// own copies, or, for a caller whose names outlive their elements (a save
// of a locked tree), the caller's pointers.  Names, values and comments are
// escaped in the 8-bit form (Latin-1 bytes, references from U+0100 up) or
// the UTF-16 little-endian form; in a name, every unit that the reader
// would take as the tag's syntax (syntax.h) is a reference as well, so that
// any name reads back as itself.
//
// The pieces are gathered in a fixed buffer inside the writer and handed to
// the descriptor in large writes: when the next piece does not fit, and at
// flush(), which ends a complete document.  A writer opened with
// GrowingBuffer moves to a larger heap block the first time that buffer
// fills, so that a large document goes out in few writes (each write to a
// file costs the system more than its bytes) while a small one needs no
// block.  A text is escaped in one pass
// straight into that buffer; only one whose escaped form is larger than
// the whole buffer is escaped into a buffer of its own (grown to exactly
// its size, kept for the document) and goes straight to the descriptor.
// Fixed pieces (markup, attribute names fixed in the code, indentation)
// are stored with one fixed-size copy when the buffer has room for it; at
// the buffer's end every piece still goes in whole, or after the buffer is
// handed over.  The usual line of a tag (an empty element, a start tag
// with its attributes, an end tag) goes in whole after one room check,
// and a run of empty elements line by line in one call.  The bytes that
// reach the file are the same as with one write per piece; a failed
// write fails the call that made it, so a
// document is complete only when flush() succeeds.  Saves go to a
// temporary file that replaces the target only when complete, so no
// reader sees the difference.  close() writes what is still gathered and
// commits the descriptor.
//
// Every operation returns true on success; on failure it leaves the status
// (22 misuse, 12 out of memory, or what the failed write left) and false.
// A writer belongs to one document and one thread.
#ifndef ZR_XML_WRITER_H
#define ZR_XML_WRITER_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/mem.h"
#include "xml/syntax.h"

/*
 * A piece of output fixed in the code, made when compiled: 1 to
 * CopyBytes / 2 ASCII characters written as they are (a piece with other
 * characters does not compile), kept as its bytes in both forms, each
 * padded to CopyBytes so that it is stored with one fixed-size copy.
 */
template <size_t CopyBytes>
struct zrXmlPiece {
    template <size_t N>
    consteval zrXmlPiece(const char16_t (&text)[N]) {
        append(text, N - 1);
    }

    size_t units = 0;                        // characters
    unsigned char bytes[2][CopyBytes] = {}; // the 8-bit form, the UTF-16 form

protected:
    constexpr zrXmlPiece() = default;
    consteval void append(const char16_t *text, size_t count) {
        if (count == 0 || 2 * (units + count) > CopyBytes)
            pieceOfWrongLength();
        for (size_t i = 0; i < count; ++i, ++units) {
            if (text[i] == 0 || text[i] > 0x7F)
                pieceNotAscii();
            bytes[0][units] = static_cast<unsigned char>(text[i]);
            bytes[1][2 * units] = static_cast<unsigned char>(text[i]);
        }
    }
    // Never defined: reached only for a piece that cannot be made, they
    // stop the compile.
    static void pieceOfWrongLength();
    static void pieceNotAscii();
};

class zrXmlWriter {
public:
    ZR_HEAP_OBJECT

    enum State : uint32_t {
        TagPending = 0, // innermost start tag not written yet
        TagOpen = 1,    // "<name" and attributes written, tag not closed
        Content = 2,    // no start tag open; the next output starts a line
    };

    // Whose names the element stack holds.
    enum Names : uint8_t {
        CopyNames = 0,   // the writer's own copies, made by startElement
        BorrowNames = 1, // the caller's, which stay valid until their elements end
    };

    // Who commits the descriptor when the document ends.
    enum Commit : uint8_t {
        CommitOnClose = 0, // close() does, and the outcome is not reported
        CallerCommits = 1, // the caller does, once, and sees the outcome
    };

    zrXmlWriter() = default;
    // Runs close(): commits the descriptor and releases everything.
    ~zrXmlWriter();
    zrXmlWriter(const zrXmlWriter &) = delete;
    zrXmlWriter &operator=(const zrXmlWriter &) = delete;

    // Where the output is gathered.
    enum Buffer : uint8_t {
        SmallBuffer = 0,   // the writer's own, kOutputCapacity bytes
        GrowingBuffer = 1, // the same, then a heap block of kLargeCapacity once it fills
    };

    // Closes any previous document, then starts one on fd and writes the
    // declaration line (after a byte-order mark in the UTF-16 form); names
    // says how startElement keeps the names for the whole document, commit
    // who commits it, buffer where it is gathered (a growing writer fails
    // with status 12 when its block cannot be had).  Status 22 for fd -1,
    // which leaves the writer untouched.
    bool open(int fd, bool wide, Names names = CopyNames, Commit commit = CommitOnClose,
              Buffer buffer = SmallBuffer);

    // Hands everything gathered to the descriptor.  False, with the write's
    // status, when it does not take all of it; the gathered bytes are gone
    // either way.  Status 22 on a closed writer.
    bool flush();

    // Writes what is still gathered and commits the descriptor unless the
    // caller said it would (neither
    // outcome is reported; both leave the status alone, which may still
    // tell why a save failed), lets go of the descriptor without closing it
    // and drops all state.  Always true: a caller that needs to know that
    // the document got out calls flush() first.
    bool close();

    // One comment line "<!-- text -->" at the current indentation.  A start
    // tag still pending or open is closed first, so the comment becomes the
    // element's first content.  writeComment_A takes each byte as the
    // character of that code.
    bool writeComment(const char16_t *text);
    bool writeComment_A(const char *text);

    // Begins an element inside the innermost open one, keeping the name as
    // open() said.  Status 22 for a null or empty name, 12 when the name
    // cannot be kept (its copy or the stack slot).
    bool startElement(const char16_t *name);

    // Adds name="value" to the innermost start tag (null value: empty
    // quotes).  Status 22 for a null or empty name, or once the element has
    // content.
    bool writeAttribute(const char16_t *name, const char16_t *value);
    // The same for a name fixed in the code, already in the bytes of both
    // forms (below).
    struct Name;
    bool writeAttribute(const Name &name, const char16_t *value);

    // Finishes the innermost element.  Status 22 when none is open.
    bool endElement();

    // One attribute of writeEmptyElement; a null value leaves it out.
    struct Attribute {
        const Name &name;
        const char16_t *value;
    };
    // An element known to get no children, in one call: the bytes and
    // statuses of startElement(name), writeAttribute for each attribute
    // with a value, in order, and endElement(), except that the element
    // never takes a place on the stack (nothing to allocate).
    bool writeEmptyElement(const char16_t *name, std::initializer_list<Attribute> attributes);

    // writeAttribute for each attribute with a value, in order: the same
    // bytes and statuses, with a start tag still pending stored whole with
    // them (one room check) where it can be.
    bool writeAttributes(std::initializer_list<Attribute> attributes);

    // One element of writeEmptyElements: its name and the values of the
    // two attributes (null leaves one out).
    struct EmptyElement {
        const char16_t *name;
        const char16_t *first;
        const char16_t *second;
    };
    // count elements known to get no children, each written as by
    // writeEmptyElement(name, {{firstName, first}, {secondName, second}}),
    // in order; the first that fails ends the run.
    bool writeEmptyElements(const Name &firstName, const Name &secondName, const EmptyElement *elements,
                            size_t count);

    int32_t fd = -1;                     // written to; -1 while closed
    bool wide = false;                   // UTF-16 form, else the 8-bit form
    const char16_t **elements = nullptr; // open elements' names, innermost last
    int32_t depth = 0;                   // entries in elements
    int32_t elementCapacity = 0;         // a multiple of 32; 0 without storage
    char16_t *escapeBuffer = nullptr;    // a text too large for output, escaped
    uint64_t escapeCapacity = 0;         // units escapeBuffer has room for
    uint32_t state = Content;
    Names names = CopyNames;             // whose names elements holds
    Commit commit = CommitOnClose;       // whether close() commits

    // Small enough for the stack of a host's thread (saves keep the writer
    // there), large enough that a save needs few writes.
    static constexpr size_t kOutputCapacity = 16 * 1024;
    // A growing writer's block.  The usual file goes out in one write;
    // each write and each start of a commit costs the system more than its
    // bytes, so a large file starts its commit once every few blocks.
    static constexpr size_t kLargeCapacity = 1024 * 1024;
    static constexpr uint32_t kBlocksPerCommitStart = 4;
    uint32_t blocksUncommitted = 0;        // large blocks written since the last commit start
    size_t outputUsed = 0;                 // bytes gathered
    unsigned char *gathered = output;      // output, or a growing writer's block
    size_t capacity = kOutputCapacity;     // bytes at gathered
    Buffer growth = SmallBuffer;
    unsigned char output[kOutputCapacity]; // not yet handed to the descriptor

private:
    template <bool Wide>
    bool storeTagLine(const zrXmlPiece<8> &start, const char16_t *name,
                      std::initializer_list<Attribute> attributes, const zrXmlPiece<8> *tail, int extra);
    template <bool Wide>
    bool storeEmptyLine(const char16_t *name, std::initializer_list<Attribute> attributes);
    bool writeEmptyLine(const char16_t *name, std::initializer_list<Attribute> attributes);
    template <bool Wide>
    bool storeEmptyLines(const Name &firstName, const Name &secondName, const EmptyElement *elements,
                         size_t count);
    template <size_t CopyBytes>
    bool storeRun(const unsigned char *bytes, size_t size);
    template <size_t CopyBytes>
    bool writePiece(const zrXmlPiece<CopyBytes> &piece);
    unsigned char *reserve(size_t size);
    unsigned char *reserveAfterMakingRoom(size_t size);
    bool makeRoom();
    bool writeBytes(const void *data, size_t size);
    bool writeIndent(int extra);
    bool writeLongIndent(uint64_t units);
    bool writeText(const char16_t *text);
    bool writeText_A(const char *text);
    bool writeName(const char16_t *name);
    bool writeElementName(const char16_t *name);
    bool writeNameWithOddStart(const char16_t *name);
    template <bool Wide, bool Name, typename Unit>
    bool writeEscaped(const Unit *text);
    template <bool Wide, bool Name, typename Unit>
    bool writeEscapedRest(const Unit *text, size_t plain);
    template <bool Wide, bool Name, typename Unit>
    bool writeLargePiece(const Unit *text, size_t size);
    bool openTagForAttribute();
    bool writeAttributeHead(const Name &name);
    bool writeAttributeValue(const char16_t *value);
    bool writePendingTag();
    bool closeStartTag();
    bool finishStartTag();
    bool pushElement(const char16_t *name);
    const char16_t *popElement();
    void releaseName(const char16_t *name);
    bool beginComment();
};

// An attribute name fixed in the code: 1 to 16 ASCII characters that
// stand for themselves in the file (a name that needs an escape does not
// compile), kept as the piece ` name="` that begins the attribute.
struct zrXmlWriter::Name : zrXmlPiece<64> {
    template <size_t N>
    consteval Name(const char16_t (&text)[N]) : nameUnits(N - 1) {
        if (N < 2 || N - 1 + 3 > kMostUnits)
            pieceOfWrongLength();
        for (size_t i = 0; i < N - 1; ++i) {
            if (!standsForItself(text[i]))
                nameNeedsEscapes();
        }
        append(u" ", 1);
        append(text, N - 1);
        append(u"=\"", 2);
    }
    static constexpr bool standsForItself(char16_t unit) {
        return unit >= 0x20 && unit <= 0x7F && unit != '<' && unit != '>' && unit != '&' &&
               unit != '"' && unit != '\'' && !zrXmlEndsWord(unit);
    }
    static void nameNeedsEscapes(); // never defined, as above

    static constexpr size_t kMostUnits = 1 + 16 + 2; // the longest piece
    size_t nameUnits; // characters of the name itself
};

#endif
