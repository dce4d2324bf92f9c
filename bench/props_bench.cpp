// props_bench.cpp - get and set of a 3-level path in the 1 MB tree: the
// module through its entry (wide and 8-bit), and the peers' equivalents.
//
// Every get copies the value into a caller's buffer, as the module does;
// the peers walk the path's components (handed to them already split) or,
// the floor, look the full path up.  Keys are taken in a fixed shuffled
// order, so the caches see a realistic spread of the tree.
#include <benchmark/benchmark.h>

#include <mutex>

#include "bench_data.h"

namespace bench {
namespace {

constexpr size_t kBufferUnits = 64;

// The key of iteration i.
const Key &keyAt(size_t i) { return keys()[i % keys().size()]; }

// ---- get -------------------------------------------------------------------

void getModule(benchmark::State &state) {
    const PropFile &tree = moduleTree();
    char16_t buffer[kBufferUnits];
    size_t i = 0;
    for (auto _ : state) {
        zrPropGetRequest request = {keyAt(i++).widePath.c_str(), buffer, kBufferUnits};
        if (!tree.call(ZRPF_GETVALUE, &request))
            state.SkipWithError("ZRPF_GETVALUE failed");
        benchmark::DoNotOptimize(buffer);
    }
}

void getModule_A(benchmark::State &state) {
    const PropFile &tree = moduleTree();
    char buffer[kBufferUnits];
    size_t i = 0;
    for (auto _ : state) {
        zrPropGetRequestA request = {keyAt(i++).path.c_str(), buffer, kBufferUnits};
        if (!tree.call(ZRPF_GETVALUE_A, &request))
            state.SkipWithError("ZRPF_GETVALUE_A failed");
        benchmark::DoNotOptimize(buffer);
    }
}

pugi::xml_node pugiFind(const Key &key) {
    pugi::xml_node node = pugiTree().child("zrproperty");
    for (const std::string &name : key.components)
        node = node.child(name.c_str());
    return node;
}

void getPugi(benchmark::State &state) {
    char buffer[kBufferUnits];
    size_t i = 0;
    for (auto _ : state) {
        copyOut(pugiFind(keyAt(i++)).attribute("value").value(), buffer, kBufferUnits);
        benchmark::DoNotOptimize(buffer);
    }
}

tinyxml2::XMLElement *tinyFind(const Key &key) {
    tinyxml2::XMLElement *node = tinyTree().FirstChildElement("zrproperty");
    for (const std::string &name : key.components)
        node = node ? node->FirstChildElement(name.c_str()) : nullptr;
    return node;
}

void getTiny(benchmark::State &state) {
    char buffer[kBufferUnits];
    size_t i = 0;
    for (auto _ : state) {
        tinyxml2::XMLElement *node = tinyFind(keyAt(i++));
        const char *value = node ? node->Attribute("value") : nullptr;
        copyOut(value ? value : "", buffer, kBufferUnits);
        benchmark::DoNotOptimize(buffer);
    }
}

void getBoost(benchmark::State &state) {
    char buffer[kBufferUnits];
    size_t i = 0;
    for (auto _ : state) {
        std::string value = boostTree().get<std::string>(keyAt(i++).boostValue);
        copyOut(value.c_str(), buffer, kBufferUnits);
        benchmark::DoNotOptimize(buffer);
    }
}

void getFloor(benchmark::State &state) {
    Floor &floor = floorTree();
    char buffer[kBufferUnits];
    size_t i = 0;
    for (auto _ : state) {
        std::shared_lock hold(floor.mutex);
        auto found = floor.values.find(keyAt(i++).path);
        copyOut(found != floor.values.end() ? found->second.c_str() : "", buffer, kBufferUnits);
        benchmark::DoNotOptimize(buffer);
    }
}

BENCHMARK(getModule)->Name("get/zr");
BENCHMARK(getModule_A)->Name("get/zr-8bit");
BENCHMARK(getPugi)->Name("get/pugixml");
BENCHMARK(getTiny)->Name("get/tinyxml2");
BENCHMARK(getBoost)->Name("get/boost");
BENCHMARK(getFloor)->Name("get/floor");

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
        pugiFind(keyAt(i)).attribute("value").set_value(kValues[i & 1].c_str());
        ++i;
    }
}

void setTiny(benchmark::State &state) {
    size_t i = 0;
    for (auto _ : state) {
        if (tinyxml2::XMLElement *node = tinyFind(keyAt(i)))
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
