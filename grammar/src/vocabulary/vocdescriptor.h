// Descriptors of FSG, FSG-with-pools and vocabulary images: what an image
// holds, read without loading it.
//
// A descriptor is one heap block (grammarFree) of 32-bit little-endian
// words followed by the bytes and strings it carries. Every word that
// stands for an address holds a byte offset from the start of the block
// that the caller receives, also inside nested descriptors.
//
// FSG descriptor (13 words, then the extern names, single-byte, each with
// its terminator, in image order without duplicates):
//   0 kind (512 or 1024), 1 52, 2 total size, 3 kind 1024: the pools
//   block's task id read as a decimal number, 4 0, 5 0, 6 kind 1024: tag
//   area length, 7 kind 1024: number of baseforms, 8 states, 9 arc
//   records, 10 0, 11 words, 12 offset of the names.
//
// Vocabulary descriptor (kind 2048): 8 words (2048, 32, total size, body
// version, grammars G, string mode, homophone setting, offset of the task
// id copy), then G entries back to back, each entry's words immediately
// followed by the bytes it carries and its word 2 giving its own size (so
// entry k + 1 starts word 2 bytes after entry k; entries are not padded),
// then the task id, single-byte with its terminator. A pools record is
// described by an FSG descriptor of kind 1024; any other record by 14
// words: 0 10240 for record type 0, else 2048, 1 56, 2 56 + the carried
// extern names, 3 0, 4 0, 5 to 7 record words 24 to 26, 8 nodes, 9 links,
// 10 leafemes, 11 words, 12 externs, 13 offset of the copy of the word
// table's extern names (its bytes from the word-10 to the word-12 offset).
//
// Vocabulary set descriptor (kind 2112): 3 words (2112, 12, total size),
// the vocabulary descriptor, then the CFGS descriptor of the container
// behind the image.
#pragma once

#include <cstdint>

namespace grammar {

// kind 512 or 1024 (which also checks the pools block). 0, -32 (not one
// grammar), -33 (no FSG magic, no pools signature, or a section outside
// the length) or -50. size (may be null) gets the block size.
int fsgReadDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor, uint32_t* size);

// kind 2048 or 2112. 0, -102 (no "VOCS" where the image must begin; no
// "SETS" for a set), -104 (a part outside the image), an FSG or CFGS
// descriptor's failure, or -50. size (may be null) gets the block size.
int vocReadDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor, uint32_t* size);

}  // namespace grammar
