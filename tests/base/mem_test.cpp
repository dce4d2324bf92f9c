// mem_test.cpp - the module allocator: the fault hook that fails chosen
// allocations, and the live-block count that finds leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/mem.h"

namespace {

// Drives the allocator with its fault hook and checks the outcome by two counters, the faults
// injected and the blocks alive. zrMemFaultConfig takes how many allocations succeed first and how
// many then fail. Live blocks are compared with a count taken at the start of the test, since
// other code may hold blocks of its own. The hook's setting outlives a test, so the fixture turns
// it off afterwards.
class Mem : public ::testing::Test {
protected:
    void TearDown() override { zrMemFaultConfig(0, 0); }
};

// Runs `n` allocations and frees them: "S" for each that succeeded, "F"
// for each that failed.
std::string pattern(int n) {
    std::string seen;
    for (int i = 0; i < n; ++i) {
        void *block = zrMemAlloc(16);
        seen += block ? 'S' : 'F';
        // Also reached with null after a failed allocation, which the allocator accepts.
        zrMemFree(block);
    }
    return seen;
}

struct Counted {
    ZR_HEAP_OBJECT
    int payload[4];
};

} // namespace

// {1, 2} lets one allocation pass, fails two and lets the rest pass: "SFFSSS". A fail count of -1
// fails without end, and {9, 1} places its fault beyond the six allocations made here.
TEST_F(Mem, FaultHookFailsTheChosenAllocations) {
    struct Case {
        long succeed, fail;
        const char *seen;
    } cases[] = {
        {0, 0, "SSSSSS"}, {5, 0, "SSSSSS"}, {0, 1, "FSSSSS"}, {2, 1, "SSFSSS"},
        {1, 2, "SFFSSS"}, {3, -1, "SSSFFF"}, {0, -1, "FFFFFF"}, {9, 1, "SSSSSS"},
    };
    for (const Case &c : cases) {
        zrMemFaultConfig(c.succeed, c.fail);
        EXPECT_EQ(pattern(6), c.seen) << c.succeed << "," << c.fail;
        // The hook is not switched off between cases, so this also shows that each configuration
        // starts the fault count again from zero.
        EXPECT_EQ(zrMemFaultsInjected(), std::count(c.seen, c.seen + 6, 'F'))
            << c.succeed << "," << c.fail;
    }
    zrMemFaultConfig(0, 0);
    EXPECT_EQ(pattern(3), "SSS");
    EXPECT_EQ(zrMemFaultsInjected(), 0);
}

TEST_F(Mem, FailedReallocKeepsTheBlockAndItsContent) {
    char *block = zrMemAllocArray<char>(4);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abc", 4);
    long live = zrMemLiveBlocks();
    zrMemFaultConfig(0, 1);
    // On failure the old block still belongs to the caller, who must go on using or freeing it.
    EXPECT_EQ(zrMemReallocArray(block, 4096), nullptr);
    EXPECT_EQ(zrMemFaultsInjected(), 1);
    EXPECT_STREQ(block, "abc");
    EXPECT_EQ(zrMemLiveBlocks(), live);
    // The single fault is spent, so the same request now succeeds. From here on only `grown` may
    // be used.
    char *grown = zrMemReallocArray(block, 4096);
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "abc");
    // A realloc replaces a block, so the number of live blocks stays the same.
    EXPECT_EQ(zrMemLiveBlocks(), live);
    zrMemFree(grown);
    EXPECT_EQ(zrMemLiveBlocks(), live - 1);
}

TEST_F(Mem, LiveBlocksCountEveryWayInAndOut) {
    long live = zrMemLiveBlocks();
    void *empty = zrMemAlloc(0); // a real, distinct block
    void *fromNull = zrMemRealloc(nullptr, 8);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(fromNull, nullptr);
    EXPECT_NE(empty, fromNull);
    EXPECT_EQ(zrMemLiveBlocks(), live + 2);
    zrMemFree(nullptr);
    EXPECT_EQ(zrMemLiveBlocks(), live + 2);
    zrMemFree(empty);
    zrMemFree(fromNull);
    EXPECT_EQ(zrMemLiveBlocks(), live);

    // A realloc from null is an allocation for the hook, too.
    zrMemFaultConfig(0, 1);
    EXPECT_EQ(zrMemRealloc(nullptr, 8), nullptr);
    EXPECT_EQ(zrMemLiveBlocks(), live);
}

TEST_F(Mem, HeapObjectsDrawFromTheSameAllocator) {
    long live = zrMemLiveBlocks();
    zrMemFaultConfig(0, 1);
    // The nothrow form turns the failed allocation into a null pointer, and no constructor runs.
    EXPECT_EQ(new (std::nothrow) Counted, nullptr);
    Counted *object = new (std::nothrow) Counted;
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(zrMemLiveBlocks(), live + 1);
    delete object;
    EXPECT_EQ(zrMemLiveBlocks(), live);
}
