// arena_test.cpp - zrArena: blocks apart and aligned, large blocks, failure
// and release.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/arena.h"
#include "base/mem.h"
#include "base/status.h"

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);

} // namespace

// Blocks of mixed sizes and alignments, some far larger than a chunk, never
// overlap, are aligned and keep their contents; release gives every chunk
// back.
TEST(Arena, BlocksAreDisjointAlignedAndReleasedTogether) {
    long before = zrMemLiveBlocks();
    zrArena arena;
    struct Block {
        unsigned char *at;
        size_t size;
    };
    std::vector<Block> blocks;
    const size_t sizes[] = {1, 24, 100, 17, 40000, 3, 300000, 64, 16383, 5};
    for (int round = 0; round < 50; ++round) {
        for (size_t size : sizes) {
            size_t align = blocks.size() % 3 == 0 ? 8 : blocks.size() % 3 == 1 ? 2 : kAlign;
            auto *at = static_cast<unsigned char *>(arena.allocate(size, align));
            ASSERT_NE(at, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % align, 0u);
            std::memset(at, static_cast<int>(blocks.size() & 0xFF), size);
            blocks.push_back({at, size});
        }
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block &b = blocks[i];
        for (size_t j = 0; j < b.size; j += 97)
            ASSERT_EQ(b.at[j], static_cast<unsigned char>(i & 0xFF)) << i;
    }
    EXPECT_GT(zrMemLiveBlocks(), before);
    arena.release();
    EXPECT_EQ(zrMemLiveBlocks(), before);
    EXPECT_NE(arena.allocate(10), nullptr); // usable again after a release
}

// Blocks of a small alignment follow each other without the padding that
// the default alignment would put between them.
TEST(Arena, BlocksOfSmallAlignmentPackClose) {
    zrArena arena;
    auto *first = static_cast<unsigned char *>(arena.allocate(24, 8));
    auto *second = static_cast<unsigned char *>(arena.allocate(13, 8));
    auto *third = static_cast<unsigned char *>(arena.allocate(8));
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(second - first, 24);
    EXPECT_EQ(third - second, 24); // 16 bytes, then padding up to the default alignment
    EXPECT_EQ(reinterpret_cast<uintptr_t>(third) % kAlign, 0u);
}

// A recycled arena hands out its old chunks again before it asks the heap
// for more; the ones a refill does not use go with releaseSpare, large
// blocks' chunks already with recycle.
TEST(Arena, RecycledChunksAreCarvedAgain) {
    long before = zrMemLiveBlocks();
    zrArena arena;
    auto fill = [&arena](int blocks) {
        for (int i = 0; i < blocks; ++i)
            ASSERT_NE(arena.allocate(1000), nullptr);
    };
    fill(200); // four chunks of 64 KiB
    ASSERT_NE(arena.allocate(100000), nullptr);
    long filled = zrMemLiveBlocks();
    arena.recycle();
    EXPECT_EQ(zrMemLiveBlocks(), filled - 1);
    zrMemFaultConfig(0, -1); // the heap refuses everything
    fill(120);
    long refused = zrMemFaultsInjected();
    zrMemFaultConfig(0, 0);
    EXPECT_EQ(refused, 0);
    arena.releaseSpare();
    EXPECT_EQ(zrMemLiveBlocks(), filled - 3); // two chunks used again, two more given back
    arena.release();
    EXPECT_EQ(zrMemLiveBlocks(), before);
}

// A chunk that cannot be had fails the block with status 12; the blocks
// handed out before stay valid and a later allocation may succeed.
TEST(Arena, FailedChunkGivesNullWithStatus12) {
    long before = zrMemLiveBlocks();
    {
        zrArena arena;
        auto *first = static_cast<char *>(arena.allocate(8));
        ASSERT_NE(first, nullptr);
        std::strcpy(first, "kept");
        zrMemFaultConfig(0, 1);
        errno = 0;
        EXPECT_EQ(arena.allocate(100000), nullptr);
        EXPECT_EQ(errno, ZR_STATUS_NO_MEMORY);
        zrMemFaultConfig(0, 0);
        EXPECT_STREQ(first, "kept");
        EXPECT_NE(arena.allocate(100000), nullptr);
    }
    EXPECT_EQ(zrMemLiveBlocks(), before);
}
