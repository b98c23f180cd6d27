// RIFF file reading: open, descend into the RIFF form and into chunks, read,
// ascend and close. Chunks are word-aligned (a pad byte follows an odd
// size); sizes are reported as stored, so callers check them against the
// file size themselves. All numbers in the file are little-endian.
#pragma once

#include <cstdint>

constexpr uint32_t pkFourCC(char a, char b, char c, char d) {
    return uint32_t{static_cast<uint8_t>(a)} | uint32_t{static_cast<uint8_t>(b)} << 8 |
           uint32_t{static_cast<uint8_t>(c)} << 16 | uint32_t{static_cast<uint8_t>(d)} << 24;
}

inline constexpr uint32_t PK_FOURCC_RIFF = pkFourCC('R', 'I', 'F', 'F');
inline constexpr uint32_t PK_FOURCC_LIST = pkFourCC('L', 'I', 'S', 'T');

// Descend flags: find the chunk with the given id, or the RIFF form with the
// given form type; without either, descend into the chunk at the position.
inline constexpr uint32_t PK_RIFF_FIND_CHUNK = 0x10;
inline constexpr uint32_t PK_RIFF_FIND_RIFF = 0x20;

// Results.
inline constexpr uint32_t PK_RIFF_OK = 0;
inline constexpr uint32_t PK_RIFF_ERR_NOT_FOUND = 265;  // no such chunk before the end
inline constexpr uint32_t PK_RIFF_ERR_CANNOT_READ = 266;
inline constexpr uint32_t PK_RIFF_ERR_CANNOT_SEEK = 268;
inline constexpr uint32_t PK_RIFF_ERR_BAD_ARGUMENT = 87;

struct PkRiffChunk {
    uint32_t ckid = 0;
    uint32_t cksize = 0;      // as stored
    uint32_t fccType = 0;     // form or list type of RIFF and LIST chunks
    uint64_t dataOffset = 0;  // file offset of the chunk's data (RIFF/LIST: of the type)
};

struct PkRiffFile;

// Opens the file for reading; null when it cannot be opened.
PkRiffFile* pkRiffOpen(const char* path);
void pkRiffClose(PkRiffFile* file);

// Descends into a chunk that starts at or after the current position and,
// when parent is given, ends its search at the parent's end. On success the
// position is at the chunk's data (after the type for RIFF and LIST).
// With PK_RIFF_FIND_CHUNK, chunk->ckid names the chunk; with
// PK_RIFF_FIND_RIFF, chunk->fccType names the form type.
uint32_t pkRiffDescend(PkRiffFile* file, PkRiffChunk* chunk, const PkRiffChunk* parent, uint32_t flags);

// Moves past the end of the chunk and its pad byte.
uint32_t pkRiffAscend(PkRiffFile* file, const PkRiffChunk* chunk);

// Reads up to count bytes at the position; the number read, or -1 on a bad
// argument.
int64_t pkRiffRead(PkRiffFile* file, void* buffer, int64_t count);

// The size of the open file in bytes.
uint64_t pkRiffFileSize(const PkRiffFile* file);
