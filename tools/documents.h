// documents.h - the property tree in standard formats: JSON views and the
// JSON export and import, the XML export; and the paths they walk.
#ifndef ZRPROP_DOCUMENTS_H
#define ZRPROP_DOCUMENTS_H

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zrpropfile.hpp"
#include "zrpropfile_watch.hpp"

namespace zrprop {

using Json = nlohmann::ordered_json;

// ---- Paths -----------------------------------------------------------------

// Whether the path names the root: empty, or separators only.
bool namesRoot(std::u16string_view path);
// Whether the path names an item stored on it, each component an own child
// of the one before (not one reached through a parent link or "default").
bool isStored(zr::PropFile &file, const std::u16string &path);

// The items of the subtree at `path` as PropFile::walk gives them; none
// when the path names no item.
std::optional<std::vector<zr::Item16>> walkTree(zr::PropFile &file, const std::u16string &path);

// ---- JSON ------------------------------------------------------------------

// The name of a test() result: none, empty, own, inherited, default.
const char *originName(zr::Found origin);

// A walk as one document: each item {"name", "path", "origin", "value"
// (what get gives), "link", "children"}; the start item, or {"path": "",
// "children"} for the root.
// One change as a JSON object: its kind ("added", "removed", "changed"),
// its path, and the old and new value and link where there is one.
Json changeDocument(const zr::Change &change);

Json treeDocument(const std::vector<zr::Item16> &items, bool fromRoot);

// The whole tree's own content: {"children": [{"name", "value", "link",
// "children"}]}, keys present only when the item has them.  Each item that
// no path reaches is written by name alone and named in `skipped`.
Json exportDocument(const std::vector<zr::Item16> &items, std::vector<std::u16string> &skipped);

// Applies an exported document to the tree: replacing every item, or
// merging (items present are updated, new ones appended).  False with
// `why` for a document of another shape or a change the module refuses;
// the tree is then in between, and must not be saved.
bool importDocument(zr::PropFile &file, const Json &document, bool replace, std::string &why);

// ---- XML -------------------------------------------------------------------

// The whole tree as standard XML (UTF-8, declared): the root "zrproperty",
// one element per item with the attributes "value" and "parent"; an item
// whose name is no XML name is an element "item" with the name in the
// attribute "name".  False with `why` when a name or value holds a
// character that XML cannot carry.
bool exportXml(const std::vector<zr::Item16> &items, std::string &xml, std::string &why,
               std::vector<std::u16string> &skipped);

} // namespace zrprop

#endif
