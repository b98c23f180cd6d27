/*
 * Exercises the chunked allocator that hands out blocks, takes them back one at a time, and can
 * drop everything allocated after a mark. Tests read the pool's fields directly to see which chunk
 * is current, how many are chained behind it and how many wait as spares. Each test gets a newly
 * initialised pool, which TearDown releases.
 */
#include "synth/runtime/nodepool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

using namespace plx;

namespace {

class NodePoolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(nodePoolInit(&pool_), 1); }
    void TearDown() override { nodePoolRelease(&pool_); }

    // Follows the chain from the current chunk. Chunks on the spare list are not in it and are not
    // counted.
    int chunkCount() const {
        int n = 0;
        for (const PoolChunk* c = pool_.current; c != nullptr; c = c->next) ++n;
        return n;
    }

    NodePool pool_{};
};

TEST_F(NodePoolTest, AllocationsAreAlignedDistinctAndWritable) {
    std::set<uintptr_t> seen;
    std::vector<void*> blocks;
    // Sizes run from 1 to 40, so most are not multiples of 8 and alignment has to come from the
    // pool. Each block is filled with its own index, so an overlap with a later block would show
    // in the final check.
    for (int i = 0; i < 600; ++i) {
        const int32_t n = 1 + i % 40;
        void* p = nodePoolAllocate(&pool_, n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        std::memset(p, i & 0xFF, static_cast<size_t>(n));
        EXPECT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(p)).second);
        blocks.push_back(p);
    }
    EXPECT_GT(chunkCount(), 1);
    // Contents survive later allocations.
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[0], static_cast<unsigned char>(i & 0xFF)) << i;
    }
}

TEST_F(NodePoolTest, OversizedRequestsFail) {
    // Even 8 bytes less than a chunk is too much for one block, so a request cannot count on the
    // full chunk size.
    EXPECT_EQ(nodePoolAllocate(&pool_, PLX_POOL_CHUNK_SIZE), nullptr);
    EXPECT_EQ(nodePoolAllocate(&pool_, PLX_POOL_CHUNK_SIZE - 8), nullptr);
    EXPECT_EQ(nodePoolAllocate(&pool_, -1), nullptr);
    EXPECT_NE(nodePoolAllocate(&pool_, 2000), nullptr);
}

TEST_F(NodePoolTest, FreedChunksAreRecycled) {
    std::vector<void*> first;
    PoolChunk* firstChunk = pool_.current;
    while (pool_.current == firstChunk) first.push_back(nodePoolAllocate(&pool_, 100));
    void* inSecond = first.back();  // the allocation that opened the second chunk
    first.pop_back();
    // Once its last block is freed, the first chunk leaves the chain and becomes a spare. It can
    // do so because the second chunk is current by now; a current chunk that runs empty stays
    // where it is with used back at 0.
    for (void* p : first) nodePoolFree(&pool_, p);
    EXPECT_EQ(pool_.spareCount, 1);
    EXPECT_EQ(chunkCount(), 1);
    // Emptying the current chunk keeps it current.
    nodePoolFree(&pool_, inSecond);
    EXPECT_EQ(pool_.current->used, 0);
    EXPECT_EQ(pool_.spareCount, 1);
    // A new chunk comes from the spare list.
    while (pool_.spareCount == 1) ASSERT_NE(nodePoolAllocate(&pool_, 100), nullptr);
    EXPECT_EQ(pool_.current, firstChunk);
}

TEST_F(NodePoolTest, RollbackDropsEverythingAfterTheMark) {
    nodePoolAllocate(&pool_, 24);
    void* last = nodePoolAllocate(&pool_, 24);
    const int mark = nodePoolMark(&pool_);
    ASSERT_GE(mark, 0);
    void* afterMark = nodePoolAllocate(&pool_, 24);
    for (int i = 0; i < 200; ++i) nodePoolAllocate(&pool_, 64);
    ASSERT_GT(chunkCount(), 1);
    EXPECT_EQ(nodePoolRollback(&pool_, afterMark, false), 0);  // no mark there
    // A mark is found by the last block allocated before it, so last works here and afterMark does
    // not. The rollback keeps the two earlier blocks and restores the fill position, which is why
    // the next block of 24 gets the address of afterMark again.
    EXPECT_EQ(nodePoolRollback(&pool_, last, false), 1);
    EXPECT_EQ(chunkCount(), 1);
    EXPECT_EQ(pool_.current->live, 2);
    EXPECT_EQ(nodePoolAllocate(&pool_, 24), afterMark);
    // The mark stays for the next reset unless freed.
    EXPECT_EQ(nodePoolRollback(&pool_, last, true), 1);
    EXPECT_EQ(nodePoolRollback(&pool_, last, true), 0);
}

TEST_F(NodePoolTest, TenMarksAtMost) {
    for (int i = 0; i < PLX_POOL_MARKS; ++i) EXPECT_EQ(nodePoolMark(&pool_), i);
    EXPECT_EQ(nodePoolMark(&pool_), -1);
}

TEST_F(NodePoolTest, ResetLeavesOneEmptyChunk) {
    for (int i = 0; i < 200; ++i) nodePoolAllocate(&pool_, 64);
    nodePoolMark(&pool_);
    // Unlike freeing, a reset keeps no spare chunks. It also forgets the marks, so numbering
    // starts again at 0.
    ASSERT_EQ(nodePoolReset(&pool_), 1);
    EXPECT_EQ(chunkCount(), 1);
    EXPECT_EQ(pool_.current->used, 0);
    EXPECT_EQ(pool_.spareCount, 0);
    EXPECT_EQ(nodePoolMark(&pool_), 0);
}

}  // namespace
