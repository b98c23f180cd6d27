// Block allocator released all at once. Blocks grow by a percentage; space
// left in older blocks is not reused.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grammar {

struct ArenaBlock {
    uint8_t* start;
    uint8_t* free;
    ArenaBlock* next;
    uint32_t size;  // bytes, a multiple of 4
};

class Arena {
public:
    static constexpr uint32_t kDefaultBlockSize = 10240;
    static constexpr int kDefaultGrowth = 20;
    // Every allocation is aligned for any object of the host.
    static constexpr size_t kAlignment = alignof(std::max_align_t);

    // -1 (or any negative value) takes the default; makes the first block.
    explicit Arena(int blockSize = -1, int growth = -1);
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Null when memory runs out; the caller sets the out-of-memory flag.
    void* allocate(size_t bytes);
    void freeAll();

    // The block list, newest first; used to hand blocks between arenas.
    ArenaBlock* blocks() const { return head_; }
    void setBlocks(ArenaBlock* list) { head_ = list; }

    uint32_t blockSize() const { return blockSize_; }

private:
    ArenaBlock* newBlock(uint32_t size);

    ArenaBlock* head_ = nullptr;
    uint32_t blockSize_;
    uint32_t growth_;
};

}  // namespace grammar
