// Checks a packed lexicon image before it is linked in: every trie walked
// with its offsets inside its page or bucket, keys in sorted order, indexes
// consistent with what they index, table-D references landing on lexicon-B
// entries of their reading, every stored word found again by the module's
// own lookups, and the ending and unit sections (gen/endingvalidate.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dic::lex {

struct ValidationCounts {
    size_t mainKeys = 0;
    size_t mainEntries = 0;
    size_t lexiconBKeys = 0;
    size_t lexiconCKeys = 0;
    size_t tableDReferences = 0;
    size_t tableERecords = 0;
    size_t latinRecords = 0;
    // JIS X 0208 kanji with and without a one-character entry in the main
    // lexicon or lexicon B.
    size_t kanjiWithReading = 0;
    size_t kanjiWithoutReading = 0;
    // Ending records of the two tables and unit records (0 in an image without them).
    size_t endingRecords[2] = {};
    size_t unitRecords = 0;
};

// False with a message naming the first fault.
bool validateLexicon(const uint8_t* image, size_t size, ValidationCounts* counts, std::string* error);

}  // namespace dic::lex
