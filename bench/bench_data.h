// bench_data.h - what the benchmarks share: the generated files, the keys
// of the 1 MB tree, that tree in the module and in every peer, and the
// in-memory floor (std::map by full path under a std::shared_mutex).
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

// A 3-level path (section/group/key) of the 1 MB tree whose key has a
// value of its own, in each form the subjects take it.
struct Key {
    std::string path;             // "s/g/k"
    std::u16string widePath;      // the same in UTF-16
    std::string components[3];    // s, g, k (peers walk these)
    boost::property_tree::ptree::path_type boostValue; // zrproperty/s/g/k/<xmlattr>/value
};
// Every such key, in a fixed shuffled order.
const std::vector<Key> &keys();

// Two values of a typical length to set, in both forms.
extern const std::string kValues[2];
extern const std::u16string kWideValues[2];

// The 1 MB tree, loaded once per subject.
const PropFile &moduleTree();
pugi::xml_document &pugiTree();
tinyxml2::XMLDocument &tinyTree();
boost::property_tree::ptree &boostTree();

// The floor: every value of the 1 MB tree by full path.
struct Floor {
    std::shared_mutex mutex;
    std::map<std::string, std::string, std::less<>> values;
};
Floor &floorTree();

// Copies text into buffer (size units, terminated, truncated), as the
// module hands texts to its callers; the peers' reads do the same.
void copyOut(const char *text, char *buffer, size_t size);

} // namespace bench

#endif
