// Lexicon 0 of the Japanese rule program: one entry per inp symbol that has
// a reading, its value the reading class that the symbol-reading rules
// branch on. Laid out as the run-time's lexicon search reads it in place.
#pragma once

#include <array>
#include <cstdint>

namespace jp {

constexpr int JP_READING_ENTRIES = 202;
constexpr int JP_READING_ENTRY_BYTES = 6;  // key, 0, two counts, 16-bit value
constexpr int JP_READING_OFFSET_BYTES = 2 * JP_READING_ENTRIES;
constexpr int JP_READING_CLASS_COUNT = 143;

// 16-bit little-endian offsets, then the entries in key order.
extern const std::array<unsigned char, JP_READING_OFFSET_BYTES + JP_READING_ENTRIES * JP_READING_ENTRY_BYTES>
    kJpReadingLexicon;

// The reading class of an inp code, 0 for a symbol without an entry.
int jpReadingClass(uint8_t inpCode);

}  // namespace jp
