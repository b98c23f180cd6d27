// The 32-bit image formats' little-endian words (syslayer/byteorder.h) and
// their 4-byte alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "syslayer/byteorder.h"

namespace grammar {

// Zero bytes up to the next multiple of four.
inline void vocPad4(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

}  // namespace grammar
