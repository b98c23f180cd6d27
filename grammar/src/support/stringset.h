// An indexed set of strings of the compiler mode: each text is stored once,
// as a string of 16-bit units (single-byte texts packed two bytes to a unit),
// and can be packed into an image's string table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grammar/src/support/sstring.h"

namespace grammar {

class StringSet {
public:
    explicit StringSet(int capacity = 10);
    ~StringSet();
    StringSet(const StringSet&) = delete;
    StringSet& operator=(const StringSet&) = delete;

    // Index of the text (an equal one already stored keeps its index); -1
    // when memory runs out.
    int add(const void* text);
    int add(const SString& text);
    // The stored copy, readable as text of the compiler mode; null for an
    // index out of range.
    const void* get(int index) const;
    int count() const { return count_; }

    // All strings in index order, each with its terminator; the bytes
    // written, or -1 when the next string does not fit.
    int pack(void* buffer, size_t size) const;
    // The packed offset of each string (32-bit little-endian words from
    // firstOffset on); the bytes written, or -1 when the table is too small.
    int offsets(void* table, size_t tableBytes, uint32_t firstOffset) const;
    int packedSize() const;
    // Rebuilds the set from packed strings; 0, or -1 when memory ran out.
    int unpack(const void* strings, size_t length);

    int capacity() const { return capacity_; }
    // Units a stored copy of text takes.
    static uint32_t storedUnits(int mode, const void* text);

private:
    bool makeStorage(int capacity, uint32_t expected);
    void dropStorage();
    // The text as a zero-ended unit string: the text itself in UTF-16 mode,
    // else a padded copy in the scratch buffer. Null when memory runs out.
    const uint16_t* unitKey(const void* text);
    // The index stored for an equal text, or -1.
    int find(const uint16_t* units) const;
    // Stores a copy at index (indexed for lookups unless an equal text is
    // already); false when memory ran out.
    bool storeAt(int index, const uint16_t* units, uint32_t unitCount);
    uint16_t* storeUnits(const uint16_t* units, uint32_t unitCount);
    bool ensureEntryRoom();
    bool ensureSlotRoom();
    uint32_t stringBytes(int index) const;

    int capacity_ = 0;
    int count_ = 0;
    const uint16_t** entries_ = nullptr;  // the stored copy of each index
    // Open-addressed index of the first text of each value (-1: free).
    int32_t* slots_ = nullptr;
    uint32_t slotCount_ = 0;  // a power of two, or 0
    int indexed_ = 0;
    // Copies are packed into blocks that never move.
    uint16_t** blocks_ = nullptr;
    int blockCount_ = 0;
    int blockCapacity_ = 0;
    uint32_t blockUnits_ = 0;  // of the last block
    uint32_t blockUsed_ = 0;
    uint16_t* scratch_ = nullptr;
    uint32_t scratchUnits_ = 0;
};

}  // namespace grammar
