// Packs the lexicon source into the image that the module links in:
// the paged main-lexicon tries, the bucketed lexicons B and C, table D
// derived from lexicon B, table E, the Latin-word table, the folding table
// and the feature table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "textanalysis/gen/endingdata.h"
#include "textanalysis/gen/lexdata.h"
#include "textanalysis/lexicon.h"

namespace dic::lex {

struct PackCounts {
    size_t mainWords = 0;  // distinct keys
    size_t mainEntries = 0;
    int mainPages = 0;
    size_t lexiconBWords = 0;
    int lexiconBBuckets = 0;
    size_t lexiconCEntries = 0;
    int lexiconCBuckets = 0;
    int tableDBuckets = 0;
    size_t tableDReferences = 0;
    size_t tableERecords = 0;
    size_t latinWords = 0;
    int latinGroups = 0;
    size_t foldPairs = 0;
    size_t endings[2] = {};  // records of the two ending tables
    size_t units = 0;
};

// Pages the main lexicon may fill with words. The last page stays free for
// the node above every character: an input above the last index pair (熙熙
// after the word 熙) finds page 576, where the search ends, so without that
// page the last page's words would be missed.
inline constexpr int kMainWordPages = kMainPages - 1;

// Pages the main lexicon needs for `entries`, or -1 when one key's
// entries do not fit a page.
int mainPagesNeeded(const std::vector<WordEntry>& entries);

// Bytes that `entries` take when they follow one another on a page.
size_t mainRunBytes(const std::vector<WordEntry>& entries);
// The most bytes the words of one first-character pair may take: the
// lookup reaches them on two pages.
inline constexpr size_t kMainRunLimit = 2 * 4096 - 256;

// Bytes of the trie of one main-lexicon page holding `words` (sorted,
// grouped by key), or of one bucket of lexicon B or C.
size_t mainPageBytes(const std::vector<const WordEntry*>& sortedWords);
size_t bucketBytes(const std::vector<const WordEntry*>& sortedWords);

// False with a message when a table does not fit its fixed size.
bool packLexicon(const LexiconSource& source, std::vector<uint8_t>* image, PackCounts* counts, std::string* error);
// With the ending tables, their rows and ending classes, and the unit table.
bool packLexicon(const LexiconSource& source, const EndingSource& endings, const std::vector<UnitEntry>& units,
                 std::vector<uint8_t>* image, PackCounts* counts, std::string* error);

}  // namespace dic::lex
