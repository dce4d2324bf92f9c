// documents.cpp - JSON through nlohmann-json; the XML export.
#include "documents.h"

#include <algorithm>
#include <cstdio>

namespace zrprop {

namespace {

// Turns the property tree into JSON and XML and applies an exported JSON document to it again. The
// writers take a pre-order item list, as walkTree returns it, and rebuild the nesting from each
// item's depth: Nesting does so for JSON, a stack of open element names for XML. Import goes the
// other way in two passes: Importer checks the shape of the whole document, then changes the file
// item by item, parents before children. Text is UTF-16 on the property side and UTF-8 in the
// documents, so names and values are converted at that border.
bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// A path's components as the module splits them (runs of separators
// count as one).
std::vector<std::u16string> components(std::u16string_view path) {
    // Leading and trailing separators yield no empty part: "/a//b\" gives "a" and "b", and a path
    // of separators alone gives an empty list.
    std::vector<std::u16string> parts;
    for (size_t at = 0; at < path.size();) {
        if (isSeparator(path[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        parts.emplace_back(path.substr(at, end - at));
        at = end;
    }
    return parts;
}

std::string text8(const std::u16string &text) { return zr::utf8(text); }

// Where each depth's next item goes while a pre-order walk is rebuilt as
// nested nodes; `stack[d]` is the node that receives depth-d items.
class Nesting {
public:
    // The caller's top node receives depth-0 items; it must outlive this object and stay where it
    // is, since the stack holds plain pointers.
    explicit Nesting(Json &top) : stack_{&top} {}
    Json &add(size_t depth, Json node) {
        // Dropping the deeper entries first matters: the push_back below may move earlier siblings
        // in memory, and the pointer to the last one, at depth + 1, is gone by then. An item may
        // be at most one level deeper than the one before it, otherwise the resize would fill the
        // gap with null pointers.
        stack_.resize(depth + 1);
        // operator[] creates the key on first use, so a node gets "children" when its first child
        // arrives, unless the caller has put it there before.
        Json &children = (*stack_[depth])["children"];
        children.push_back(std::move(node));
        stack_.push_back(&children.back());
        return children.back();
    }

private:
    std::vector<Json *> stack_;
};

// ---- Import ----------------------------------------------------------------

struct Importer {
    zr::PropFile &file;
    // True when the old tree has been removed first; it decides in apply() what an item without
    // "value" means.
    bool replace;
    std::string &why;

    // Returns false so that callers can set the reason and leave in one statement.
    bool fail(const std::string &where, const std::string &what) {
        why = where + ": " + what;
        return false;
    }

    // Checks one node's shape before anything is changed.
    bool check(const Json &node, const std::string &where) {
        if (!node.is_object())
            return fail(where, "an item must be an object");
        // Unknown keys are refused rather than ignored, so output of treeDocument, which carries
        // "path" and "origin", does not pass as an import.
        for (const auto &[key, value] : node.items()) {
            bool text = key == "name" || key == "value" || key == "link";
            if (!text && key != "children")
                return fail(where, "unknown key '" + key + "' (import reads what export --json writes)");
            if (text && !value.is_string())
                return fail(where, "'" + key + "' must be a string");
        }
        if (!node.contains("name"))
            return fail(where, "an item needs a \"name\"");
        // A separator inside a name would make apply() build a path with one component too many:
        // "a/b" under "c" would address "b" in "c/a".
        std::u16string name = zr::utf16(node["name"].get<std::string>());
        if (name.empty() || name.find_first_of(u"/\\") != std::u16string::npos)
            return fail(where, "the name '" + node["name"].get<std::string>() +
                                   "' is empty or holds a separator");
        return checkChildren(node, where + "/" + node["name"].get<std::string>());
    }

    bool checkChildren(const Json &node, const std::string &where) {
        // A leaf may leave the key out, as exportDocument does.
        if (!node.contains("children"))
            return true;
        const Json &children = node["children"];
        if (!children.is_array())
            return fail(where, "\"children\" must be an array");
        for (const Json &child : children)
            if (!check(child, where))
                return false;
        return true;
    }

    // Call it directly after the refused operation, because it reads the file's current error.
    bool refused(const std::u16string &path) {
        return fail(text8(path), file.error().text);
    }

    // Applies the item itself, then its children, so that a parent is in place before anything
    // below it. The first refusal ends the recursion, and changes made up to then remain.
    bool apply(const Json &node, const std::u16string &parent) {
        std::u16string name = zr::utf16(node["name"].get<std::string>());
        std::u16string path = parent.empty() ? name : parent + u'/' + name;
        // Without "value" there are two cases. When replacing, or when the item is not stored yet,
        // unset() is called for the path. When merging into a stored item nothing is called, so
        // {"name": "a"} leaves the present value of "a" alone.
        if (node.contains("value")) {
            if (!file.set(path, zr::utf16(node["value"].get<std::string>())))
                return refused(path);
        } else if ((replace || !isStored(file, path)) && !file.unset(path)) {
            return refused(path); // made without a value
        }
        // A missing "link" changes nothing, so a merge keeps the link an item already has.
        if (node.contains("link") && !file.link(path, zr::utf16(node["link"].get<std::string>())))
            return refused(path);
        if (node.contains("children"))
            for (const Json &child : node["children"])
                if (!apply(child, path))
                    return false;
        return true;
    }
};

// ---- XML -------------------------------------------------------------------

struct Range {
    // Both ends belong to the range.
    char32_t first, last;
};

// XML 1.0 (fifth edition) NameStartChar, without ':' (namespaces).
constexpr Range kNameStart[] = {
    {'A', 'Z'},       {'_', '_'},       {'a', 'z'},       {0xC0, 0xD6},     {0xD8, 0xF6},
    {0xF8, 0x2FF},    {0x370, 0x37D},   {0x37F, 0x1FFF},  {0x200C, 0x200D}, {0x2070, 0x218F},
    {0x2C00, 0x2FEF}, {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF},
};
// What NameChar adds.
constexpr Range kNameMore[] = {
    {'-', '-'}, {'.', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040},
};
// Characters an XML 1.0 document can hold at all.
constexpr Range kXmlChars[] = {
    {0x9, 0xA}, {0xD, 0xD}, {0x20, 0xD7FF}, {0xE000, 0xFFFD}, {0x10000, 0x10FFFF},
};

template <size_t N> bool inRanges(const Range (&ranges)[N], char32_t c) {
    for (const Range &range : ranges)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

// The code points of a UTF-16 text; a lone surrogate stays as it is.
std::u32string codePoints(std::u16string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a surrogate pair and steps over its second unit. For D83D DE00: 0x3D << 10 is
        // 0xF400, the low half adds 0x200, and with 0x10000 that makes U+1F600. A lone surrogate
        // falls into the gap between D7FF and E000 in kXmlChars, so xmlCarries refuses it.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        out += c;
    }
    return out;
}

bool isXmlName(std::u16string_view name) {
    std::u32string points = codePoints(name);
    if (points.empty() || !inRanges(kNameStart, points[0]))
        return false;
    for (char32_t c : points)
        if (!inRanges(kNameStart, c) && !inRanges(kNameMore, c))
            return false;
    // Names that begin with "xml" in any case are reserved.
    auto lower = [&](size_t i) { return points.size() > i ? (points[i] | 0x20) : 0; };
    return !(lower(0) == 'x' && lower(1) == 'm' && lower(2) == 'l');
}

bool xmlCarries(std::u16string_view text) {
    for (char32_t c : codePoints(text))
        if (!inRanges(kXmlChars, c))
            return false;
    return true;
}

// An attribute value: markup characters as entities, and the white space
// that attribute normalisation would turn into spaces as references.
std::string attribute(const char *name, std::u16string_view text) {
    std::u16string out;
    // Going by UTF-16 units is enough here, since the escaped characters are ASCII and no half of
    // a surrogate pair can equal one. The attribute's own name is written unescaped and must be a
    // valid XML name.
    for (char16_t c : text) {
        switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\t': out += u"&#x9;"; break;
        case u'\n': out += u"&#xA;"; break;
        case u'\r': out += u"&#xD;"; break;
        default: out += c;
        }
    }
    return std::string(" ") + name + "=\"" + zr::utf8(out) + '"';
}

// Ends the innermost open element, indented as its start tag.
void closeLast(std::vector<std::string> &open, std::string &xml) {
    // Popping before indenting makes open.size() the same as when the start tag was written; the
    // stack must not be empty.
    std::string element = std::move(open.back());
    open.pop_back();
    xml += std::string(2 * open.size(), ' ') + "</" + element + ">\n";
}

} // namespace

bool namesRoot(std::u16string_view path) {
    for (char16_t c : path)
        if (!isSeparator(c))
            return false;
    return true;
}

bool isStored(zr::PropFile &file, const std::u16string &path) {
    // Walks down from the root, looking up each component among the children of the prefix so far:
    // for "a/b", "a" in the root and then "b" in "a". A root path has no components and counts as
    // stored.
    std::u16string prefix;
    for (const std::u16string &part : components(path)) {
        std::optional<std::vector<std::u16string>> names = file.children(prefix);
        if (!names || std::find(names->begin(), names->end(), part) == names->end())
            return false;
        prefix += (prefix.empty() ? u"" : u"/") + part;
    }
    return true;
}

std::optional<std::vector<zr::Item16>> walkTree(zr::PropFile &file, const std::u16string &path) {
    std::vector<zr::Item16> items = file.walk(path);
    // An empty walk has two meanings, and the error code tells them apart: nonzero is a failure,
    // zero is a tree without items.
    if (items.empty() && file.error().code != 0)
        return std::nullopt;
    return items;
}

const char *originName(zr::Found origin) {
    // Indexed by the enumerator's value, so the order must follow zr::Found; a new enumerator
    // needs an entry here.
    static constexpr const char *kNames[] = {"none", "empty", "own", "inherited", "default"};
    return kNames[static_cast<size_t>(origin)];
}

Json changeDocument(const zr::Change &change) {
    // The order must follow the enumerators of the change's kind, which index this table.
    static constexpr const char *kKinds[] = {"added", "removed", "changed"};
    Json document = {{"kind", kKinds[static_cast<size_t>(change.kind)]}, {"path", change.path}};
    // "value" and "link" carry the new state. Pointers to the optionals avoid copying the texts,
    // and a field that is not set leaves its key out.
    const std::pair<const char *, const std::optional<std::string> *> fields[] = {
        {"oldValue", &change.oldValue}, {"value", &change.newValue},
        {"oldLink", &change.oldLink},   {"link", &change.newLink},
    };
    for (const auto &[name, field] : fields)
        if (*field)
            document[name] = **field;
    return document;
}

Json treeDocument(const std::vector<zr::Item16> &items, bool fromRoot) {
    Json top = {{"path", ""}, {"children", Json::array()}};
    Nesting nesting(top);
    for (const zr::Item16 &item : items) {
        Json node = {{"name", text8(item.name)},
                     {"path", text8(item.path)},
                     {"origin", originName(item.origin)}};
        if (item.value)
            node["value"] = text8(*item.value);
        if (item.link)
            node["link"] = text8(*item.link);
        // Set on leaves too, so readers find the key on each node; exportDocument leaves it out
        // there.
        node["children"] = Json::array();
        nesting.add(item.depth, std::move(node));
    }
    // For a path below the root, the first depth-0 node is the start item itself. With no items,
    // the empty top object is returned rather than indexing an empty array.
    if (fromRoot || top["children"].empty())
        return top;
    return top["children"][0];
}

Json exportDocument(const std::vector<zr::Item16> &items, std::vector<std::u16string> &skipped) {
    // The empty array is set up front so that an empty tree still exports a document that
    // importDocument accepts.
    Json top = {{"children", Json::array()}};
    Nesting nesting(top);
    for (const zr::Item16 &item : items) {
        Json node = {{"name", text8(item.name)}};
        // The item is still added below, because its descendants need a node to nest under.
        if (item.origin == zr::Found::None)
            skipped.push_back(item.path);
        // Inherited and default values are left out, as importing them would turn them into the
        // item's own. This relies on an Own item carrying a value.
        if (item.origin == zr::Found::Own)
            node["value"] = text8(*item.value);
        if (item.link)
            node["link"] = text8(*item.link);
        nesting.add(item.depth, std::move(node));
    }
    return top;
}

bool importDocument(zr::PropFile &file, const Json &document, bool replace, std::string &why) {
    Importer importer{file, replace, why};
    if (!document.is_object() || document.size() != 1 || !document.contains("children"))
        return importer.fail("the document", "must be an object with \"children\" alone");
    // The whole document is checked before remove() clears the tree, so a malformed one leaves the
    // file's items untouched.
    if (!importer.checkChildren(document, "the document"))
        return false;
    if (replace && !file.remove(u""))
        return importer.refused(u"");
    for (const Json &node : document["children"])
        if (!importer.apply(node, u""))
            return false;
    return true;
}

bool exportXml(const std::vector<zr::Item16> &items, std::string &xml, std::string &why,
               std::vector<std::u16string> &skipped) {
    xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (items.empty()) {
        xml += "<zrproperty/>\n";
        return true;
    }
    xml += "<zrproperty>\n";
    // Holds the root and the ancestors of the current position, so an item of depth d is written
    // when open.size() is d + 1.
    std::vector<std::string> open{"zrproperty"}; // elements not yet closed
    for (size_t i = 0; i < items.size(); ++i) {
        const zr::Item16 &item = items[i];
        std::optional<std::u16string> value;
        if (item.origin == zr::Found::Own)
            value = item.value;
        if (item.origin == zr::Found::None)
            skipped.push_back(item.path);
        const std::u16string *texts[] = {&item.name, value ? &*value : nullptr,
                                         item.link ? &*item.link : nullptr};
        // Name, value and link are tested before any part of this element is written; on failure,
        // xml still holds the elements before it.
        for (const std::u16string *text : texts)
            if (text && !xmlCarries(*text)) {
                why = "'" + text8(item.path) +
                      "' holds a character that XML cannot carry; export --json keeps it";
                return false;
            }
        // Closes what the walk has left. With the root, "a" and "b" open, an item of depth 0
        // closes "b" and then "a" and stops at size 1.
        while (open.size() > item.depth + 1)
            closeLast(open, xml);
        bool plain = isXmlName(item.name);
        // "my key" becomes <item name="my key"/>. An item really named "item" has no "name"
        // attribute, which keeps the two apart.
        std::string element = plain ? text8(item.name) : "item";
        xml += std::string(2 * open.size(), ' ') + '<' + element;
        if (!plain)
            xml += attribute("name", item.name);
        if (value)
            xml += attribute("value", *value);
        if (item.link)
            xml += attribute("parent", *item.link);
        // In pre-order a child directly follows its parent, so one look ahead decides between a
        // start tag and a self-closed element. Leaves are not pushed on the stack.
        bool parent = i + 1 < items.size() && items[i + 1].depth > item.depth;
        xml += parent ? ">\n" : "/>\n";
        if (parent)
            open.push_back(element);
    }
    while (!open.empty())
        closeLast(open, xml);
    return true;
}

} // namespace zrprop
