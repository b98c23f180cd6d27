// Checks the ending sections of a packed lexicon image: both ending tries
// walked with their offsets, records naming rows that exist, every record
// found again by the module's own ending search, a class for every ending
// that stands as a word, and the unit records in first-character order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "textanalysis/lexicon.h"

namespace dic::lex {

struct EndingCounts {
    size_t records[2] = {};
    size_t units = 0;
};

// True when the image holds no ending sections at all (nothing to check) or
// they are sound; false with a message naming the first fault.
bool validateEndings(const uint8_t* image, size_t size, const LexiconTables& lexicon, EndingCounts* counts,
                     std::string* error);

}  // namespace dic::lex
