// load_fuzz.cpp - libFuzzer target of the property-file loader: arbitrary
// bytes are loaded as a file, and a tree that loads is saved in both forms.
// The sanitizers and libFuzzer's leak check are the oracle.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "tree/tree.h"

namespace {

// An in-memory file, emptied and rewound before each use.
int memoryFile(const char *name) {
    int fd = memfd_create(name, 0);
    if (fd < 0)
        std::abort();
    return fd;
}

void rewind(int fd) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int input = memoryFile("zr-fuzz-input");
    static const int output = memoryFile("zr-fuzz-output");
    rewind(input);
    for (size_t done = 0; done < size;) {
        ssize_t n = write(input, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<size_t>(n);
    }
    if (lseek(input, 0, SEEK_SET) != 0)
        std::abort();
    zrPropertyTree tree;
    if (tree.load(input)) {
        for (bool wide : {false, true}) {
            rewind(output);
            tree.save(output, wide);
        }
    }
    return 0;
}
