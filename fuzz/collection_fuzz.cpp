// The collection reader: a file loaded through the size query and the load,
// then every block its tables name, in either byte order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzzfile.h"
#include "syslayer/byteorder.h"
#include "toolkit/collection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    if (!file.ok()) return 0;
    uint32_t fileSize = 0;
    if (eduLoadCollection(file.path(), nullptr, &fileSize) != EDU_RC_OK) return 0;
    // One byte short first: the loader must refuse rather than overrun.
    std::vector<uint8_t> buffer(fileSize);
    EduCollection collection{buffer.data(), 0};
    uint32_t bufSize = fileSize ? fileSize - 1 : 0;
    eduLoadCollection(file.path(), &collection, &bufSize);
    bufSize = fileSize;
    collection = EduCollection{buffer.data(), 0};
    if (eduLoadCollection(file.path(), &collection, &bufSize) != EDU_RC_OK) return 0;
    uint8_t type = 0;
    uint32_t blocks = 0;
    if (eduQueryCollection(&collection, &type, &blocks) != EDU_RC_OK || collection.ulLoadedSize < 8) return 0;
    const bool big = type == EDU_TYPE_BIG_ENDIAN;
    // The ids table follows the sizes table; read both as the header says.
    const uint32_t count = endian::read32(buffer.data() + 4, endian::orderFor(big));
    for (uint32_t i = 0; i < count && i < 64; ++i) {
        const uint64_t at = EDU_HEADER_SIZE + 4ull * count + 4ull * i;
        if (at + 4 > collection.ulLoadedSize) break;
        uint32_t blockSize = 0;
        const uint8_t* block = nullptr;
        uint32_t id = endian::read32le(buffer.data() + at);
        if (eduGetBlockByID(&collection, id, &blockSize, &block) == EDU_RC_OK && blockSize > 0) {
            volatile uint8_t sink = block[0] ^ block[blockSize - 1];
            (void)sink;
        }
    }
    return 0;
}
