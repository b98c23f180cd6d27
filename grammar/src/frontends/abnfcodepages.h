// The UTF-16 values of the bytes 0x80 to 0xFF in the single-byte code
// pages an ABNF grammar may declare in UTF-16 mode (0xFFFF: undefined).
// The tables are generated (grammar/gen/abnfcodepagegen.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace grammar {

inline constexpr size_t kAbnfCodePageUnits = 128;

extern const uint16_t kAbnfCp1250[kAbnfCodePageUnits];
extern const uint16_t kAbnfCp1252[kAbnfCodePageUnits];
extern const uint16_t kAbnfCp1253[kAbnfCodePageUnits];

}  // namespace grammar
