// memory_probe.cpp - what holding a loaded file costs: the module (through
// its entry) and pugixml each load the same file in a process of their own,
// and the probe prints the growth of the resident set and of the C heap
// across the load, per subject and per element of the file.
//
//   zr_memprobe FILE.xml [FILE.xml...]   (the 8-bit files; the module also
//                                         loads FILE-w.xml when it exists)
//
// "resident" is the growth of VmRSS, "heap" that of the blocks malloc has
// handed out (mallinfo2, their headers included).
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <pugixml.hpp>

#include "module_host.h"

namespace {

// Resident set of this process, in bytes.
long residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    }
    return -1;
}

// Bytes the C heap has handed out (small blocks and mapped ones).
long heapBytes() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

struct Usage {
    long resident, heap;
};

Usage usage() { return {residentBytes(), heapBytes()}; }

// Elements below the file's root element: the items of the loaded tree.
// Counted from the bytes (a start tag is "<" and a name; the generated
// files escape every "<" of a text) with no heap, so that the parent's heap
// stays small and a child's growth is all its subject's.
long countItems(const std::string &file) {
    std::FILE *in = std::fopen(file.c_str(), "rb");
    if (!in)
        return -1;
    static char block[1 << 16];
    long tags = 0;
    char last = 0;
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
        for (size_t i = 0; i < got; ++i) {
            char c = block[i];
            tags += last == '<' && c != '/' && c != '?' && c != '!';
            last = c;
        }
    }
    std::fclose(in);
    return tags - 1; // the root element
}

// Runs load in a child process and prints what it added to the process;
// the subject is kept alive until both readings are taken.
template <typename Load>
void measure(const char *subject, const std::string &file, long items, Load load) {
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        Usage before = usage();
        bool loaded = load();
        Usage after = usage();
        if (!loaded) {
            std::printf("%-10s %s: load failed\n", subject, file.c_str());
            _exit(1);
        }
        double resident = static_cast<double>(after.resident - before.resident);
        double heap = static_cast<double>(after.heap - before.heap);
        std::printf("%-10s %-40s resident %6.1f MiB (%5.1f B/item)  heap %6.1f MiB (%5.1f B/item)\n",
                    subject, file.c_str(), resident / 1048576, resident / items, heap / 1048576,
                    heap / items);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

} // namespace

int main(int argc, char **argv) {
    bench::moduleEntry(); // the module's own pages do not count
    for (int i = 1; i < argc; ++i) {
        std::string file = argv[i];
        long items = countItems(file);
        if (items <= 0) {
            std::fprintf(stderr, "zr_memprobe: %s: not a property file\n", file.c_str());
            return 1;
        }
        std::printf("%s: %ld items\n", file.c_str(), items);
        std::string wide = file.substr(0, file.size() - 4) + "-w.xml";
        measure("zr", file, items, [&] {
            static bench::PropFile tree;
            return tree.load(file);
        });
        if (access(wide.c_str(), R_OK) == 0) {
            measure("zr-wide", wide, items, [&] {
                static bench::PropFile tree;
                return tree.load(wide);
            });
        }
        measure("pugixml", file, items, [&] {
            static pugi::xml_document doc;
            return static_cast<bool>(doc.load_file(file.c_str()));
        });
    }
    return 0;
}
