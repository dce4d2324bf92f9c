// listing_bench.cpp - ZRPF_ENUM (sorted, merged names) and ZRPF_LIST
// (stored order) of an item with 10,000 children, against the peers
// collecting the same names into a caller's buffer: sorted for "enum", in
// document order for "list".  The floor's map is sorted by path, so its
// list is its enum.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <cstring>
#include <random>
#include <set>

#include "bench_data.h"

namespace bench {
namespace {

constexpr int kChildren = 10'000;
// Enough for every listing uncut: names have at most 30 characters, so 10,000 of them with 9,999
// line feeds and the terminator take at most 310,000 of the 320,000 units.
constexpr size_t kBufferUnits = kChildren * 32;
// listModule(), listPugi() and listTiny() spell this name out as literals, so a change here must
// be made there too.
const char kItem[] = "big";

// 10,000 different names of 5 to 30 characters, in the order they are added.
const std::vector<std::string> &childNames() {
    static const std::vector<std::string> names = [] {
        static const char units[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
        // The fixed seed and plain remainders, instead of a library distribution, give the same
        // names with every standard library.
        std::mt19937 random(11);
        std::set<std::string> seen;
        std::vector<std::string> all;
        while (all.size() < kChildren) {
            // The remainder is 0 to 25, so the length is 5 to 30. The units include neither a
            // slash nor a dot, so a name is always a single path component.
            std::string name(5 + random() % 26, ' ');
            for (char &c : name)
                c = units[random() % (sizeof units - 1)];
            // A repeated name is dropped and the loop draws again, so the count is met exactly.
            if (seen.insert(name).second)
                all.push_back(name);
        }
        return all;
    }();
    return names;
}

// ---- the module ------------------------------------------------------------

const PropFile &moduleBig() {
    static const PropFile *tree = [] {
        auto *file = new PropFile;
        for (const std::string &name : childNames())
            file->set(std::string(kItem) + "/" + name, "v");
        return file;
    }();
    return *tree;
}

void listModule(benchmark::State &state, uint32_t code) {
    // The tree is built on the first call, before the timed loop, and then shared by the enum and
    // list runs.
    const PropFile &tree = moduleBig();
    std::vector<char16_t> buffer(kBufferUnits);
    for (auto _ : state) {
        // The request is set up anew for each pass, so nothing a call may leave in it reaches the
        // next one. The size counts UTF-16 units, not bytes.
        zrPropGetRequest request = {u"big", buffer.data(), static_cast<int32_t>(buffer.size())};
        if (!tree.call(code, &request))
            state.SkipWithError("the listing failed");
        benchmark::DoNotOptimize(buffer.data());
    }
}

// ---- the peers -------------------------------------------------------------

// Joins names with line feeds into buffer, cut to its size like the module.
void join(const std::vector<const char *> &names, std::vector<char> &buffer) {
    // One place is kept for the terminator, so the buffer must not be empty. With 8 places, "abc"
    // and "defgh" become "abc", a line feed and "def": at reaches room = 7 and the terminator goes
    // to buffer[7].
    size_t at = 0, room = buffer.size() - 1;
    for (const char *name : names) {
        // A nonzero at means that a name came before. Once the buffer is full, no separator is
        // added and n is 0 for the remaining names.
        if (at && at < room)
            buffer[at++] = '\n';
        size_t n = std::min(std::strlen(name), room - at);
        std::memcpy(buffer.data() + at, name, n);
        at += n;
    }
    buffer[at] = 0;
}

// The names of the children as collect() hands them out, sorted when
// asked, joined into a caller's buffer.
template <typename Collect>
void peerListing(benchmark::State &state, bool sorted, Collect collect) {
    std::vector<char> buffer(kBufferUnits);
    std::vector<const char *> names;
    for (auto _ : state) {
        // Clearing keeps the capacity, so after the first pass the list of pointers need not grow
        // again.
        names.clear();
        // The pointers lead into the subject's own tree, so the tree must stay unchanged until
        // join() has copied the names.
        collect(names);
        // Only the pointers are sorted, by byte value, and the tree keeps its order.
        if (sorted)
            std::sort(names.begin(), names.end(),
                      [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
        join(names, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}

void listPugi(benchmark::State &state, bool sorted) {
    static pugi::xml_document doc;
    // The library may call this function several times, so the document is static and filled only
    // when the item is still absent, outside the timed loop.
    pugi::xml_node big = doc.child("big");
    if (!big) {
        big = doc.append_child("big");
        for (const std::string &name : childNames())
            big.append_child(name.c_str()).append_attribute("value").set_value("v");
    }
    peerListing(state, sorted, [big](std::vector<const char *> &names) {
        for (pugi::xml_node child : big.children())
            names.push_back(child.name());
    });
}

void listTiny(benchmark::State &state, bool sorted) {
    static tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement *big = doc.FirstChildElement("big");
    if (!big) {
        // The document owns the new element from the start, but it becomes part of the tree only
        // with InsertEndChild.
        big = doc.NewElement("big");
        doc.InsertEndChild(big);
        for (const std::string &name : childNames())
            big->InsertNewChildElement(name.c_str())->SetAttribute("value", "v");
    }
    peerListing(state, sorted, [big](std::vector<const char *> &names) {
        // Following elements only passes over nodes of other kinds.
        for (auto *child = big->FirstChildElement(); child; child = child->NextSiblingElement())
            names.push_back(child->Name());
    });
}

void listBoost(benchmark::State &state, bool sorted) {
    static boost::property_tree::ptree tree;
    if (tree.empty()) {
        // add_child returns a reference to the stored child, so the names below go straight into
        // the tree.
        boost::property_tree::ptree &big = tree.add_child(kItem, {});
        for (const std::string &name : childNames())
            big.add_child(boost::property_tree::ptree::path_type(name, '/'), {})
                .put("<xmlattr>.value", "v");
    }
    const boost::property_tree::ptree &big = tree.get_child(kItem);
    peerListing(state, sorted, [&big](std::vector<const char *> &names) {
        for (const auto &child : big)
            names.push_back(child.first.c_str());
    });
}

void listFloor(benchmark::State &state, bool) {
    static Floor floor;
    if (floor.values.empty()) {
        for (const std::string &name : childNames())
            floor.values.emplace(std::string(kItem) + "/" + name, "v");
    }
    const std::string prefix = std::string(kItem) + "/";
    // Sorting is off even for enum: all paths share the prefix "big/", so the map's path order is
    // already the order of the names.
    peerListing(state, false, [&](std::vector<const char *> &names) {
        // The lock ends when this collector returns, before join() reads the names. That holds
        // because the map is not changed after it is filled above.
        std::shared_lock hold(floor.mutex);
        // Paths with the same prefix are adjacent in the map, so the walk starts at the first one
        // and stops at the first path without it.
        for (auto it = floor.values.lower_bound(prefix);
             it != floor.values.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
            // A further slash would mean a deeper descendant, which is not a child of the item.
            if (it->first.find('/', prefix.size()) == std::string::npos)
                names.push_back(it->first.c_str() + prefix.size());
        }
    });
}

void registerListings() {
    for (bool sorted : {true, false}) {
        std::string scenario = sorted ? "enum/10000/" : "list/10000/";
        uint32_t code = sorted ? ZRPF_ENUM : ZRPF_LIST;
        benchmark::RegisterBenchmark((scenario + "zr").c_str(), listModule, code)
            ->Unit(benchmark::kMicrosecond);
        using Peer = void (*)(benchmark::State &, bool);
        const std::pair<const char *, Peer> peers[] = {
            {"pugixml", listPugi}, {"tinyxml2", listTiny}, {"boost", listBoost}, {"floor", listFloor}};
        // Each peer gets sorted as its extra argument, and the names come out as
        // "enum/10000/pugixml" or "list/10000/pugixml".
        for (auto [peer, run] : peers)
            benchmark::RegisterBenchmark((scenario + peer).c_str(), run, sorted)
                ->Unit(benchmark::kMicrosecond);
    }
}

// Initializing this constant registers the benchmarks before main runs. The comma operator
// discards the void result and supplies the 0.
const int registered = (registerListings(), 0);

} // namespace
} // namespace bench
