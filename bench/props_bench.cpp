// props_bench.cpp - get of a key in either 1 MB tree and set of a 3-level
// path in the tree of sections: the module through its entry (wide and
// 8-bit), and the peers' equivalents.
//
// Every get copies the value into a caller's buffer, as the module does;
// the peers walk the path's components (handed to them already split) or,
// the floor, look the full path up.  Keys are taken in a fixed shuffled
// order, so the caches see a realistic spread of the tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "bench_data.h"

namespace bench {
namespace {

constexpr size_t kBufferUnits = 64;

// The key of iteration i.
const Key &keyAt(size_t i) { return keys()[i % keys().size()]; }

// ---- get -------------------------------------------------------------------
// "get/<subject>" reads the tree of sections, "get/flat1m/..." the flat
// one, both with every key in turn; "get/flat1m-hot/..." takes only the
// first 64 keys of the flat tree, whose items stay in the cache, so that
// the calls' own work shows.

struct GetCase {
    const char *scenario;
    Tree tree;
    size_t spread; // keys taken in turn (at most all of them)
};
constexpr GetCase kGetCases[] = {{"get/", Tree::kSections, SIZE_MAX},
                                 {"get/flat1m/", Tree::kFlat, SIZE_MAX},
                                 {"get/flat1m-hot/", Tree::kFlat, 64}};

// The key of iteration i of the case.
const Key &keyAt(size_t i, const GetCase &c) {
    const std::vector<Key> &all = keys(c.tree);
    return all[i % std::min(all.size(), c.spread)];
}

void getModule(benchmark::State &state, const GetCase &in) {
    const PropFile &tree = moduleTree(in.tree);
    char16_t buffer[kBufferUnits];
    size_t i = 0;
    for (auto _ : state) {
        zrPropGetRequest request = {keyAt(i++, in).widePath.c_str(), buffer, kBufferUnits};
        if (!tree.call(ZRPF_GETVALUE, &request))
            state.SkipWithError("ZRPF_GETVALUE failed");
        benchmark::DoNotOptimize(buffer);
    }
}

void getModule_A(benchmark::State &state, const GetCase &in) {
    const PropFile &tree = moduleTree(in.tree);
    char buffer[kBufferUnits];
    size_t i = 0;
    for (auto _ : state) {
        zrPropGetRequestA request = {keyAt(i++, in).path.c_str(), buffer, kBufferUnits};
        if (!tree.call(ZRPF_GETVALUE_A, &request))
            state.SkipWithError("ZRPF_GETVALUE_A failed");
        benchmark::DoNotOptimize(buffer);
    }
}

pugi::xml_node pugiFind(pugi::xml_document &doc, const Key &key) {
    pugi::xml_node node = doc.child("zrproperty");
    for (const std::string &name : key.components)
        node = node.child(name.c_str());
    return node;
}

void getPugi(benchmark::State &state, const GetCase &in) {
    pugi::xml_document &doc = pugiTree(in.tree);
    char buffer[kBufferUnits];
    size_t i = 0;
    for (auto _ : state) {
        copyOut(pugiFind(doc, keyAt(i++, in)).attribute("value").value(), buffer, kBufferUnits);
        benchmark::DoNotOptimize(buffer);
    }
}

tinyxml2::XMLElement *tinyFind(tinyxml2::XMLDocument &doc, const Key &key) {
    tinyxml2::XMLElement *node = doc.FirstChildElement("zrproperty");
    for (const std::string &name : key.components)
        node = node ? node->FirstChildElement(name.c_str()) : nullptr;
    return node;
}

void getTiny(benchmark::State &state, const GetCase &in) {
    tinyxml2::XMLDocument &doc = tinyTree(in.tree);
    char buffer[kBufferUnits];
    size_t i = 0;
    for (auto _ : state) {
        tinyxml2::XMLElement *node = tinyFind(doc, keyAt(i++, in));
        const char *value = node ? node->Attribute("value") : nullptr;
        copyOut(value ? value : "", buffer, kBufferUnits);
        benchmark::DoNotOptimize(buffer);
    }
}

void getBoost(benchmark::State &state, const GetCase &in) {
    boost::property_tree::ptree &tree = boostTree(in.tree);
    char buffer[kBufferUnits];
    size_t i = 0;
    for (auto _ : state) {
        std::string value = tree.get<std::string>(keyAt(i++, in).boostValue);
        copyOut(value.c_str(), buffer, kBufferUnits);
        benchmark::DoNotOptimize(buffer);
    }
}

void getFloor(benchmark::State &state, const GetCase &in) {
    Floor &floor = floorTree(in.tree);
    char buffer[kBufferUnits];
    size_t i = 0;
    for (auto _ : state) {
        std::shared_lock hold(floor.mutex);
        auto found = floor.values.find(keyAt(i++, in).path);
        copyOut(found != floor.values.end() ? found->second.c_str() : "", buffer, kBufferUnits);
        benchmark::DoNotOptimize(buffer);
    }
}

void registerGets() {
    const struct {
        const char *name;
        void (*run)(benchmark::State &, const GetCase &);
    } subjects[] = {{"zr", getModule},     {"zr-8bit", getModule_A}, {"pugixml", getPugi},
                    {"tinyxml2", getTiny}, {"boost", getBoost},      {"floor", getFloor}};
    for (const GetCase &c : kGetCases) {
        for (const auto &subject : subjects) {
            std::string name = std::string(c.scenario) + subject.name;
            benchmark::RegisterBenchmark(name.c_str(), [run = subject.run, &c](
                                                           benchmark::State &state) {
                run(state, c);
            });
        }
    }
}

const int registered = (registerGets(), 0);

// ---- set -------------------------------------------------------------------
// Existing keys get one of two values in turn; the module's own object, so
// the gets above keep reading the file's values.

const PropFile &setTree() {
    static const PropFile *tree = [] {
        auto *file = new PropFile;
        file->load(dataFile("props-1m.xml"));
        return file;
    }();
    return *tree;
}

void setModule(benchmark::State &state) {
    const PropFile &tree = setTree();
    size_t i = 0;
    for (auto _ : state) {
        if (!tree.set(keyAt(i).widePath, kWideValues[i & 1]))
            state.SkipWithError("ZRPF_SETVALUE failed");
        ++i;
    }
}

void setModule_A(benchmark::State &state) {
    const PropFile &tree = setTree();
    size_t i = 0;
    for (auto _ : state) {
        if (!tree.set(keyAt(i).path, kValues[i & 1]))
            state.SkipWithError("ZRPF_SETVALUE_A failed");
        ++i;
    }
}

void setPugi(benchmark::State &state) {
    size_t i = 0;
    for (auto _ : state) {
        pugiFind(pugiTree(), keyAt(i)).attribute("value").set_value(kValues[i & 1].c_str());
        ++i;
    }
}

void setTiny(benchmark::State &state) {
    size_t i = 0;
    for (auto _ : state) {
        if (tinyxml2::XMLElement *node = tinyFind(tinyTree(), keyAt(i)))
            node->SetAttribute("value", kValues[i & 1].c_str());
        ++i;
    }
}

void setBoost(benchmark::State &state) {
    size_t i = 0;
    for (auto _ : state) {
        boostTree().put(keyAt(i).boostValue, kValues[i & 1]);
        ++i;
    }
}

void setFloor(benchmark::State &state) {
    Floor &floor = floorTree();
    size_t i = 0;
    for (auto _ : state) {
        std::unique_lock hold(floor.mutex);
        floor.values.find(keyAt(i).path)->second = kValues[i & 1];
        ++i;
    }
}

BENCHMARK(setModule)->Name("set/zr");
BENCHMARK(setModule_A)->Name("set/zr-8bit");
BENCHMARK(setPugi)->Name("set/pugixml");
BENCHMARK(setTiny)->Name("set/tinyxml2");
BENCHMARK(setBoost)->Name("set/boost");
BENCHMARK(setFloor)->Name("set/floor");

} // namespace
} // namespace bench
