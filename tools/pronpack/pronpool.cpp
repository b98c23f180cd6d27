/*
 * Collects pronunciation entries and writes them as a four-block collection in little-endian and
 * big-endian form. The calls have to run in the order add, layout, sort, reorder, write: layout
 * creates the blocks and the offsets, sort compares spellings through those offsets, and reorder
 * rearranges the offsets alone. The text and baseform blocks stay in input order, so a reader
 * finds sorted entries by way of the offset arrays. Blocks are held in host order and converted
 * when an image is made, which lets one pool serve both byte orders.
 */
#include "tools/pronpack/pronpool.h"

#include <algorithm>
#include <cstring>

#include "syslayer/byteorder.h"
#include "syslayer/ralchar.h"
#include "toolkit/collection_writer.h"
#include "toolkit/ralstring.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"

namespace pronpack {

namespace {

// Serializes by value, four bytes per offset: 258 becomes 02 01 00 00 in little-endian order and
// 00 00 01 02 in big-endian order.
std::vector<uint8_t> offsetBlock(const std::vector<uint32_t>& offsets, bool bigEndian) {
    std::vector<uint8_t> out;
    out.reserve(offsets.size() * 4);
    endian::Writer w(out, endian::orderFor(bigEndian));
    for (uint32_t v : offsets) w.u32(v);
    return out;
}

// Writes and closes; on failure removes the file. 0 or -1.
int writeAndClose(const PronPool& pool, FILE* file, bool bigEndian, const std::string& name) {
    int rc = pool.writeCollection(file, bigEndian);
    // Buffered data may fail to reach the disk as late as the close, so its result counts as well.
    // Closing comes before the removal, and the caller must not close the file again.
    if (std::fclose(file) != 0) rc = -1;
    if (rc != 0) {
        toolLog(1, "Cannot write collection file [%s]\n", name.c_str());
        toolRemovePartial(name.c_str());
        return -1;
    }
    toolLog(5, "Image file [%s] created successfully...", name.c_str());
    return 0;
}

}  // namespace

PronPool::PronPool(int mode) : mode_(mode), width_(mode == RAL_MODE_UTF16 ? 2 : 1) {}

bool PronPool::add(const std::u16string& spelling, const std::vector<uint8_t>& baseform) {
    // The limit comes from layout, which stores the baseform's length in a single byte.
    if (baseform.size() > POOL_BASEFORM_MAX) return false;
    // Sizes include a terminator per spelling and a length byte per baseform, and each entry adds
    // two 4-byte offsets. In single-byte mode, "cat" with three phones as the first entry takes 4
    // + 4 + 8 bytes, for a total of 16 + 32 + 4 + 4 + 8 + 12 = 76. The sums are 64-bit so that
    // they can pass the 32-bit limit and be caught; the running totals change only after
    // acceptance, leaving the pool as it was on refusal.
    uint64_t spellingBytes = spellingBytes_ + (spelling.size() + 1) * static_cast<uint64_t>(width_);
    uint64_t baseformBytes = baseformBytes_ + baseform.size() + 1;
    // The collection's sizes and offsets are 32-bit, header and tables included.
    uint64_t total = 16 + 8 * 4 + spellingBytes + baseformBytes + 8 * (entries_.size() + 1) + 12;
    if (total > UINT32_MAX) return false;
    entries_.push_back({spelling, baseform});
    spellingBytes_ = spellingBytes;
    baseformBytes_ = baseformBytes;
    return true;
}

void PronPool::layout() {
    // Clearing first lets layout run again after more entries are added. It also puts the offsets
    // back in input order, which sort depends on.
    narrowBlock_.clear();
    wideBlock_.clear();
    baseformBlock_.clear();
    spellingOffsets_.clear();
    baseformOffsets_.clear();
    for (const PoolEntry& e : entries_) {
        if (mode_ == RAL_MODE_UTF16) {
            size_t at = wideBlock_.size();
            // Offsets are in bytes while the vector counts 16-bit units. After "ab" and its
            // terminator the next spelling starts at unit 3, so its offset is 6.
            spellingOffsets_.push_back(static_cast<uint32_t>(at * 2));
            wideBlock_.insert(wideBlock_.end(), e.spelling.begin(), e.spelling.end());
            wideBlock_.push_back(0);
            // The pointer is taken after the insertions, which may have moved the buffer, and the
            // terminator must already be there to end the string for the lower-casing.
            ralStrLwr(mode_, wideBlock_.data() + at);
        } else {
            size_t at = narrowBlock_.size();
            spellingOffsets_.push_back(static_cast<uint32_t>(at));
            // Keeps the low eight bits of each unit, so 0x00E9 is stored as the byte 0xE9.
            // Characters of a single-byte pool are expected to fit in a byte.
            for (char16_t c : e.spelling) narrowBlock_.push_back(static_cast<char>(c));
            narrowBlock_.push_back(0);
            ralStrLwr(mode_, narrowBlock_.data() + at);
        }
        // A baseform is stored as its length followed by its phones: {7, 9} becomes 2, 7, 9, and
        // the next one starts 3 bytes further on.
        baseformOffsets_.push_back(static_cast<uint32_t>(baseformBlock_.size()));
        baseformBlock_.push_back(static_cast<uint8_t>(e.baseform.size()));
        baseformBlock_.insert(baseformBlock_.end(), e.baseform.begin(), e.baseform.end());
    }
}

// Undoes the byte scaling of layout for wide spellings. The pointer is good until the block is
// next changed.
const void* PronPool::spellingAt(uint32_t byteOffset) const {
    if (mode_ == RAL_MODE_UTF16) return wideBlock_.data() + byteOffset / 2;
    return narrowBlock_.data() + byteOffset;
}

// Fills order_ with entry indexes, where order_[k] is the entry that belongs at position k.
// Spellings "b", "A", "a" give 1, 2, 0. The comparison looks offsets up by entry index, so this
// must run before reorder.
void PronPool::sort() {
    order_.resize(entries_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<uint32_t>(i);
    // Stable, so equal spellings keep input order: a total order on
    // (spelling, index).
    std::stable_sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
        return ralStrICmp(mode_, spellingAt(spellingOffsets_[a]), spellingAt(spellingOffsets_[b])) < 0;
    });
}

void PronPool::reorder() {
    std::vector<uint32_t> spellings, baseforms;
    spellings.reserve(order_.size());
    baseforms.reserve(order_.size());
    // Both arrays go through the same permutation, so position k of each still refers to the same
    // entry. With order 1, 2, 0, offsets 0, 2, 4 become 2, 4, 0. Calling this twice without a new
    // layout would shuffle them again.
    for (uint32_t i : order_) {
        spellings.push_back(spellingOffsets_[i]);
        baseforms.push_back(baseformOffsets_[i]);
    }
    spellingOffsets_.swap(spellings);
    baseformOffsets_.swap(baseforms);
}

std::vector<std::vector<uint8_t>> PronPool::blocks(bool bigEndian) const {
    std::vector<std::vector<uint8_t>> out(4);
    // Wide spellings need conversion from host order; narrow spellings and baseforms are single
    // bytes and are copied unchanged for either order.
    if (mode_ == RAL_MODE_UTF16) {
        out[0].reserve(wideBlock_.size() * 2);
        endian::Writer w(out[0], endian::orderFor(bigEndian));
        for (char16_t c : wideBlock_) w.u16(c);
    } else {
        out[0].assign(narrowBlock_.begin(), narrowBlock_.end());
    }
    out[1] = baseformBlock_;
    out[2] = offsetBlock(spellingOffsets_, bigEndian);
    out[3] = offsetBlock(baseformOffsets_, bigEndian);
    return out;
}

int PronPool::writeCollection(FILE* file, bool bigEndian) const {
    toolLog(5, "Building collection...");
    std::vector<std::vector<uint8_t>> images = blocks(bigEndian);
    // The ids must be listed in the same order as the images from blocks, because header entries
    // and data are matched by position. The casts to 32 bits rely on the limit enforced in add.
    uint32_t sizes[4],
        ids[4] = {POOL_BLOCK_SPELLINGS, POOL_BLOCK_BASEFORMS, POOL_BLOCK_SPELLING_OFFSETS, POOL_BLOCK_BASEFORM_OFFSETS};
    for (int i = 0; i < 4; ++i) sizes[i] = static_cast<uint32_t>(images[static_cast<size_t>(i)].size());
    uint32_t total = collectionTotalSize(4, sizes);
    int rc = writeCollectionHeader(file, 4, total, bigEndian, sizes, ids);
    for (const auto& image : images)
        if (writeCollectionBlock(file, image.data(), static_cast<uint32_t>(image.size())) != 0) rc = -1;
    // Flushing brings out errors still hidden in the buffer. A failed block does not end the loop,
    // but rc keeps the failure.
    if (std::fflush(file) != 0 || std::ferror(file)) rc = -1;
    return rc;
}

int writePoolFiles(const PronPool& pool, FILE* littleEndianFile, const std::string& name) {
    // The big-endian file is not created when the little-endian one fails. If the second file
    // fails instead, the first stays on disk.
    if (writeAndClose(pool, littleEndianFile, false, name) != 0) return -1;
    std::string beName = name + ".BE";
    FILE* file = std::fopen(beName.c_str(), "wb");
    if (file == nullptr) {
        toolLog(1, "Cannot open collection file [%s]\n", beName.c_str());
        return -1;
    }
    return writeAndClose(pool, file, true, beName);
}

}  // namespace pronpack
