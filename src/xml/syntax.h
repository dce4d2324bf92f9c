// syntax.h - the characters that shape a tag of a property file: the reader
// splits tags by them, and the writer writes a name's unit as a character
// reference wherever the reader would take the unit as syntax instead of
// as part of the name.
#ifndef ZR_XML_SYNTAX_H
#define ZR_XML_SYNTAX_H

#include <cstdint>

// White space between and inside tags.
constexpr bool zrXmlIsSpace(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Ends an unquoted word of a tag: an element name, an attribute name or
// value (">" also ends the tag, "=" and "/" stand as words of their own).
constexpr bool zrXmlEndsWord(uint32_t c) { return zrXmlIsSpace(c) || c == '>' || c == '=' || c == '/'; }

// Passed over between the "<" of a tag and its name; right after the "<",
// "?", "!" and "/" also open an instruction, a "<!" construct or an end tag.
constexpr bool zrXmlOpensTag(uint32_t c) {
    return c == '<' || c == '?' || c == '!' || c == '/' || zrXmlIsSpace(c);
}

// The root element's name, and the attributes an item takes from its tag.
constexpr char kZrXmlRootName[] = "zrproperty";
constexpr char kZrXmlValueName[] = "value";
constexpr char kZrXmlParentName[] = "parent";

#endif
