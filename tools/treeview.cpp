// treeview.cpp - the tree view: a walk over own children with an explicit
// stack (a file's nesting may be deep), one query of the source, value and
// link per item.
#include "treeview.h"

#include <cstdio>
#include <iterator>
#include <string_view>
#include <vector>

namespace zrprop {

namespace {

constexpr std::u16string_view kIndent = u"  ";

// How a value is marked, by the result of ZRPF_TEST; null: not shown.
constexpr const char16_t *kValueMarks[] = {
    nullptr,          // ZRPF_FOUND_NONE
    nullptr,          // ZRPF_FOUND_EMPTY
    u"",              // ZRPF_FOUND_OWN
    u" (inherited)",  // ZRPF_FOUND_INHERITED
    u" (default)",    // ZRPF_FOUND_DEFAULT
};

struct Pending {
    std::u16string path;
    std::u16string name;
    size_t depth;
};

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool namesRoot(std::u16string_view path) {
    for (char16_t c : path)
        if (!isSeparator(c))
            return false;
    return true;
}

// An item name that a path cannot reach on its own (empty, or holding a
// separator, as a hand-written file may have it) must not be followed:
// its path would name another item, possibly an ancestor.
bool addressable(std::u16string_view name) {
    if (name.empty())
        return false;
    for (char16_t c : name)
        if (isSeparator(c))
            return false;
    return true;
}

// Control characters, quotes and backslashes in C-style escapes, so that
// each item stays on one line and empty texts show as "".
std::u16string escaped(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\t': out += u"\\t"; break;
        case u'"': out += u"\\\""; break;
        case u'\\': out += u"\\\\"; break;
        default:
            if (c < 0x20) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
                out.append(hex, hex + 4);
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::u16string quoted(std::u16string_view text) { return u'"' + escaped(text) + u'"'; }

// Appends the details after an item's name.  False when the path does not
// reach the item: the module refuses it (a name outside the name rule, as a
// hand-written file may hold) or cannot resolve it (more components than
// the module follows); an item listed as a child exists, so "none" means so.
bool describe(zr::PropFile &file, const std::u16string &path, std::u16string &line) {
    std::optional<zr::Found> source = file.test(path);
    if (!source || *source == zr::Found::None)
        return false;
    const char16_t *mark = kValueMarks[static_cast<size_t>(*source)];
    if (mark)
        if (std::optional<std::u16string> value = file.get(path))
            line += u" = " + quoted(*value) + mark;
    if (std::optional<std::u16string> link = file.link(path))
        line += u" -> " + quoted(*link);
    return true;
}

std::u16string childPath(const std::u16string &path, const std::u16string &name) {
    return namesRoot(path) ? name : path + u'/' + name;
}

// Queues the children so that the first of them comes off the stack first.
void queueChildren(std::vector<Pending> &stack, const std::u16string &path,
                   const std::vector<std::u16string> &names, size_t depth) {
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        stack.push_back({childPath(path, *name), *name, depth});
}

} // namespace

bool printTree(zr::PropFile &file, const std::u16string &path, LineSink emit) {
    std::optional<std::vector<std::u16string>> top = file.children(path);
    if (!top)
        return false;
    std::vector<Pending> stack;
    size_t depth = 0;
    if (!namesRoot(path)) {
        std::u16string line = escaped(path);
        describe(file, path, line);
        emit(line);
        depth = 1;
    }
    queueChildren(stack, path, *top, depth);
    while (!stack.empty()) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        std::u16string line;
        for (size_t i = 0; i < item.depth; ++i)
            line += kIndent;
        line += escaped(item.name);
        bool open = addressable(item.name) && describe(file, item.path, line);
        if (!open)
            line += u"  (not addressable)";
        emit(line);
        if (!open)
            continue;
        if (std::optional<std::vector<std::u16string>> children = file.children(item.path))
            queueChildren(stack, item.path, *children, item.depth + 1);
    }
    return true;
}

} // namespace zrprop
