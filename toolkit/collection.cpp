// Collection reader: loads a collection file into the caller's buffer and
// finds its blocks, never reading outside the loaded bytes.
#include "toolkit/collection.h"

#include "syslayer/byteorder.h"
#include "syslayer/raltrace.h"

// Trace lines of the reader go to module 4 when its level is above the
// line's threshold: 1 internal errors, 2 entry and exit, 3 header failures,
// 4 inputs.
#define EDU_TRACE(threshold, ...)                                                             \
    do {                                                                                      \
        if (ralTraceLevel(RAL_TRACE_EDU) > (threshold)) ralTrace(RAL_TRACE_EDU, __VA_ARGS__); \
    } while (0)

namespace {

// Each label is six characters wide, which keeps the trace lines aligned.
constexpr const char* kEntry = "Entry-";
constexpr const char* kExit = " Exit-";
constexpr const char* kError = "ERROR-";
constexpr const char* kInput = "      ";

// Offset of the first block: header plus both tables, in 64 bits so that a
// damaged count cannot wrap.
uint64_t tablesEnd(uint64_t count) { return EDU_HEADER_SIZE + 8 * count; }

// 5 becomes 8 and 8 stays 8. In 64 bits a size close to the 32-bit limit rounds up without
// wrapping to 0.
uint64_t roundUp4(uint64_t size) { return (size + 3) & ~uint64_t{3}; }

// The reader takes a loaded collection's words in host order.
uint32_t hostU32(const uint8_t* p) { return endian::read32(p, endian::native); }

// Reads the whole file into the buffer; the buffer is at least fileSize long.
uint32_t readWhole(FILE* file, uint8_t* buffer, uint32_t fileSize, uint32_t bufSize) {
    // With an element size of 1 the result is a byte count, so a short read shows up exactly.
    // bufSize serves the trace line alone.
    size_t got = std::fread(buffer, 1, fileSize, file);
    if (got != fileSize) {
        uint32_t rc = EDU_RC_READ_FAILED;
        EDU_TRACE(1, "%s Internal Error-fread() size [%lu] != ulFileSize[%lu] too small for file [%lu] Err=%d\n",
                  kError, static_cast<unsigned long>(got), static_cast<unsigned long>(fileSize),
                  static_cast<unsigned long>(bufSize), static_cast<int>(rc));
        return rc;
    }
    return EDU_RC_OK;
}

// Works either as a size query or as a load. Everything that can be checked from the size and the
// header is checked before the caller's buffer is written.
uint32_t loadInto(FILE* file, EduCollection* coll, uint32_t* pulBufSize) {
    uint32_t fileSize = 0;
    uint32_t rc = eduGetFileSize(file, &fileSize);
    if (rc != EDU_RC_OK) return rc;
    // Without a buffer the caller just learns the file size. This comes before the checks below,
    // so a size returned here does not mean that the file is a collection.
    if (coll == nullptr || coll->pBuffer == nullptr) {
        *pulBufSize = fileSize;
        return EDU_RC_OK;
    }
    uint32_t bufSize = *pulBufSize;
    if (fileSize < EDU_MIN_FILE_SIZE) return EDU_RC_NO_COLLECTION;
    // *pulBufSize is left as it was: for a 500-byte file and a 400-byte buffer the caller still
    // reads 400 and has to query the size separately.
    if (fileSize > bufSize) {
        rc = EDU_RC_BUFFER_TOO_SMALL;
        EDU_TRACE(1, "%s Internal Error-pulBufSize [%lu] too small for file [%lu] Err=%d\n", kError,
                  static_cast<unsigned long>(bufSize), static_cast<unsigned long>(fileSize), static_cast<int>(rc));
        return rc;
    }
    uint8_t header[EDU_HEADER_SIZE];
    // The header goes to a local array first. eduReadHeader rewinds the file, so readWhole starts
    // again at byte 0.
    rc = eduReadHeader(file, header);
    if (rc != EDU_RC_OK) return rc;
    // The tables must fit in the file, counted in the file's own byte order.
    const endian::Order order = endian::orderFor(header[8] == EDU_TYPE_BIG_ENDIAN);
    // Each block takes 8 bytes in the tables, 4 for its size and 4 for its id, so a count of 10
    // needs 80 bytes after the header. Read in the wrong order, a count of 1 would appear as
    // 0x01000000.
    if (tablesEnd(endian::read32(header + 4, order)) > fileSize) return EDU_RC_NO_COLLECTION;
    rc = readWhole(file, coll->pBuffer, fileSize, bufSize);
    if (rc != EDU_RC_OK) return rc;
    // Set after a complete read; findBlock uses it as the limit for every table and block access.
    coll->ulLoadedSize = fileSize;
    *pulBufSize = fileSize;
    return EDU_RC_OK;
}

// Header checks on a loaded collection; refuses one that is not loaded.
uint32_t checkLoaded(const EduCollection* coll) {
    // The size test has to precede eduCheckHeader, which reads fixed offsets and has no length to
    // check them against.
    if (coll == nullptr || coll->pBuffer == nullptr || coll->ulLoadedSize < EDU_HEADER_SIZE)
        return EDU_RC_NO_COLLECTION;
    return eduCheckHeader(coll->pBuffer);
}

}  // namespace

// Needs at least the first two header bytes; the header checks receive no length, so the caller
// answers for it.
uint32_t eduCheckSignature(const uint8_t* header) {
    if (header == nullptr) return EDU_RC_NO_COLLECTION;
    if (header[0] != EDU_SIGNATURE || header[1] != EDU_SIGNATURE) {
        EDU_TRACE(3, "%s Internal Error-Collection signature = [0x%02X,0x%02X] Err=%d\n", kError, header[0], header[1],
                  static_cast<int>(EDU_RC_NO_COLLECTION));
        return EDU_RC_NO_COLLECTION;
    }
    return EDU_RC_OK;
}

uint32_t eduCheckVersion(const uint8_t* header) {
    if (header == nullptr) return EDU_RC_NO_COLLECTION;
    // Both numbers must match exactly: an older version is refused just like a newer one.
    if (header[2] != EDU_VERSION_MAJOR || header[3] != EDU_VERSION_MINOR) {
        EDU_TRACE(3, "%s Internal Error-Collection version [%d.%d] higher than edu API's [%d.%d] Err=%d\n", kError,
                  header[2], header[3], EDU_VERSION_MAJOR, EDU_VERSION_MINOR, static_cast<int>(EDU_RC_BAD_VERSION));
        return EDU_RC_BAD_VERSION;
    }
    return EDU_RC_OK;
}

uint32_t eduCheckType(const uint8_t* header) {
    if (header == nullptr) return EDU_RC_NO_COLLECTION;
    // The same byte also tells loadInto the byte order of the file, so values from the limit
    // upwards are refused.
    if (header[8] >= EDU_TYPE_LIMIT) {
        EDU_TRACE(3, "%s Internal Error-Collection type [%d] unknown Err=%d\n", kError, header[8],
                  static_cast<int>(EDU_RC_BAD_TYPE));
        return EDU_RC_BAD_TYPE;
    }
    return EDU_RC_OK;
}

uint32_t eduCheckHeader(const uint8_t* header) {
    if (header == nullptr) return EDU_RC_NO_COLLECTION;
    // The first failing check decides the result. The signature is tested first, so an unrelated
    // file is reported as no collection and not as a wrong version.
    uint32_t rc = eduCheckSignature(header);
    if (rc == EDU_RC_OK) rc = eduCheckVersion(header);
    if (rc == EDU_RC_OK) rc = eduCheckType(header);
    return rc;
}

uint32_t eduGetFileSize(FILE* file, uint32_t* pulSize) {
    if (file == nullptr || pulSize == nullptr) return EDU_RC_READ_FAILED;
    if (std::fseek(file, 0, SEEK_END) != 0) return EDU_RC_READ_FAILED;
    long end = std::ftell(file);
    // Rewound before the result is examined, so the caller finds the stream at its start even when
    // the size is refused.
    std::rewind(file);
    // ftell returns -1 on failure. Where long has 64 bits, a file too large for a 32-bit size is
    // refused here, before the cast could cut the value.
    if (end < 0 || static_cast<unsigned long>(end) > UINT32_MAX) return EDU_RC_READ_FAILED;
    *pulSize = static_cast<uint32_t>(end);
    return EDU_RC_OK;
}

uint32_t eduReadHeader(FILE* file, uint8_t header[EDU_HEADER_SIZE]) {
    if (file == nullptr || header == nullptr) return EDU_RC_READ_FAILED;
    size_t got = std::fread(header, 1, EDU_HEADER_SIZE, file);
    // A file shorter than the header sets the end-of-file state; rewind clears it and goes back to
    // the start for the next read.
    std::rewind(file);
    if (got != EDU_HEADER_SIZE) {
        EDU_TRACE(1, "%s Internal Error-fread() while checking header Err=%d\n", kError,
                  static_cast<int>(EDU_RC_READ_FAILED));
        return EDU_RC_READ_FAILED;
    }
    return eduCheckHeader(header);
}

// Meant to be called twice: first without a buffer to get the size, then with a buffer of at least
// that size and its length in *pulBufSize. After a successful load *pulBufSize holds the number of
// bytes loaded.
uint32_t eduLoadCollection(const char* pszFileName, EduCollection* pEduCollection, uint32_t* pulBufSize) {
    EDU_TRACE(2, "%s eduLoadCollection()\n", kEntry);
    EDU_TRACE(4, "%sInput: pszFileName=(%s) pEduCollection=(%p) pulBufSize=(%p)\n", kInput,
              pszFileName ? pszFileName : "(null)", static_cast<const void*>(pEduCollection),
              static_cast<const void*>(pulBufSize));
    // This result stands when no file gets opened: a null size pointer gives EDU_RC_NO_COLLECTION,
    // a null name or a failed fopen gives EDU_RC_OPEN_FAILED.
    uint32_t rc = pulBufSize ? EDU_RC_OPEN_FAILED : EDU_RC_NO_COLLECTION;
    FILE* file = pszFileName && pulBufSize ? std::fopen(pszFileName, "rb") : nullptr;
    if (file != nullptr) {
        rc = loadInto(file, pEduCollection, pulBufSize);
        std::fclose(file);
    }
    EDU_TRACE(2, "%s eduLoadCollection() rc=%d\n", kExit, static_cast<int>(rc));
    return rc;
}

uint32_t eduQueryCollection(const EduCollection* pEduCollection, uint8_t* pucEduDataType,
                            uint32_t* pulEduCollectionBlockCount) {
    EDU_TRACE(2, "%s eduQueryCollection()\n", kEntry);
    EDU_TRACE(4, "%sInput: pEduCollection=(%p) pucEduDataType=(%p) pulEduCollectionBlockCount=(%p)\n", kInput,
              static_cast<const void*>(pEduCollection), static_cast<const void*>(pucEduDataType),
              static_cast<const void*>(pulEduCollectionBlockCount));
    uint32_t rc = checkLoaded(pEduCollection);
    if (rc == EDU_RC_OK) {
        // Either output may be null when the caller does not want it; on failure neither is
        // written.
        if (pucEduDataType) *pucEduDataType = pEduCollection->pBuffer[8];
        if (pulEduCollectionBlockCount) *pulEduCollectionBlockCount = hostU32(pEduCollection->pBuffer + 4);
    }
    EDU_TRACE(2, "%s eduQueryCollection() rc=%d\n", kExit, static_cast<int>(rc));
    return rc;
}

namespace {

// Finds the first entry with the id; the block is returned only when both
// tables and the block itself lie inside the loaded bytes.
uint32_t findBlock(const EduCollection* coll, uint32_t id, uint32_t* pulSize, const uint8_t** ppBlock) {
    const uint8_t* buf = coll->pBuffer;
    uint64_t count = hostU32(buf + 4);
    uint64_t loaded = coll->ulLoadedSize;
    // Comes before any table access, so the loop below can read every size and id without further
    // checks.
    if (tablesEnd(count) > loaded) return EDU_RC_BLOCK_NOT_FOUND;
    const uint8_t* sizes = buf + EDU_HEADER_SIZE;
    // All sizes come first, then all ids in the same order, so entry i of both tables describes
    // the same block.
    const uint8_t* ids = sizes + 4 * count;
    uint64_t offset = tablesEnd(count);
    for (uint64_t i = 0; i < count; ++i) {
        // No offsets are stored. A block's position is the sum of the padded sizes before it: with
        // sizes 5 and 12 the second block starts 8 bytes after the first.
        uint32_t size = hostU32(sizes + 4 * i);
        if (hostU32(ids + 4 * i) == id) {
            // Compares the unpadded size, so the last block may end the file without padding. Both
            // operands are 64 bits wide on account of offset, and the sum cannot wrap at 32 bits.
            if (offset + size > loaded) return EDU_RC_BLOCK_NOT_FOUND;
            // Written on success only. The block pointer leads into the caller's buffer, so it is
            // valid while that buffer exists and is not loaded again.
            if (pulSize) *pulSize = size;
            *ppBlock = buf + offset;
            return EDU_RC_OK;
        }
        // The padding counts towards the position of the next block but is not part of the size
        // reported for this one.
        offset += roundUp4(size);
    }
    return EDU_RC_BLOCK_NOT_FOUND;
}

}  // namespace

uint32_t eduGetBlockByID(const EduCollection* pEduCollection, uint32_t ulEduBlockId, uint32_t* pulSize,
                         const uint8_t** ppBlock) {
    EDU_TRACE(2, "%s eduGetBlockByID()\n", kEntry);
    EDU_TRACE(4, "%sInput: pEduCollection=(%p) ulEduBlockId=(%lu) pulSize=(%p) ppBlock=(%p)\n", kInput,
              static_cast<const void*>(pEduCollection), static_cast<unsigned long>(ulEduBlockId),
              static_cast<const void*>(pulSize), static_cast<const void*>(ppBlock));
    // Gives findBlock a place to write when the caller wants just the size. Through either pointer
    // the block is set to null before the checks, so a failed call never leaves an old address
    // behind.
    const uint8_t* dummy = nullptr;
    if (ppBlock == nullptr) ppBlock = &dummy;
    *ppBlock = nullptr;
    uint32_t rc = checkLoaded(pEduCollection);
    if (rc == EDU_RC_OK) {
        rc = findBlock(pEduCollection, ulEduBlockId, pulSize, ppBlock);
        if (rc != EDU_RC_OK)
            EDU_TRACE(1, "%s Internal Error-Requested Block ID not found, Err=%d\n", kError, static_cast<int>(rc));
    }
    EDU_TRACE(2, "%s eduGetBlockByID() rc=%d\n", kExit, static_cast<int>(rc));
    return rc;
}
