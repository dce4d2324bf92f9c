// readers_bench.cpp - many readers on one object: 1, 2, 4 and 8 threads
// reading values through the entry, alone and beside one writer thread
// that keeps setting values; the same with the floor (std::map under
// std::shared_mutex), and with the floor's map under the module's own lock
// primitive ("zr-lock+map"), which compares the two locks with the same
// work inside.  The figure is the readers' aggregate rate
// (items_per_second); the writer's rate is the counter writes_per_second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "bench_data.h"
#include "platform/rwlock.h"

namespace bench {
namespace {

constexpr size_t kBufferUnits = 64;

// Each thread starts at its own place in the keys.
const Key &keyAt(const benchmark::State &state, size_t i) {
    const std::vector<Key> &all = keys();
    return all[(i + static_cast<size_t>(state.thread_index()) * 7919) % all.size()];
}

bool readModule(const benchmark::State &state, size_t i) {
    char16_t buffer[kBufferUnits];
    zrPropGetRequest request = {keyAt(state, i).widePath.c_str(), buffer, kBufferUnits};
    bool ok = moduleTree().call(ZRPF_GETVALUE, &request);
    benchmark::DoNotOptimize(buffer);
    return ok;
}

bool writeModule(size_t i) {
    const Key &key = keys()[(i * 31) % keys().size()];
    return moduleTree().set(key.widePath, kWideValues[i & 1]);
}

bool readFloor(const benchmark::State &state, size_t i) {
    Floor &floor = floorTree();
    char buffer[kBufferUnits];
    std::shared_lock hold(floor.mutex);
    auto found = floor.values.find(keyAt(state, i).path);
    bool ok = found != floor.values.end();
    copyOut(ok ? found->second.c_str() : "", buffer, kBufferUnits);
    benchmark::DoNotOptimize(buffer);
    return ok;
}

bool writeFloor(size_t i) {
    Floor &floor = floorTree();
    const Key &key = keys()[(i * 31) % keys().size()];
    std::unique_lock hold(floor.mutex);
    floor.values.find(key.path)->second = kValues[i & 1];
    return true;
}

// The floor's map under the module's lock primitive.
struct LockedMap {
    LockedMap() : values(floorTree().values) { zrOsRWLockInit(&lock); }
    zrOsRWLock lock;
    std::map<std::string, std::string, std::less<>> values;
};

LockedMap &lockedMap() {
    static LockedMap *map = new LockedMap;
    return *map;
}

bool readLocked(const benchmark::State &state, size_t i) {
    LockedMap &map = lockedMap();
    char buffer[kBufferUnits];
    zrOsRWLockShared(&map.lock);
    auto found = map.values.find(keyAt(state, i).path);
    bool ok = found != map.values.end();
    copyOut(ok ? found->second.c_str() : "", buffer, kBufferUnits);
    zrOsRWLockRelease(&map.lock);
    benchmark::DoNotOptimize(buffer);
    return ok;
}

bool writeLocked(size_t i) {
    LockedMap &map = lockedMap();
    const Key &key = keys()[(i * 31) % keys().size()];
    zrOsRWLockExclusive(&map.lock);
    map.values.find(key.path)->second = kValues[i & 1];
    zrOsRWLockRelease(&map.lock);
    return true;
}

// One writer thread setting values as fast as it can while it runs.
class Writer {
public:
    explicit Writer(bool (*write)(size_t)) : thread_([this, write] {
          for (size_t i = 0; !stop_.load(std::memory_order_relaxed); ++i) {
              write(i);
              writes_.fetch_add(1, std::memory_order_relaxed);
          }
      }) {}
    // Stops the writer; its number of writes.
    long finish() {
        stop_ = true;
        thread_.join();
        return writes_.load();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> writes_{0};
    std::thread thread_;
};

/*
 * The readers' loop; thread 0 also runs the writer (when asked) from just
 * before the timed part to just after it, which the benchmark's barriers
 * bracket.  Every subject is warmed up (its tree built) before the threads
 * start.
 */
template <bool (*Read)(const benchmark::State &, size_t), bool (*Write)(size_t)>
void readers(benchmark::State &state, bool writing) {
    Writer *writer = nullptr;
    if (state.thread_index() == 0 && writing)
        writer = new Writer(Write);
    size_t i = 0;
    for (auto _ : state) {
        if (!Read(state, i++))
            state.SkipWithError("a read failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (writer) {
        long writes = writer->finish();
        delete writer;
        state.counters["writes_per_second"] =
            benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kIsRate);
    }
}

// Builds the shared trees before any timed thread needs them.
void warmUp(const benchmark::State &) {
    moduleTree();
    lockedMap(); // also builds the floor
    keys();
}

template <bool (*Read)(const benchmark::State &, size_t), bool (*Write)(size_t)>
void registerSubject(const std::string &scenario, bool writing, int threads) {
    benchmark::RegisterBenchmark(scenario.c_str(), [writing](benchmark::State &state) {
        readers<Read, Write>(state, writing);
    })->Threads(threads)->UseRealTime()->Setup(warmUp);
}

void registerReaders() {
    for (bool writing : {false, true}) {
        for (int threads : {1, 2, 4, 8}) {
            std::string scenario = std::string(writing ? "readers+writer/" : "readers/") +
                                   std::to_string(threads) + "t/";
            registerSubject<readModule, writeModule>(scenario + "zr", writing, threads);
            registerSubject<readFloor, writeFloor>(scenario + "floor", writing, threads);
            registerSubject<readLocked, writeLocked>(scenario + "zr-lock+map", writing, threads);
        }
    }
}

const int registered = (registerReaders(), 0);

} // namespace
} // namespace bench
