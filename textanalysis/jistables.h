// Dense Shift-JIS <-> UTF-16 lookup tables, built once from the pair list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dic {

struct JisTables {
    static constexpr unsigned kLeadsA = 0x9F - 0x81 + 1;  // lead bytes 0x81..0x9F
    static constexpr unsigned kLeadsB = 0xFD - 0xE0 + 1;  // lead bytes 0xE0..0xFD
    static constexpr unsigned kLowUnits = 0xA000;         // U+0000..U+9FFF
    static constexpr unsigned kHighUnits = 0x2000;        // U+E000..U+FFFF

    // Shift-JIS to UTF-16; 0 = unmapped.
    uint16_t tableA[kLeadsA * 256];
    uint16_t tableB[kLeadsB * 256];
    uint16_t singleByte[64];  // bytes 0xA0..0xDF
    // UTF-16 to Shift-JIS code (below 0x100 one byte, else two); 0 = unmapped.
    uint16_t low[kLowUnits];
    uint16_t high[kHighUnits];
};

const JisTables& jisTables();

// Number of two-way pairs in the generated list.
size_t jisPairCount();

}  // namespace dic
