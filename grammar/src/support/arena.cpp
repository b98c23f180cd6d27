/*
 * Serves requests by moving a free pointer through the newest block of a chain, and releases the
 * chain as a whole. When the newest block lacks room, allocate raises the block size and puts a
 * new block in front.
 */
#include "grammar/src/support/arena.h"

#include "grammar/src/support/compilerstate.h"

namespace grammar {

namespace {

constexpr size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

Arena::Arena(int blockSize, int growth)
    : blockSize_(blockSize < 0 ? kDefaultBlockSize : static_cast<uint32_t>(roundUp(blockSize, 4))),
      growth_(growth < 0 ? kDefaultGrowth : static_cast<uint32_t>(growth)) {
    // If this fails, head_ stays null and the next allocate tries again with a new block.
    head_ = newBlock(blockSize_);
}

Arena::~Arena() { freeAll(); }

ArenaBlock* Arena::newBlock(uint32_t size) {
    // One heap block: the header, then the data, which starts aligned.
    const size_t header = roundUp(sizeof(ArenaBlock), kAlignment);
    auto* raw = static_cast<uint8_t*>(grammarAlloc(header + size));
    if (raw == nullptr) return nullptr;
    auto* block = reinterpret_cast<ArenaBlock*>(raw);
    block->start = raw + header;
    block->free = block->start;
    block->next = nullptr;
    block->size = size;
    return block;
}

void* Arena::allocate(size_t bytes) {
    // A request for 0 bytes still takes one alignment step, so it gets an address of its own.
    const size_t n = roundUp(bytes == 0 ? 1 : bytes, kAlignment);
    if (head_ != nullptr && static_cast<size_t>(head_->start + head_->size - head_->free) >= n) {
        void* p = head_->free;
        head_->free += n;
        return p;
    }
    // Keeps the rounded block size below within 32 bits.
    if (n > UINT32_MAX - 64) return nullptr;
    // Growth with integer division: 10240, 12280, 14720, ...
    const uint64_t grown = uint64_t(blockSize_) + uint64_t(blockSize_ / 100) * growth_;
    // A size of 1024 with growth 20 becomes 1024 + 10 * 20 = 1224; below 100 the division gives 0
    // and the size stays. Growth also stops before it would pass 32 bits.
    if (grown <= UINT32_MAX - 4) blockSize_ = static_cast<uint32_t>(grown);
    // A larger request gets a block of its own size, without raising blockSize_ to match.
    const size_t size = roundUp(n > blockSize_ ? n : blockSize_, 4);
    ArenaBlock* block = newBlock(static_cast<uint32_t>(size));
    if (block == nullptr) return nullptr;
    block->next = head_;
    head_ = block;
    void* p = block->free;
    block->free += n;
    return p;
}

void Arena::freeAll() {
    while (head_ != nullptr) {
        ArenaBlock* next = head_->next;
        grammarFree(head_);
        head_ = next;
    }
}

}  // namespace grammar
