// treeview.h - zrprop's text views of a property tree: the indented tree
// and the flat path=value records.
#ifndef ZRPROP_TREEVIEW_H
#define ZRPROP_TREEVIEW_H

#include <string>
#include <vector>

#include "zrpropfile.hpp"

namespace zrprop {

// The items of a walk as lines: the name indented by its depth (the first
// item's whole path when the walk starts below the root), then
// ` = "value"` with " (inherited)" or " (default)" when the value is not
// the item's own, then ` -> "link"` for a parent link; an item that no path
// reaches is marked "(not addressable)".
std::vector<std::u16string> treeLines(const std::vector<zr::Item16> &items, bool fromRoot);

// Each addressable item as "path=value", or "path" alone when it yields no
// value.  Unless `raw`, a backslash, line feed and carriage return in a
// value are written as \\, \n and \r, so that each record is one line.
std::vector<std::u16string> dumpRecords(const std::vector<zr::Item16> &items, bool raw);

} // namespace zrprop

#endif
