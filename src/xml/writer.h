// writer.h - zrXmlWriter: turns element, attribute and comment calls into
// the bytes of a property file on an open descriptor.
//
// The writer holds back each start tag until it knows whether the element
// gets children (a childless element becomes one empty-element tag) and
// keeps its own copies of the open elements' names, so endElement needs no
// name.  Names, values and comments are escaped in two passes into one
// reused buffer, in the 8-bit form (Latin-1 bytes, references from U+0100
// up) or the UTF-16 little-endian form.
//
// Nothing is buffered: each piece (an indentation unit, a bracket, a quote,
// an escaped text, a line end) goes to the descriptor with its own write as
// soon as it is formed, so after a failed write the file holds exactly the
// pieces before it.  close() commits the descriptor.
//
// Every operation returns true on success; on failure it leaves the status
// (22 misuse, 12 out of memory, or what the failed write left) and false.
// A writer belongs to one document and one thread.
#ifndef ZR_XML_WRITER_H
#define ZR_XML_WRITER_H

#include <cstddef>
#include <cstdint>

#include "base/mem.h"

class zrXmlWriter {
public:
    ZR_HEAP_OBJECT

    enum State : uint32_t {
        TagPending = 0, // innermost start tag not written yet
        TagOpen = 1,    // "<name" and attributes written, tag not closed
        Content = 2,    // no start tag open; the next output starts a line
    };

    zrXmlWriter() = default;
    // Runs close(): commits the descriptor and releases everything.
    ~zrXmlWriter();
    zrXmlWriter(const zrXmlWriter &) = delete;
    zrXmlWriter &operator=(const zrXmlWriter &) = delete;

    // Closes any previous document, then starts one on fd and writes the
    // declaration line (after a byte-order mark in the UTF-16 form).
    // Status 22 for fd -1, which leaves the writer untouched.
    bool open(int fd, bool wide);

    // Commits the descriptor (the commit's outcome is ignored and leaves the
    // status alone), lets go of it without closing it and drops all state.
    // Always true.
    bool close();

    // One comment line "<!-- text -->" at the current indentation.  A start
    // tag still pending or open is closed first, so the comment becomes the
    // element's first content.  writeComment_A takes each byte as the
    // character of that code.
    bool writeComment(const char16_t *text);
    bool writeComment_A(const char *text);

    // Begins an element inside the innermost open one.  Status 22 for a
    // null or empty name, 12 when the name cannot be kept.
    bool startElement(const char16_t *name);

    // Adds name="value" to the innermost start tag (null value: empty
    // quotes).  Status 22 for a null or empty name, or once the element has
    // content.
    bool writeAttribute(const char16_t *name, const char16_t *value);

    // Finishes the innermost element.  Status 22 when none is open.
    bool endElement();

    int32_t fd = -1;                  // written to; -1 while closed
    bool wide = false;                // UTF-16 form, else the 8-bit form
    char16_t **elements = nullptr;    // open elements' names, innermost last
    int32_t depth = 0;                // entries in elements
    int32_t elementCapacity = 0;      // a multiple of 32; 0 without storage
    char16_t *escapeBuffer = nullptr; // scratch for escaped text
    uint64_t escapeCapacity = 0;      // units escapeBuffer has room for
    uint32_t state = Content;

    static constexpr size_t kLongestLiteral = 32; // units of a fixed piece

private:
    bool writeBytes(const void *data, size_t size);
    bool writeIndent(int extra);
    bool writeText(const char16_t *text);
    bool writeText_A(const char *text);
    template <typename Unit>
    bool writeEscaped(const Unit *text, size_t units);
    bool writeUnits(const char16_t *text, size_t count);
    template <size_t N>
    bool writeLiteral(const char16_t (&text)[N]) {
        static_assert(N - 1 <= kLongestLiteral);
        return writeUnits(text, N - 1);
    }
    bool writePendingTag();
    bool closeStartTag();
    bool pushElement(char16_t *name);
    char16_t *popElement();
    bool beginComment();
};

#endif
