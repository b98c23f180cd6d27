/*
 * Writes a collection front to back through a stdio stream, without seeking. The header and both
 * tables come first, so the caller must know the block count and sizes before the first block goes
 * out. collectionTotalSize belongs before writeCollectionHeader, which with bigEndian leaves the
 * sizes swapped. The blocks then follow in table order, each with its unswapped size.
 */
#include "toolkit/collection_writer.h"

#include <algorithm>

#include "syslayer/byteorder.h"
#include "toolkit/collection.h"

namespace {

// Carries on after a failed write, so with bigEndian the caller's whole table ends up swapped
// whatever the result.
bool writeTable(FILE* file, uint32_t* table, uint32_t count, bool bigEndian) {
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t bytes[4];
        endian::write32(bytes, table[i], endian::orderFor(bigEndian));
        ok = std::fwrite(bytes, 1, 4, file) == 4 && ok;
        if (bigEndian) table[i] = endian::swap32(table[i]);
    }
    return ok;
}

}  // namespace

uint32_t collectionTotalSize(uint32_t count, const uint32_t* sizes) {
    // Padding is not counted: sizes 5 and 8 give 16 + 16 + 13 = 45, while the padded file takes 48
    // bytes.
    uint32_t total = EDU_HEADER_SIZE + 8 * count;
    for (uint32_t i = 0; i < count; ++i) total += sizes[i];
    return total;
}

int writeCollectionHeader(FILE* file, uint32_t count, uint32_t totalSize, bool bigEndian, uint32_t* sizes,
                          uint32_t* ids) {
    if (file == nullptr || (count > 0 && (sizes == nullptr || ids == nullptr))) return -1;
    uint8_t header[EDU_HEADER_SIZE] = {EDU_SIGNATURE, EDU_SIGNATURE, EDU_VERSION_MAJOR, EDU_VERSION_MINOR};
    endian::write32(header + 4, count, endian::orderFor(bigEndian));
    header[8] = bigEndian ? EDU_TYPE_BIG_ENDIAN : EDU_TYPE_LITTLE_ENDIAN;
    endian::write32(header + 12, totalSize, endian::orderFor(bigEndian));
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    ok = writeTable(file, sizes, count, bigEndian) && ok;
    ok = writeTable(file, ids, count, bigEndian) && ok;
    return ok ? 0 : -1;
}

int writeCollectionBlock(FILE* file, const void* data, uint32_t size) {
    if (file == nullptr || (size > 0 && data == nullptr)) return -1;
    constexpr uint32_t kPiece = 1024;
    const auto* p = static_cast<const uint8_t*>(data);
    bool ok = true;
    for (uint32_t done = 0; done < size;) {
        uint32_t n = std::min(kPiece, size - done);
        ok = std::fwrite(p + done, 1, n, file) == n && ok;
        done += n;
    }
    if (size % 4 != 0) {
        static const uint8_t zeros[4] = {};
        // Size 5 leaves remainder 1, so 3 zero bytes follow.
        uint32_t pad = 4 - size % 4;
        ok = std::fwrite(zeros, 1, pad, file) == pad && ok;
    }
    return ok ? 0 : -1;
}
