// The generated JIS X 0208 pair list (see gen/jis0208_gen.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dic {

struct JisPair {
    uint16_t sjis;     // Shift-JIS code: one byte below 0x100, else lead byte high
    uint16_t unicode;  // UTF-16 unit
};

// kJis0208Pairs: mappings valid in both directions (the JIS X 0208
// characters and the half-width katakana). kFromUnicodeExtra: characters
// that also encode as an ASCII byte, UTF-16 to Shift-JIS only.
#include "textanalysis/jis0208pairs.inc"

}  // namespace dic
