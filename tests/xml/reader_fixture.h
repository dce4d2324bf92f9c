// reader_fixture.h - a zrXmlReader bound to given bytes, and the tokens and
// parse results it yields, for the token reader and tag parsing suites.
#ifndef ZR_TESTS_XML_READER_FIXTURE_H
#define ZR_TESTS_XML_READER_FIXTURE_H

#include <string>
#include <utility>
#include <vector>

#include "xml/reader.h"
#include "xml/xml_fixture.h"

// One token: its type and its text (the NUL behind it not included).
using Token = std::pair<int32_t, std::string>;

// A reader on a temporary file holding bytes, bound as the loader binds it
// (the descriptor not owned, a fresh read buffer), in the given mode.  The
// bytes carry no byte-order mark: the mode is set directly.
class BoundReader {
public:
    BoundReader(const std::string &bytes, bool wide) {
        file_.write(bytes);
        bind(file_.openRead(), wide);
    }
    // A reader on a descriptor the caller keeps open.
    BoundReader(int fd, bool wide) { bind(fd, wide); }

    zrXmlReader reader;

    // Every token up to TokenEnd, which is not listed.
    std::vector<Token> tokens() {
        std::vector<Token> all;
        for (int32_t t = reader.nextToken(); t != TokenEnd; t = reader.nextToken())
            all.push_back(current(t));
        return all;
    }
    // The result t of nextToken with the token text.
    Token current(int32_t t) const {
        if (t < 0)
            return {t, ""};
        return {t, std::string(reader.token, reader.tokenLength)};
    }

private:
    void bind(int fd, bool wide) {
        reader.close();
        reader.ownsFd = false;
        reader.fd = fd;
        reader.wide = wide;
        reader.bufferSize = zrXmlReader::kReadChunk;
        reader.allocateBuffer();
    }

    XmlTempFile file_;
};

#endif
