// treeview.h - zrprop's indented view of a property tree.
#ifndef ZRPROP_TREEVIEW_H
#define ZRPROP_TREEVIEW_H

#include <string>

#include "zrpropfile.hpp"

namespace zrprop {

using LineSink = void (*)(const std::u16string &line);

// Emits one line per item below `path` (and for the item itself unless it
// is the root): the name indented by its depth, then ` = "value"` with
// " (inherited)" or " (default)" when the value is not the item's own,
// then ` -> "link"` for a parent link.  Own children only, in stored order.
// False, with file.error() set, when the path cannot be listed.
bool printTree(zr::PropFile &file, const std::u16string &path, LineSink emit);

} // namespace zrprop

#endif
