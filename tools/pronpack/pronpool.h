// A pronunciation pool under construction: entries in input order, laid out
// as the four blocks of a pool collection and written in either byte order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pronpack {

inline constexpr uint32_t POOL_BLOCK_SPELLINGS = 5000;
inline constexpr uint32_t POOL_BLOCK_BASEFORMS = 5001;
inline constexpr uint32_t POOL_BLOCK_SPELLING_OFFSETS = 5002;
inline constexpr uint32_t POOL_BLOCK_BASEFORM_OFFSETS = 5003;
inline constexpr size_t POOL_BASEFORM_MAX = 255;  // phones in one baseform

struct PoolEntry {
    std::u16string spelling;        // characters of the pool's mode
    std::vector<uint8_t> baseform;  // phone numbers
};

class PronPool {
public:
    explicit PronPool(int mode);

    // False when the entry cannot be stored (a baseform too long, or the
    // blocks would outgrow 32-bit sizes).
    bool add(const std::u16string& spelling, const std::vector<uint8_t>& baseform);
    size_t size() const { return entries_.size(); }

    // Builds the spelling and baseform blocks and the offsets, lower-casing
    // the spellings.
    void layout();
    // Entry indexes by spelling without regard to case, then by index.
    void sort();
    // Puts both offset arrays into sorted order.
    void reorder();
    // Writes the collection to an open file; 0, or -1 when a write failed.
    int writeCollection(FILE* file, bool bigEndian) const;
    // The four block images in a byte order, in block order.
    std::vector<std::vector<uint8_t>> blocks(bool bigEndian) const;

    int mode() const { return mode_; }
    int width() const { return width_; }

private:
    const void* spellingAt(uint32_t byteOffset) const;

    int mode_;
    int width_;
    std::vector<PoolEntry> entries_;
    uint64_t spellingBytes_ = 0;
    uint64_t baseformBytes_ = 0;
    std::vector<char> narrowBlock_;    // mode 0 spellings
    std::vector<char16_t> wideBlock_;  // mode 1 spellings, host order
    std::vector<uint8_t> baseformBlock_;
    std::vector<uint32_t> spellingOffsets_;
    std::vector<uint32_t> baseformOffsets_;
    std::vector<uint32_t> order_;
};

// Writes the pool little-endian to name and big-endian to name + ".BE",
// deleting a file whose writing failed. The little-endian file is already
// open (created by the caller). 0, or -1 when a file cannot be created or
// written.
int writePoolFiles(const PronPool& pool, FILE* littleEndianFile, const std::string& name);

}  // namespace pronpack
