// threadblock_test.cpp - each thread's block: zeroed at first, the same on
// every call of its thread, another on every other thread, and refused
// above the room.
#include "platform/threadblock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

constexpr size_t kSize = 100;

bool zeroed(const void *block) {
    const auto *bytes = static_cast<const unsigned char *>(block);
    return std::all_of(bytes, bytes + kSize, [](unsigned char b) { return b == 0; });
}

TEST(ThreadBlock, EachThreadHasItsOwnZeroedBlockThatItKeeps) {
    unsigned char *mine = static_cast<unsigned char *>(zrOsThreadBlock(kSize));
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(zeroed(mine));
    std::memset(mine, 0xA5, kSize);
    EXPECT_EQ(zrOsThreadBlock(kSize), mine);

    void *other = nullptr;
    bool otherZeroed = false;
    std::thread([&] {
        other = zrOsThreadBlock(kSize);
        otherZeroed = other && zeroed(other);
    }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, static_cast<void *>(mine));
    EXPECT_TRUE(otherZeroed);
    EXPECT_EQ(mine[kSize - 1], 0xA5);
}

// On a thread of its own, which has asked for no other size.
TEST(ThreadBlock, MoreThanTheRoomIsRefused) {
    void *tooLarge = &tooLarge, *room = nullptr;
    std::thread([&] {
        tooLarge = zrOsThreadBlock(kZrThreadBlockRoom + 1);
        room = zrOsThreadBlock(kZrThreadBlockRoom);
    }).join();
    EXPECT_EQ(tooLarge, nullptr);
    EXPECT_NE(room, nullptr);
}

} // namespace
