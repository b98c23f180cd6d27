// Chunked allocator for the nodes and tokens of the multi-stream structure.
// Allocations come from the top of the current chunk downward; a chunk whose
// allocations are all freed is recycled, and a mark lets a reset drop every
// allocation made after it at once.
#pragma once

#include <cstdint>

namespace plx {

constexpr int32_t PLX_POOL_CHUNK_SIZE = 4096;
constexpr int PLX_POOL_MARKS = 10;
constexpr int32_t PLX_POOL_SPARE_LIMIT = 10;

struct PoolChunk {
    PoolChunk* prev;  // newer chunk
    PoolChunk* next;  // older chunk
    int32_t used;
    int32_t live;
    unsigned char* data;
    unsigned char* last;
};

struct PoolMark {
    bool inUse;
    PoolChunk* chunk;
    const void* address;  // the latest allocation when the mark was taken
    int32_t used;
    int32_t live;
};

struct NodePool {
    PoolChunk* current;
    int32_t chunkSize;
    PoolMark marks[PLX_POOL_MARKS];
    PoolChunk* spare;
    int32_t spareCount;
};

// 1 when the first chunk could be made.
int nodePoolInit(NodePool* pool);
// Releases every chunk, spares included.
void nodePoolRelease(NodePool* pool);
// n bytes, 8-byte aligned; null when out of memory or n does not fit a chunk.
void* nodePoolAllocate(NodePool* pool, int32_t n);
void nodePoolFree(NodePool* pool, void* p);
// Index of the mark taken, or -1 when all are in use.
int nodePoolMark(NodePool* pool);
// Drops every allocation made after the mark whose address is `address`;
// frees the mark when asked. 0 when no such mark exists.
int nodePoolRollback(NodePool* pool, const void* address, bool freeMark);
// A fresh pool of one chunk; 1 on success.
int nodePoolReset(NodePool* pool);

}  // namespace plx
