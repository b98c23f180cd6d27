/*
 * Hands out small blocks from fixed-size chunks, filling each chunk from its top down. Every block
 * is preceded by a pointer to its chunk, so a free finds the chunk directly and lowers its live
 * count; space is regained when that count reaches zero, not block by block. Chunks form a list
 * from the current one to the oldest, and emptied older chunks go to a short spare list that is
 * used before the heap. A mark records the fill state of the current chunk, and a rollback returns
 * to it by dropping newer chunks.
 */
#include "synth/runtime/nodepool.h"

#include <cstdlib>
#include <cstring>

namespace plx {

namespace {

// Each allocation is preceded by a reference to its chunk.
constexpr int32_t kReference = 8;

PoolChunk* newChunk(int32_t size) {
    auto* chunk = static_cast<PoolChunk*>(std::calloc(1, sizeof(PoolChunk)));
    if (chunk == nullptr) return nullptr;
    chunk->data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (chunk->data == nullptr) {
        std::free(chunk);
        return nullptr;
    }
    chunk->last = chunk->data + size - 1;
    return chunk;
}

void releaseChunk(PoolChunk* chunk) {
    std::free(chunk->data);
    std::free(chunk);
}

void releaseList(PoolChunk* chunk) {
    while (chunk != nullptr) {
        PoolChunk* older = chunk->next;
        releaseChunk(chunk);
        chunk = older;
    }
}

// A spare or new chunk, emptied.
PoolChunk* takeChunk(NodePool* pool) {
    PoolChunk* chunk = pool->spare;
    if (chunk != nullptr) {
        pool->spare = chunk->next;
        --pool->spareCount;
    } else {
        chunk = newChunk(pool->chunkSize);
        if (chunk == nullptr) return nullptr;
    }
    // A spare still carries its link into the spare list, which must not follow it into the pool's
    // list.
    chunk->prev = chunk->next = nullptr;
    chunk->used = 0;
    chunk->live = 0;
    return chunk;
}

void unlink(NodePool* pool, PoolChunk* chunk) {
    if (chunk->prev != nullptr) chunk->prev->next = chunk->next;
    if (chunk->next != nullptr) chunk->next->prev = chunk->prev;
    if (pool->current == chunk) pool->current = chunk->next;
    chunk->prev = chunk->next = nullptr;
}

void recycle(NodePool* pool, PoolChunk* chunk) {
    if (pool->spareCount < PLX_POOL_SPARE_LIMIT) {
        chunk->next = pool->spare;
        pool->spare = chunk;
        ++pool->spareCount;
    } else {
        releaseChunk(chunk);
    }
}

// Gives the address the caller received, past the chunk reference: with 24 bytes used in a chunk
// of 4096 it is offset 4080. Marks are looked up by this value, and an empty chunk yields null.
const void* latestAllocation(const PoolChunk* chunk, int32_t chunkSize) {
    if (chunk->used == 0) return nullptr;
    return chunk->data + chunkSize - chunk->used + kReference;
}

}  // namespace

// The old contents are wiped without being freed, so a pool in use must be released first, as
// nodePoolReset does.
int nodePoolInit(NodePool* pool) {
    std::memset(static_cast<void*>(pool), 0, sizeof(NodePool));
    pool->chunkSize = PLX_POOL_CHUNK_SIZE;
    pool->current = takeChunk(pool);
    return pool->current != nullptr ? 1 : 0;
}

void nodePoolRelease(NodePool* pool) {
    releaseList(pool->current);
    releaseList(pool->spare);
    pool->current = nullptr;
    pool->spare = nullptr;
    pool->spareCount = 0;
    // Marks point into chunks that are now freed, so they are dropped as well. With current null,
    // allocation and marking refuse until the pool is set up again.
    for (PoolMark& mark : pool->marks) mark = PoolMark{};
}

void* nodePoolAllocate(NodePool* pool, int32_t n) {
    if (pool->current == nullptr || n < 0 || n > pool->chunkSize) return nullptr;
    // Adds the reference and rounds up to a multiple of 8, so 20 bytes take 32. With chunks of
    // 4096 the largest request that fits is 4080, which takes 4088; 4081 would round to 4096 and
    // is refused.
    const int32_t size = (n + kReference + 7) & ~7;
    if (size >= pool->chunkSize) return nullptr;
    if (pool->current->used + size >= pool->chunkSize) {
        PoolChunk* chunk = takeChunk(pool);
        if (chunk == nullptr) return nullptr;
        chunk->next = pool->current;
        pool->current->prev = chunk;
        pool->current = chunk;
    }
    PoolChunk* chunk = pool->current;
    chunk->used += size;
    ++chunk->live;
    unsigned char* block = chunk->data + pool->chunkSize - chunk->used;
    std::memcpy(block, &chunk, sizeof(chunk));
    return block + kReference;
}

void nodePoolFree(NodePool* pool, void* p) {
    if (p == nullptr) return;
    PoolChunk* chunk = nullptr;
    std::memcpy(&chunk, static_cast<unsigned char*>(p) - kReference, sizeof(chunk));
    // While other blocks in the chunk are live, nothing but the count changes. The current chunk
    // is rewound in place when it empties, because the pool needs a chunk to allocate from.
    if (--chunk->live > 0) return;
    if (chunk == pool->current) {
        chunk->used = 0;
        chunk->live = 0;
        return;
    }
    unlink(pool, chunk);
    recycle(pool, chunk);
}

int nodePoolMark(NodePool* pool) {
    if (pool->current == nullptr) return -1;
    for (int i = 0; i < PLX_POOL_MARKS; ++i) {
        PoolMark& mark = pool->marks[i];
        if (mark.inUse) continue;
        mark.inUse = true;
        mark.chunk = pool->current;
        mark.address = latestAllocation(pool->current, pool->chunkSize);
        mark.used = pool->current->used;
        mark.live = pool->current->live;
        return i;
    }
    return -1;
}

// Uses the first mark in use with this address; null matches a mark taken on an empty chunk. Newer
// chunks go straight back to the heap rather than to the spare list, and pointers into them become
// invalid.
int nodePoolRollback(NodePool* pool, const void* address, bool freeMark) {
    for (PoolMark& mark : pool->marks) {
        if (!mark.inUse || mark.address != address) continue;
        // The marked chunk may have been recycled since; then nothing is undone.
        PoolChunk* chunk = pool->current;
        while (chunk != nullptr && chunk != mark.chunk) chunk = chunk->next;
        if (chunk == nullptr) return 0;
        while (pool->current != mark.chunk) {
            PoolChunk* newer = pool->current;
            pool->current = newer->next;
            pool->current->prev = nullptr;
            releaseChunk(newer);
        }
        pool->current->used = mark.used;
        pool->current->live = mark.live;
        if (freeMark) mark = PoolMark{};
        return 1;
    }
    return 0;
}

int nodePoolReset(NodePool* pool) {
    nodePoolRelease(pool);
    return nodePoolInit(pool);
}

}  // namespace plx
