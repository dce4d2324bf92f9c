// bench_data.h - what the benchmarks share: the generated files, the keys
// of the two 1 MB trees, those trees in the module and in every peer, and
// the in-memory floor (std::map by full path under a std::shared_mutex).
#ifndef ZR_BENCH_BENCH_DATA_H
#define ZR_BENCH_BENCH_DATA_H

#include <boost/property_tree/ptree.hpp>
#include <map>
#include <pugixml.hpp>
#include <shared_mutex>
#include <string>
#include <tinyxml2.h>
#include <vector>

#include "module_host.h"

namespace bench {

// A file of the data folder ($ZR_BENCH_DATA, else the build's bench-data):
// the generated ones (props-1m.xml, ...) and the benchmarks' own output.
std::string dataFile(const std::string &name);
long fileSize(const std::string &path);
// Flushes a written file to the device, as the module's save does.
void syncFile(const std::string &path);

std::u16string widen(const std::string &ascii);

// The trees read and written in memory: the 1 MB tree of sections
// (props-1m, keys section/group/key) and the flat one with hundreds of
// groups directly below the root (props-flat-1m, keys group/key).  Each is
// made on first use, which is safe from one thread at a time only: the
// threaded benchmarks make theirs before their threads start.
enum class Tree { kSections, kFlat };

// A key path of the tree (3 or 2 levels, as above) whose key has a value of
// its own, in each form the subjects take it.
struct Key {
    std::string path;                    // "s/g/k"
    std::u16string widePath;             // the same in UTF-16
    std::vector<std::string> components; // s, g, k (peers walk these)
    boost::property_tree::ptree::path_type boostValue; // zrproperty/s/g/k/<xmlattr>/value
};
// Every such key, in a fixed shuffled order.
const std::vector<Key> &keys(Tree tree = Tree::kSections);

// Two values of a typical length to set, in both forms.
extern const std::string kValues[2];
extern const std::u16string kWideValues[2];

// The tree, loaded once per subject.
const PropFile &moduleTree(Tree tree = Tree::kSections);
pugi::xml_document &pugiTree(Tree tree = Tree::kSections);
tinyxml2::XMLDocument &tinyTree(Tree tree = Tree::kSections);
boost::property_tree::ptree &boostTree(Tree tree = Tree::kSections);

// The floor: every value of the tree by full path.
struct Floor {
    std::shared_mutex mutex;
    std::map<std::string, std::string, std::less<>> values;
};
Floor &floorTree(Tree tree = Tree::kSections);

// Copies text into buffer (size units, terminated, truncated), as the
// module hands texts to its callers; the peers' reads do the same.
void copyOut(const char *text, char *buffer, size_t size);

} // namespace bench

#endif
