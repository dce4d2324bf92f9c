// xml_fixture.h - helpers shared by the XML suites: a temporary file to
// save into or load from, the bytes of both file forms, and a way to build
// trees item by item (names and values the property operations refuse).
#ifndef ZR_TESTS_XML_FIXTURE_H
#define ZR_TESTS_XML_FIXTURE_H

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/mem.h"
#include "tree/tree.h"

// A fresh empty file below the system's temporary folder, removed at the
// end.  At most one descriptor on it is open at a time (openWrite /
// openRead close the previous one; so does the destructor).
class XmlTempFile {
public:
    XmlTempFile() {
        char pattern[] = "/tmp/zrxml-XXXXXX";
        int made = mkstemp(pattern);
        if (made >= 0)
            ::close(made);
        path_ = pattern;
    }
    ~XmlTempFile() {
        close();
        unlink(path_.c_str());
    }
    XmlTempFile(const XmlTempFile &) = delete;
    XmlTempFile &operator=(const XmlTempFile &) = delete;

    const std::string &path() const { return path_; }
    int fd() const { return fd_; }

    // Empties the file and opens it for writing, as a save's "wb" does.
    int openWrite() { return reopen(O_WRONLY | O_TRUNC); }
    int openRead() { return reopen(O_RDONLY); }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // The whole content, read by path (independent of the descriptor).
    std::string read() const {
        std::string bytes;
        int in = ::open(path_.c_str(), O_RDONLY);
        char chunk[65536];
        for (ssize_t got; in >= 0 && (got = ::read(in, chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, static_cast<size_t>(got));
        if (in >= 0)
            ::close(in);
        return bytes;
    }
    // Replaces the content.
    void write(std::string_view bytes) const {
        int out = ::open(path_.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(out, 0);
        ASSERT_EQ(::write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(out);
    }

private:
    int reopen(int flags) {
        close();
        fd_ = ::open(path_.c_str(), flags);
        return fd_;
    }

    std::string path_;
    int fd_ = -1;
};

// ---- File bytes -------------------------------------------------------------

// The lines joined, each ending with CR LF.
inline std::string crlfLines(std::initializer_list<std::string_view> lines) {
    std::string joined;
    for (std::string_view line : lines)
        joined.append(line).append("\r\n");
    return joined;
}

// Each unit of text as two little-endian bytes, nothing before them.
inline std::string utf16le(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The UTF-16 form of a file whose 8-bit form is latin1 (every byte the
// code point of the same value): FF FE, then one unit per byte.
inline std::string utf16File(std::string_view latin1) {
    std::u16string units;
    for (char byte : latin1)
        units += static_cast<char16_t>(static_cast<unsigned char>(byte));
    return "\xFF\xFE" + utf16le(units);
}

// The head both forms share, before the root element.
inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" ?>";
inline constexpr std::string_view kXmlComment = "<!-- ZR PROPERTY FILE -->";

// ---- Saving and loading through a temporary file --------------------------

struct XmlOutcome {
    bool ok;            // what save / load returned
    int status;         // errno right after the call (meaningful on failure)
    std::string bytes;  // the file afterwards
};

// Saves tree into a fresh temporary file in the given form.
inline XmlOutcome saveToBytes(zrPropertyTree &tree, bool wide) {
    XmlTempFile file;
    int fd = file.openWrite();
    errno = 0;
    bool ok = tree.save(fd, wide);
    int status = errno;
    file.close();
    return {ok, status, file.read()};
}

// Loads bytes into tree through a temporary file.
inline XmlOutcome loadFromBytes(zrPropertyTree &tree, std::string_view bytes) {
    XmlTempFile file;
    file.write(bytes);
    int fd = file.openRead();
    errno = 0;
    bool ok = tree.load(fd);
    int status = errno;
    return {ok, status, std::string(bytes)};
}

// ---- Building trees ---------------------------------------------------------

// Appends a new item to parent with the given fields (null leaves a field
// unset; empty texts are stored as empty) and returns it.
inline zrPropTreeItem *addItem(zrPropTreeItem *parent, const char16_t *name,
                               const char16_t *value = nullptr,
                               const char16_t *link = nullptr) {
    zrPropTreeItem *item = new (std::nothrow) zrPropTreeItem;
    EXPECT_TRUE(item && item->storeName(name) && item->storeValue(value) &&
                item->storeParent(link) && parent->appendChild(item));
    return item;
}

// Fault injection is off again after every test.
class XmlFixture : public ::testing::Test {
protected:
    void TearDown() override { zrMemFaultConfig(0, 0); }
};

#endif
