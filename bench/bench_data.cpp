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

const char kTreeFile[] = "props-1m.xml";

[[noreturn]] void giveUp(const std::string &what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

// Calls visit(path, value) for every element below the root element that
// has a "value" attribute; path is relative to the root ("s/g/k").
template <typename Visit>
void eachValue(const pugi::xml_node &node, const std::string &path, Visit &visit) {
    for (pugi::xml_node child : node.children()) {
        std::string childPath = path.empty() ? child.name() : path + "/" + child.name();
        if (pugi::xml_attribute value = child.attribute("value"))
            visit(childPath, value.value());
        eachValue(child, childPath, visit);
    }
}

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
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0)
        giveUp("cannot sync " + path);
    close(fd);
}

std::u16string widen(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

const std::string kValues[2] = {"a value of the usual size", "another value, as long"};
const std::u16string kWideValues[2] = {widen(kValues[0]), widen(kValues[1])};

const std::vector<Key> &keys() {
    static const std::vector<Key> all = [] {
        std::vector<Key> found;
        auto visit = [&found](const std::string &path, const char *) {
            if (std::count(path.begin(), path.end(), '/') != 2)
                return;
            Key key;
            key.path = path;
            key.widePath = widen(path);
            size_t first = path.find('/'), second = path.find('/', first + 1);
            key.components[0] = path.substr(0, first);
            key.components[1] = path.substr(first + 1, second - first - 1);
            key.components[2] = path.substr(second + 1);
            key.boostValue = boost::property_tree::ptree::path_type(
                "zrproperty/" + path + "/<xmlattr>/value", '/');
            found.push_back(std::move(key));
        };
        eachValue(rootElement(pugiTree()), "", visit);
        if (found.empty())
            giveUp("no 3-level keys in " + std::string(kTreeFile));
        std::shuffle(found.begin(), found.end(), std::mt19937(7));
        return found;
    }();
    return all;
}

const PropFile &moduleTree() {
    static const PropFile *tree = [] {
        auto *file = new PropFile;
        if (!file->load(dataFile(kTreeFile)))
            giveUp("the module cannot load " + dataFile(kTreeFile));
        return file;
    }();
    return *tree;
}

pugi::xml_document &pugiTree() {
    static pugi::xml_document *doc = [] {
        auto *d = new pugi::xml_document;
        if (!d->load_file(dataFile(kTreeFile).c_str()))
            giveUp("pugixml cannot load " + dataFile(kTreeFile));
        return d;
    }();
    return *doc;
}

tinyxml2::XMLDocument &tinyTree() {
    static tinyxml2::XMLDocument *doc = [] {
        auto *d = new tinyxml2::XMLDocument;
        if (d->LoadFile(dataFile(kTreeFile).c_str()) != tinyxml2::XML_SUCCESS)
            giveUp("tinyxml2 cannot load " + dataFile(kTreeFile));
        return d;
    }();
    return *doc;
}

boost::property_tree::ptree &boostTree() {
    static boost::property_tree::ptree *tree = [] {
        auto *t = new boost::property_tree::ptree;
        boost::property_tree::read_xml(dataFile(kTreeFile), *t);
        return t;
    }();
    return *tree;
}

Floor &floorTree() {
    static Floor *floor = [] {
        auto *f = new Floor;
        auto visit = [f](const std::string &path, const char *value) {
            f->values.emplace(path, value);
        };
        eachValue(rootElement(pugiTree()), "", visit);
        return f;
    }();
    return *floor;
}

void copyOut(const char *text, char *buffer, size_t size) {
    size_t n = std::strlen(text);
    n = n < size - 1 ? n : size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

} // namespace bench
