// Collection files: a 16-byte header, a table of block sizes, a table of
// block ids and the blocks, each padded to four bytes.
//
// The reader never converts byte order: counts, sizes and ids are reported
// as stored. Users of big-endian collections swap them themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

// Return codes of the collection reader (facility 4).
constexpr uint32_t EDU_RC_OK = 0;
constexpr uint32_t EDU_RC_OPEN_FAILED = 0x40024;
constexpr uint32_t EDU_RC_READ_FAILED = 0x40026;
constexpr uint32_t EDU_RC_BUFFER_TOO_SMALL = 0x4002A;
constexpr uint32_t EDU_RC_BAD_TYPE = 0x4003B;
constexpr uint32_t EDU_RC_NO_COLLECTION = 0x44003;
constexpr uint32_t EDU_RC_BAD_VERSION = 0x4400D;
constexpr uint32_t EDU_RC_BLOCK_NOT_FOUND = 0x48000;

constexpr uint32_t EDU_HEADER_SIZE = 16;
constexpr uint32_t EDU_MIN_FILE_SIZE = 26;
constexpr uint8_t EDU_SIGNATURE = 0x5A;
constexpr uint8_t EDU_VERSION_MAJOR = 2;
constexpr uint8_t EDU_VERSION_MINOR = 0;
constexpr uint8_t EDU_TYPE_LITTLE_ENDIAN = 0;
constexpr uint8_t EDU_TYPE_BIG_ENDIAN = 1;
constexpr uint8_t EDU_TYPE_LIMIT = 5;  // data types 0..4 are accepted

// A collection loaded whole into a buffer that the caller owns. The loader
// records how many bytes of the buffer hold the file, so that the queries
// never look past them.
struct EduCollection {
    uint8_t* pBuffer = nullptr;  // caller's buffer
    uint32_t ulLoadedSize = 0;   // bytes of the file in the buffer
};

// With pEduCollection null, or its buffer null: stores the file size in
// *pulBufSize and returns 0 without looking at the content. Otherwise
// *pulBufSize holds the buffer size on entry and the file size on success.
uint32_t eduLoadCollection(const char* pszFileName, EduCollection* pEduCollection, uint32_t* pulBufSize);

// Header checks of a loaded collection, then its data type byte and its
// block count as stored.
uint32_t eduQueryCollection(const EduCollection* pEduCollection, uint8_t* pucEduDataType,
                            uint32_t* pulEduCollectionBlockCount);

// The first block with the id (tables read as stored). A block that does not
// lie inside the loaded file is not returned: 0x48000, as for a missing id.
uint32_t eduGetBlockByID(const EduCollection* pEduCollection, uint32_t ulEduBlockId, uint32_t* pulSize,
                         const uint8_t** ppBlock);

// Size of an open file; the file is rewound.
uint32_t eduGetFileSize(FILE* file, uint32_t* pulSize);

// Reads the first 16 bytes into header and checks them; rewinds in every case.
uint32_t eduReadHeader(FILE* file, uint8_t header[EDU_HEADER_SIZE]);

uint32_t eduCheckHeader(const uint8_t* header);
uint32_t eduCheckSignature(const uint8_t* header);
uint32_t eduCheckVersion(const uint8_t* header);
uint32_t eduCheckType(const uint8_t* header);
