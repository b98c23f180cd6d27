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

// The length a text header gives in its leading digits (at most nine): three
// digits in most images, four once the header reaches 1000 bytes.
inline uint32_t vocTextHeaderLength(const uint8_t* image, size_t size) {
    uint32_t n = 0;
    for (size_t i = 0; image != nullptr && i < size && i < 9 && image[i] >= '0' && image[i] <= '9'; ++i)
        n = n * 10 + uint32_t(image[i] - '0');
    return n;
}

}  // namespace grammar
