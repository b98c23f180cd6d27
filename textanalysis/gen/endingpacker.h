// Packs ending records into the ending-table layout: the first-character
// index and the trie of 5-byte nodes with their records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "textanalysis/charutil.h"

namespace dic::gen {

struct EndingEntry {
    std::vector<SjisChar> key;  // hiragana spelling
    uint8_t number = 0;         // 1..112
    uint8_t accentCode = 0;     // from 1
    uint8_t phraseRow = 0;      // from 1, low 6 bits
    bool standsAlone = false;
    bool mayClose = false;
    uint8_t compatibilityMask = 0;  // from 1, 0: none
    uint8_t costMask = 0;           // from 1
    std::vector<uint8_t> reading;   // mora codes
};

// The packed table, or an empty vector with *error set when an offset does
// not fit its field (child 8 bits, sibling 12 bits, index 16 bits) or an
// entry is malformed.
std::vector<uint8_t> packEndingTable(const std::vector<EndingEntry>& entries, std::string* error);

}  // namespace dic::gen
