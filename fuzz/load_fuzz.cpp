// load_fuzz.cpp - libFuzzer target of the property-file loader: arbitrary
// bytes are loaded as a file, and a tree that loads is saved in both forms.
// Each input is loaded once more with one allocation made to fail, which
// must fail the load with status 12.  The sanitizers and libFuzzer's leak
// check watch everything.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "base/mem.h"
#include "base/status.h"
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

void seekStart(int fd) {
    if (lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
}

// Loads the input with the allocation after the first `succeed` ones
// failing: when a failure was injected, the load must fail with status 12.
void loadWithFailure(int input, long succeed) {
    seekStart(input);
    zrPropertyTree tree;
    zrMemFaultConfig(succeed, 1);
    bool loaded = tree.load(input);
    int status = zrStatus();
    bool injected = zrMemFaultsInjected() > 0;
    zrMemFaultConfig(0, 0);
    if (injected && (loaded || status != ZR_STATUS_NO_MEMORY))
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
    seekStart(input);
    zrPropertyTree tree;
    if (tree.load(input)) {
        for (bool wide : {false, true}) {
            rewind(output);
            tree.save(output, wide);
        }
    }
    loadWithFailure(input, static_cast<long>(size % 64));
    return 0;
}
