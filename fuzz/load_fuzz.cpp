// load_fuzz.cpp - libFuzzer target of the property-file loader: arbitrary
// bytes are loaded as a file, and a tree that loads is saved in both forms;
// each save must load back as the same tree and save again to the same
// bytes (a tree with an item without a name cannot be saved, and must fail
// to).  Each input is loaded once more with one allocation made to fail,
// which must fail the load with status 12.  The sanitizers and libFuzzer's
// leak check watch everything.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/mem.h"
#include "base/status.h"
#include "base/wstr.h"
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

// The whole content of fd.
std::string contentOf(int fd) {
    seekStart(fd);
    std::string bytes;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0)
            std::abort();
        bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
}

// Saves tree into fd (emptied first) in the form; its bytes, or nothing
// when the save fails.
bool saveInto(zrPropertyTree &tree, int fd, bool wide, std::string *bytes) {
    rewind(fd);
    if (!tree.save(fd, wide))
        return false;
    *bytes = contentOf(fd);
    return true;
}

// Calls visit(a, b) for every pair of items at the same place of two trees
// while visit says they are alike; false when some pair is not, or the
// numbers of children differ.  No recursion: a tree may be deep.
template <typename Visit>
bool walkTogether(const zrPropTreeItem &a, const zrPropTreeItem &b, Visit visit) {
    std::vector<std::pair<const zrPropTreeItem *, const zrPropTreeItem *>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (!visit(*x, *y) || x->count != y->count)
            return false;
        for (int32_t i = 0; i < x->count; ++i)
            pending.emplace_back(x->children[i], y->children[i]);
    }
    return true;
}

bool sameTree(const zrPropertyTree &a, const zrPropertyTree &b) {
    return walkTogether(a.root, b.root, [](const zrPropTreeItem &x, const zrPropTreeItem &y) {
        return zrWEqual(x.name, y.name) && zrWEqual(x.value, y.value) && zrWEqual(x.parent, y.parent);
    });
}

// True when every item has a name that is not empty, as a save needs.
bool allNamed(const zrPropertyTree &tree) {
    return walkTogether(tree.root, tree.root, [](const zrPropTreeItem &x, const zrPropTreeItem &) {
        return x.name && *x.name;
    });
}

// A tree that loaded saves in the form to a file that loads back as the
// same tree and saves again to the same bytes, unless an item lacks a
// name, which fails the save.
void checkRoundTrip(zrPropertyTree &tree, bool wide, int output) {
    std::string first, second;
    bool saved = saveInto(tree, output, wide, &first);
    if (saved != allNamed(tree))
        std::abort();
    if (!saved)
        return;
    seekStart(output);
    zrPropertyTree again;
    if (!again.load(output) || !sameTree(tree, again))
        std::abort();
    if (!saveInto(again, output, wide, &second) || second != first)
        std::abort();
}

// Loads the input with the allocation after the first `succeed` ones
// failing: when a failure was injected, the load must fail, with status 12
// or, for an input that fails without one (plainStatus, else 0), with that
// status: a load that stopped at the input's fault still settles what it
// read, and a failure to do so keeps the reason it stopped.
void loadWithFailure(int input, long succeed, int plainStatus) {
    seekStart(input);
    zrPropertyTree tree;
    zrMemFaultConfig(succeed, 1);
    bool loaded = tree.load(input);
    int status = zrStatus();
    bool injected = zrMemFaultsInjected() > 0;
    zrMemFaultConfig(0, 0);
    bool explained = status == ZR_STATUS_NO_MEMORY || (plainStatus != 0 && status == plainStatus);
    if (injected && (loaded || !explained))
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
    bool loaded = tree.load(input);
    int plainStatus = loaded ? 0 : zrStatus();
    if (loaded) {
        for (bool wide : {false, true})
            checkRoundTrip(tree, wide, output);
    }
    loadWithFailure(input, static_cast<long>(size % 64), plainStatus);
    return 0;
}
