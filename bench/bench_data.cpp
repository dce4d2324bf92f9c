// bench_data.cpp - the shared data of the benchmarks, made on first use.
#include "bench_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/property_tree/xml_parser.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace bench {

namespace {

// Per tree: its file and the number of components of its keys.
struct TreeFile {
    const char *name;
    size_t depth;
};
// The order must follow the enumerators of Tree, since treeFile() and perTree() use the
// enumerator's number as an index: kSections is 0 and kFlat is 1. A new tree needs a row here, and
// kTrees then resizes the slot arrays.
const TreeFile kTreeFiles[] = {{"props-1m.xml", 3}, {"props-flat-1m.xml", 2}};
constexpr size_t kTrees = sizeof kTreeFiles / sizeof kTreeFiles[0];

const TreeFile &treeFile(Tree tree) { return kTreeFiles[static_cast<size_t>(tree)]; }

// One T per tree, made by make(tree) on first use and kept.
template <typename T, typename Make>
T &perTree(T *(&made)[kTrees], Tree tree, Make make) {
    // The slot belongs to the accessor's static array, which starts out zeroed, so null means not
    // made yet.
    T *&slot = made[static_cast<size_t>(tree)];
    if (!slot)
        slot = make(tree);
    return *slot;
}

[[noreturn]] void giveUp(const std::string &what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

// Calls visit(path, value) for every element below the root element that
// has a "value" attribute; path is relative to the root ("s/g/k").
template <typename Visit>
void eachValue(const pugi::xml_node &node, const std::string &path, Visit &visit) {
    // The path grows by one name per level: from "" the names s, g and k give "s", "s/g" and
    // "s/g/k", with no leading slash.
    for (pugi::xml_node child : node.children()) {
        std::string childPath = path.empty() ? child.name() : path + "/" + child.name();
        // This tests that the attribute exists, not its text, so value="" is visited too. The
        // descent below happens either way: groups have no value but hold keys, and a key with a
        // value can have subkeys.
        if (pugi::xml_attribute value = child.attribute("value"))
            visit(childPath, value.value());
        eachValue(child, childPath, visit);
    }
}

// Without that element the result is a null node, which has no children. findKeys() then gives up,
// while makeFloor() returns an empty map.
pugi::xml_node rootElement(pugi::xml_document &doc) { return doc.child("zrproperty"); }

} // namespace

std::string dataFile(const std::string &name) {
    const char *folder = std::getenv("ZR_BENCH_DATA");
    return std::string(folder ? folder : ZR_BENCH_DATA_DIR) + "/" + name;
}

long fileSize(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        giveUp("missing " + path + " (run zr_genprops)");
    return static_cast<long>(st.st_size);
}

void syncFile(const std::string &path) {
    // Read access is enough, because fsync flushes the file's data whichever descriptor wrote it.
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0)
        giveUp("cannot sync " + path);
    close(fd);
}

// Each char becomes one unit, which is right for ASCII only: where char is signed, the byte 0xE9
// would become 0xFFE9.
std::u16string widen(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// These must stay above kWideValues, which is built from them, as a file's globals are initialized
// in order of definition.
const std::string kValues[2] = {"a value of the usual size", "another value, as long"};
const std::u16string kWideValues[2] = {widen(kValues[0]), widen(kValues[1])};

namespace {

// The parts of a path between its slashes.
std::vector<std::string> split(const std::string &path) {
    std::vector<std::string> parts;
    // For "s/g/k" start is 0, 2 and 4. At the last part end is npos, and substr cuts the oversized
    // length to the rest of the text. An empty path gives one empty part.
    for (size_t start = 0, end;; start = end + 1) {
        end = path.find('/', start);
        parts.push_back(path.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
    }
}

std::vector<Key> *findKeys(Tree tree) {
    auto *found = new std::vector<Key>;
    size_t depth = treeFile(tree).depth;
    auto visit = [found, depth](const std::string &path, const char *) {
        Key key;
        key.components = split(path);
        // Values at other depths, such as the subkeys "s/g/k/x" of the sections' tree, are left
        // out.
        if (key.components.size() != depth)
            return;
        key.path = path;
        key.widePath = widen(path);
        // The separator is a slash because the generated names may contain dots, at which the
        // default separator would split them.
        key.boostValue = boost::property_tree::ptree::path_type(
            "zrproperty/" + path + "/<xmlattr>/value", '/');
        found->push_back(std::move(key));
    };
    // This loads the pugixml tree if no one has asked for it yet.
    eachValue(rootElement(pugiTree(tree)), "", visit);
    if (found->empty())
        giveUp("no keys of " + std::to_string(depth) + " levels in " + treeFile(tree).name);
    // The fixed seed repeats the order from run to run. Unshuffled, successive keys would be
    // neighbours in the file.
    std::shuffle(found->begin(), found->end(), std::mt19937(7));
    return found;
}

const PropFile *loadModule(Tree tree) {
    auto *file = new PropFile;
    if (!file->load(dataFile(treeFile(tree).name)))
        giveUp("the module cannot load " + dataFile(treeFile(tree).name));
    return file;
}

pugi::xml_document *loadPugi(Tree tree) {
    auto *d = new pugi::xml_document;
    if (!d->load_file(dataFile(treeFile(tree).name).c_str()))
        giveUp("pugixml cannot load " + dataFile(treeFile(tree).name));
    return d;
}

tinyxml2::XMLDocument *loadTiny(Tree tree) {
    auto *d = new tinyxml2::XMLDocument;
    if (d->LoadFile(dataFile(treeFile(tree).name).c_str()) != tinyxml2::XML_SUCCESS)
        giveUp("tinyxml2 cannot load " + dataFile(treeFile(tree).name));
    return d;
}

boost::property_tree::ptree *loadBoost(Tree tree) {
    auto *t = new boost::property_tree::ptree;
    // read_xml reports failure by throwing, so there is no result to check here.
    boost::property_tree::read_xml(dataFile(treeFile(tree).name), *t);
    return t;
}

Floor *makeFloor(Tree tree) {
    auto *f = new Floor;
    // Values of every depth go in, subkeys included, unlike in findKeys(). For a repeated path
    // emplace keeps the first value.
    auto visit = [f](const std::string &path, const char *value) { f->values.emplace(path, value); };
    eachValue(rootElement(pugiTree(tree)), "", visit);
    return f;
}

} // namespace

const std::vector<Key> &keys(Tree tree) {
    static std::vector<Key> *made[kTrees];
    return perTree(made, tree, findKeys);
}

const PropFile &moduleTree(Tree tree) {
    static const PropFile *made[kTrees];
    return perTree(made, tree, loadModule);
}

pugi::xml_document &pugiTree(Tree tree) {
    static pugi::xml_document *made[kTrees];
    return perTree(made, tree, loadPugi);
}

tinyxml2::XMLDocument &tinyTree(Tree tree) {
    static tinyxml2::XMLDocument *made[kTrees];
    return perTree(made, tree, loadTiny);
}

boost::property_tree::ptree &boostTree(Tree tree) {
    static boost::property_tree::ptree *made[kTrees];
    return perTree(made, tree, loadBoost);
}

Floor &floorTree(Tree tree) {
    static Floor *made[kTrees];
    return perTree(made, tree, makeFloor);
}

// The size must be at least 1, as size - 1 would wrap at 0. With size 8 a text of 10 characters
// gives n = 7, and the terminator goes to buffer[7].
void copyOut(const char *text, char *buffer, size_t size) {
    size_t n = std::strlen(text);
    n = n < size - 1 ? n : size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

} // namespace bench
