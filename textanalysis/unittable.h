// The unit words read after a number, and where each lead byte's words
// begin among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textanalysis/charutil.h"

namespace dic {

// Unit words: records of unit number (16-bit), key length, reading length,
// key characters (16-bit each) and reading, in ascending first character.
struct UnitTable {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// A lookup scans the records from the first one of its character's lead
// byte instead of from the table's start. Built on first use per table.
class UnitIndex {
public:
    // The offset to scan from for the words beginning with `first`: no
    // earlier record begins with it, or can end the scan.
    size_t startFor(const UnitTable& units, SjisChar first);

private:
    static constexpr int kBuckets = 256;
    void build(const UnitTable& units);

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool built_ = false;
    bool sorted_ = false;
    uint32_t starts_[kBuckets] = {};
};

}  // namespace dic
