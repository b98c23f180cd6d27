// Read-only access to one pronunciation pool: a collection of four blocks
// (spellings, baseforms, spelling offsets, baseform offsets), read in place.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/collection.h"

namespace grammar {

inline constexpr uint32_t POOL_BLOCK_SPELLINGS = 5000;
inline constexpr uint32_t POOL_BLOCK_BASEFORMS = 5001;
inline constexpr uint32_t POOL_BLOCK_SPELLING_OFFSETS = 5002;
inline constexpr uint32_t POOL_BLOCK_BASEFORM_OFFSETS = 5003;

// Status codes.
inline constexpr int POOL_OK = 0;
inline constexpr int POOL_MISSING_BLOCK = 2;
inline constexpr int POOL_NO_MEMORY = 3;
inline constexpr int POOL_NOT_FOUND = 4;
inline constexpr int POOL_ALREADY_OPEN = 5;
inline constexpr int POOL_OUT_OF_RANGE = 6;
// A block is inconsistent: an offset or length outside its block, an
// unterminated spelling, or offset tables of different sizes.
inline constexpr int POOL_MALFORMED = 7;

class BaseformPool {
public:
    // Opens on a loaded collection whose spellings have the width of the
    // string mode (two bytes in mode 1). Every offset, terminator and
    // length is checked here, so later reads stay inside the blocks.
    int open(const EduCollection* collection, int mode);
    int32_t count() const { return count_; }

    // The first entry whose spelling equals the lower-cased query.
    int search(const void* spelling, int mode, int32_t* position);
    // The next entry with the spelling of the last successful search.
    int next(int32_t* position);
    // Length byte and phone bytes; null outside 0 .. count - 1.
    const uint8_t* baseformAt(int32_t position) const;
    int entry(int32_t index, const void** spelling, const uint8_t** baseform) const;

private:
    uint32_t offsetAt(const uint8_t* table, int32_t index) const;
    unsigned spellingUnit(uint32_t offset, uint32_t i) const;
    // Compares the query with the spelling at position (exact, by units).
    int compareAt(int32_t position) const;
    bool sameSpelling(int32_t a, int32_t b) const;

    bool open_ = false;
    int mode_ = 0;
    int32_t count_ = 0;
    const uint8_t* spellings_ = nullptr;
    uint32_t spellingBytes_ = 0;
    const uint8_t* baseforms_ = nullptr;
    uint32_t baseformBytes_ = 0;
    const uint8_t* spellingOffsets_ = nullptr;
    const uint8_t* baseformOffsets_ = nullptr;
    std::vector<uint16_t> query_;
    int32_t current_ = -1;
};

}  // namespace grammar
