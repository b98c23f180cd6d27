// UTF-16 class and case tables and the single-byte class tables; generated
// by gen/classtablegen.cpp into ralclasstables.cpp.
#pragma once

#include <cstdint>

#include "syslayer/ralchar.h"

inline constexpr int RAL_SPACE_W_COUNT = 13;
inline constexpr int RAL_DIGIT_W_COUNT = 23;
inline constexpr int RAL_ALPHA_W_COUNT = 278;
inline constexpr int RAL_UPPER_W_COUNT = 418;
inline constexpr int RAL_DIGIT_ASCII_COUNT = 20;

extern const RalRange ralSpaceRangesW[RAL_SPACE_W_COUNT];
extern const RalRange ralDigitRangesW[RAL_DIGIT_W_COUNT];
extern const RalRange ralAlphaRangesW[RAL_ALPHA_W_COUNT];
extern const RalRange ralUpperRangesW[RAL_UPPER_W_COUNT];
extern const int32_t ralUpperDiffsW[RAL_UPPER_W_COUNT];

// A run of decimal digits and what brings its code points to '0'..'9'.
struct RalDigitMap {
    uint16_t low;
    uint16_t high;
    uint16_t offset;
};
extern const RalDigitMap ralDigitToAsciiTable[RAL_DIGIT_ASCII_COUNT];

extern const uint8_t ralUpperTable1252[256];

// Single-byte class bits.
inline constexpr uint8_t RAL_SBCS_DIGIT = 1;
inline constexpr uint8_t RAL_SBCS_ALPHA = 2;
inline constexpr uint8_t RAL_SBCS_SPACE = 4;
extern const uint8_t ralSbcsClass1252[256];   // Windows-1252
extern const uint8_t ralSbcsClassAscii[256];  // the double-byte pages
