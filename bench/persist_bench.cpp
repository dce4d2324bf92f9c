// persist_bench.cpp - load and save of the 100 KB, 1 MB and 10 MB files and
// of the flat 1 MB one ("flat1m") in both forms through the entry, against
// the peers' load and save of the same document (the 8-bit file).  The
// module commits every save to the device, so the peers' saves are also
// measured followed by an fsync of the file ("save+fsync").  The floor of
// any save that replaces its file atomically ("protocol") does only that
// protocol with the bytes of the module's save, in either form.  Rates
// (bytes_per_second) count the bytes of the file in the form measured; the
// ratios compare times.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <boost/property_tree/xml_parser.hpp>

#include "bench_data.h"

namespace bench {
namespace {

struct Size {
    const char *label; // scenario part
    const char *file;  // base name of the generated files
};
constexpr Size kSizes[] = {{"100k", "props-100k"},
                           {"1m", "props-1m"},
                           {"10m", "props-10m"},
                           {"flat1m", "props-flat-1m"}};

std::string sourceFile(const Size &size, bool wide) {
    return dataFile(std::string(size.file) + (wide ? "-w.xml" : ".xml"));
}

std::string outputFile(const char *subject) {
    return dataFile(std::string("out-") + subject + ".xml");
}

void countBytes(benchmark::State &state, const std::string &file) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileSize(file));
}

// ---- the module ------------------------------------------------------------

void loadModule(benchmark::State &state, const Size &size, bool wide) {
    std::string file = sourceFile(size, wide);
    PropFile tree;
    for (auto _ : state) {
        if (!tree.load(file))
            state.SkipWithError("ZRPF_LOAD failed");
    }
    countBytes(state, file);
}

void saveModule(benchmark::State &state, const Size &size, bool wide) {
    PropFile tree;
    if (!tree.load(sourceFile(size, false)))
        state.SkipWithError("ZRPF_LOAD failed");
    std::string out = outputFile(wide ? "zr-wide" : "zr");
    for (auto _ : state) {
        if (!tree.save(out, wide))
            state.SkipWithError("ZRPF_SAVE failed");
    }
    countBytes(state, sourceFile(size, wide));
}

// ---- the peers -------------------------------------------------------------
// Each loads a fresh document per iteration (its destruction is timed too,
// as the module's load empties the tree first).

void loadPugi(benchmark::State &state, const Size &size, bool) {
    std::string file = sourceFile(size, false);
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_file(file.c_str()))
            state.SkipWithError("pugixml load failed");
    }
    countBytes(state, file);
}

void loadTiny(benchmark::State &state, const Size &size, bool) {
    std::string file = sourceFile(size, false);
    for (auto _ : state) {
        tinyxml2::XMLDocument doc;
        if (doc.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS)
            state.SkipWithError("tinyxml2 load failed");
    }
    countBytes(state, file);
}

void loadBoost(benchmark::State &state, const Size &size, bool) {
    std::string file = sourceFile(size, false);
    for (auto _ : state) {
        boost::property_tree::ptree tree;
        boost::property_tree::read_xml(file, tree);
        benchmark::DoNotOptimize(tree);
    }
    countBytes(state, file);
}

// Saves of one peer: save(out) writes the document to out; with sync the
// file is committed to the device afterwards.
template <typename Save>
void peerSaves(benchmark::State &state, const Size &size, bool sync, const char *subject,
               Save save) {
    std::string out = outputFile(subject);
    for (auto _ : state) {
        if (!save(out))
            state.SkipWithError("save failed");
        if (sync)
            syncFile(out);
    }
    countBytes(state, sourceFile(size, false));
}

void savePugi(benchmark::State &state, const Size &size, bool sync) {
    pugi::xml_document doc;
    doc.load_file(sourceFile(size, false).c_str());
    peerSaves(state, size, sync, "pugixml",
              [&doc](const std::string &out) { return doc.save_file(out.c_str()); });
}

void saveTiny(benchmark::State &state, const Size &size, bool sync) {
    tinyxml2::XMLDocument doc;
    doc.LoadFile(sourceFile(size, false).c_str());
    peerSaves(state, size, sync, "tinyxml2", [&doc](const std::string &out) {
        return doc.SaveFile(out.c_str()) == tinyxml2::XML_SUCCESS;
    });
}

void saveBoost(benchmark::State &state, const Size &size, bool sync) {
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(sourceFile(size, false), tree);
    peerSaves(state, size, sync, "boost", [&tree](const std::string &out) {
        boost::property_tree::write_xml(out, tree);
        return true;
    });
}

// ---- the floor -------------------------------------------------------------
// What every atomic save must do at least: a new temporary file in the
// target's folder, the whole content in one write, its commit to the
// device, the rename over the target and the commit of the folder.

std::string readWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string folderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

bool replaceAtomically(const std::string &target, const std::string &folder,
                       const std::string &bytes) {
    std::string temp = target + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool done = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                fsync(fd) == 0;
    done = close(fd) == 0 && done && rename(temp.c_str(), target.c_str()) == 0;
    if (!done) {
        unlink(temp.c_str());
        return false;
    }
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    done = dir >= 0 && fsync(dir) == 0;
    if (dir >= 0)
        close(dir);
    return done;
}

// The bytes are those of the module's save of the tree, made beforehand.
void saveProtocol(benchmark::State &state, const Size &size, bool wide) {
    std::string out = outputFile(wide ? "protocol-wide" : "protocol");
    PropFile tree;
    if (!tree.load(sourceFile(size, false)) || !tree.save(out, wide))
        state.SkipWithError("the module's save failed");
    std::string bytes = readWhole(out);
    std::string folder = folderOf(out);
    for (auto _ : state) {
        if (!replaceAtomically(out, folder, bytes))
            state.SkipWithError("the atomic replace failed");
    }
    countBytes(state, sourceFile(size, wide));
}

// ---- registration ----------------------------------------------------------

using Run = void (*)(benchmark::State &, const Size &, bool);

void add(const std::string &name, Run run, const Size &size, bool flag) {
    benchmark::RegisterBenchmark(name.c_str(), [run, &size, flag](benchmark::State &state) {
        run(state, size, flag);
    })->Unit(benchmark::kMillisecond);
}

void registerPersistence() {
    for (const Size &size : kSizes) {
        std::string load = std::string("load/") + size.label + "/";
        add(load + "zr", loadModule, size, false);
        add(load + "zr-wide", loadModule, size, true);
        add(load + "pugixml", loadPugi, size, false);
        add(load + "tinyxml2", loadTiny, size, false);
        add(load + "boost", loadBoost, size, false);
        std::string save = std::string("save/") + size.label + "/";
        add(save + "zr", saveModule, size, false);
        add(save + "zr-wide", saveModule, size, true);
        add(save + "protocol", saveProtocol, size, false);
        add(save + "protocol-wide", saveProtocol, size, true);
        for (bool sync : {false, true}) {
            std::string peer = std::string(sync ? "save+fsync/" : "save/") + size.label + "/";
            add(peer + "pugixml", savePugi, size, sync);
            add(peer + "tinyxml2", saveTiny, size, sync);
            add(peer + "boost", saveBoost, size, sync);
        }
    }
}

const int registered = (registerPersistence(), 0);

} // namespace
} // namespace bench
