#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "grammar/src/support/arena.h"
#include "grammar/src/support/compilerstate.h"

namespace grammar {

namespace {

std::vector<uint32_t> blockSizes(const Arena& arena) {
    std::vector<uint32_t> sizes;
    for (const ArenaBlock* b = arena.blocks(); b != nullptr; b = b->next)
        sizes.insert(sizes.begin(), b->size);  // oldest first
    return sizes;
}

TEST(Arena, BlocksGrowByIntegerPercent) {
    // The block size runs as the percentage says; each block is that size
    // rounded up to a multiple of 4.
    struct Case {
        int blockSize, growth;
        std::vector<uint32_t> sizes, blocks;
    } cases[] = {
        {100, 50, {100, 150, 200, 300}, {100, 152, 200, 300}},
        {-1, -1, {10240, 12280, 14720, 17660}, {10240, 12280, 14720, 17660}},  // +2040 = 102 x 20
        {10240, 20, {10240, 12280, 14720, 17660}, {10240, 12280, 14720, 17660}},
    };
    for (const Case& c : cases) {
        Arena arena(c.blockSize, c.growth);
        std::vector<uint32_t> sizes{arena.blockSize()};
        // Requests that fill each block force the next one.
        while (blockSizes(arena).size() < c.blocks.size()) {
            const size_t before = blockSizes(arena).size();
            ASSERT_NE(arena.allocate(arena.blocks()->size / 2 + 1), nullptr);
            if (blockSizes(arena).size() != before) sizes.push_back(arena.blockSize());
        }
        EXPECT_EQ(sizes, c.sizes) << c.blockSize << "/" << c.growth;
        EXPECT_EQ(blockSizes(arena), c.blocks) << c.blockSize << "/" << c.growth;
    }
}

TEST(Arena, LargeRequestGetsOwnRoundedBlockAndOldSpaceIsNotReused) {
    Arena arena(100, 50);
    void* small = arena.allocate(8);
    ASSERT_NE(small, nullptr);
    void* big = arena.allocate(1000);  // larger than the next size, 150
    ASSERT_NE(big, nullptr);
    const std::vector<uint32_t> sizes = blockSizes(arena);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1], 1008u);  // rounded to the host alignment
    EXPECT_EQ(sizes[1] % 4, 0u);
    // The space left in the first block is abandoned: the next request goes
    // to a new block even though it would fit there.
    ASSERT_NE(arena.allocate(16), nullptr);
    EXPECT_EQ(blockSizes(arena).size(), 3u);
    EXPECT_EQ(blockSizes(arena)[2], 200u);
}

TEST(Arena, AllocationsAreAlignedAndDisjoint) {
    Arena arena(256, 20);
    std::vector<uint8_t*> ptrs;
    for (size_t n = 1; n < 200; n += 7) {
        auto* p = static_cast<uint8_t*>(arena.allocate(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
        for (size_t i = 0; i < n; ++i) p[i] = uint8_t(n);
        ptrs.push_back(p);
    }
    size_t n = 1;
    for (uint8_t* p : ptrs) {
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(p[i], uint8_t(n));
        n += 7;
    }
}

TEST(Arena, FailedAllocationReturnsNullAndArenaStaysUsable) {
    Arena arena(64, 20);
    ASSERT_NE(arena.allocate(48), nullptr);
    grammarTestFailAllocations(0);
    EXPECT_EQ(arena.allocate(64), nullptr);
    EXPECT_NE(arena.allocate(64), nullptr);
}

TEST(Arena, BlocksHandOverBetweenArenas) {
    Arena giver(128, 20), taker(128, 20);
    auto* p = static_cast<uint32_t*>(giver.allocate(4));
    *p = 0xDEADBEEF;
    taker.freeAll();
    taker.setBlocks(giver.blocks());
    giver.setBlocks(nullptr);
    EXPECT_EQ(*p, 0xDEADBEEFu);  // still owned, now by the taker
    EXPECT_EQ(giver.blocks(), nullptr);
}

}  // namespace

}  // namespace grammar
