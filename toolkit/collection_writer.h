// Collection writer: header and tables, then each block padded to four bytes.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes the 16-byte header, the n block sizes and the n block ids. With
// bigEndian the type byte is 1 and the count, the total size and every table
// entry are written byte-swapped; the caller's two arrays are swapped in
// place. Returns 0, or -1 when a write failed.
int writeCollectionHeader(FILE* file, uint32_t count, uint32_t totalSize, bool bigEndian, uint32_t* sizes,
                          uint32_t* ids);

// Writes the block in pieces of at most 1024 bytes, then zero bytes up to a
// multiple of 4. Returns 0, or -1 when a write failed.
int writeCollectionBlock(FILE* file, const void* data, uint32_t size);

// Total size as stored in the header: 16 + 8n + the block sizes.
uint32_t collectionTotalSize(uint32_t count, const uint32_t* sizes);
