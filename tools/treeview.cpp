// treeview.cpp - the text views over a walk of the tree.
#include "treeview.h"

#include <cstdio>
#include <string_view>

namespace zrprop {

namespace {

constexpr std::u16string_view kIndent = u"  ";

// How a value is marked, by where it comes from; null: not shown.
constexpr const char16_t *kValueMarks[] = {
    nullptr,          // None
    nullptr,          // Empty
    u"",              // Own
    u" (inherited)",  // Inherited
    u" (default)",    // Default
};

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

// The record form of a value: only what would break the line is escaped.
std::u16string recordValue(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\\': out += u"\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::vector<std::u16string> treeLines(const std::vector<zr::Item16> &items, bool fromRoot) {
    std::vector<std::u16string> lines;
    for (const zr::Item16 &item : items) {
        std::u16string line;
        for (size_t i = 0; i < item.depth; ++i)
            line += kIndent;
        bool whole = !fromRoot && item.depth == 0;
        line += escaped(whole ? item.path : item.name);
        if (item.origin == zr::Found::None) {
            line += u"  (not addressable)";
        } else {
            const char16_t *mark = kValueMarks[static_cast<size_t>(item.origin)];
            if (mark && item.value)
                line += u" = " + quoted(*item.value) + mark;
            if (item.link)
                line += u" -> " + quoted(*item.link);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::u16string> dumpRecords(const std::vector<zr::Item16> &items, bool raw) {
    std::vector<std::u16string> records;
    for (const zr::Item16 &item : items) {
        if (item.origin == zr::Found::None)
            continue;
        std::u16string record = item.path;
        if (item.value)
            record += u'=' + (raw ? *item.value : recordValue(*item.value));
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace zrprop
