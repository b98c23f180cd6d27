// The compiled-in lexicon tables: their sizes, the packed image that holds
// them, and the page, bucket and group tables filled from it once per
// process. The multi-byte fields inside the tables are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "textanalysis/charutil.h"

namespace dic {

struct LexiconIndex;

inline constexpr int kMainPages = 576;
inline constexpr int kMainPageBytes = 4096;
inline constexpr int kMainIndexEntries = 1024;
inline constexpr int kLexiconBBuckets = 389;
inline constexpr int kLexiconCBuckets = 511;
inline constexpr int kBucketBytes = 200;
inline constexpr int kBucketKeySlots = 512;
inline constexpr int kTableDBuckets = 140;
inline constexpr int kTableDBucketBytes = 104;
inline constexpr int kTableDIndexSlots = 512;
inline constexpr int kTableEGroups = 10;
inline constexpr int kLatinGroups = 105;
inline constexpr int kGroupBytes = 1000;
inline constexpr int kGroupIndexSlots = 120;
// The Latin-word search finds its first group from every second index slot.
inline constexpr int kLatinGroupStarts = kGroupIndexSlots / 2;
inline constexpr int kFoldPairs = 979;
inline constexpr int kFoldGroups = 37;
inline constexpr int kFeatureClasses = 180;
inline constexpr int kFeatureBytes = 4;
inline constexpr int kMaxEntryMorae = 15;
// The character of the only node of a main-lexicon page past the words.
inline constexpr SjisChar kMainSentinel = 0xFFFF;

// Sections of the packed image, in image order.
enum LexiconSection : uint16_t {
    kSectionMainPages = 1,  // kMainPages x kMainPageBytes
    kSectionMainIndex,      // kMainIndexEntries x (c1, c2)
    kSectionLexiconB,       // kLexiconBBuckets x kBucketBytes
    kSectionLexiconBKeys,   // kBucketKeySlots x 16-bit
    kSectionLexiconC,       // kLexiconCBuckets x kBucketBytes
    kSectionLexiconCKeys,   // kBucketKeySlots x 16-bit
    kSectionTableD,         // kTableDBuckets x kTableDBucketBytes
    kSectionTableDIndex,    // kTableDIndexSlots x (code + 1, code + 1)
    kSectionTableE,         // kTableEGroups x kGroupBytes
    kSectionTableEIndex,    // kGroupIndexSlots x 16-bit
    kSectionLatin,          // kLatinGroups x kGroupBytes
    kSectionLatinIndex,     // kGroupIndexSlots x 16-bit
    kSectionFoldVariants,   // kFoldPairs x 16-bit
    kSectionFoldStandards,  // kFoldPairs x 16-bit
    kSectionFoldGroups,     // kFoldGroups x (lead byte, count)
    kSectionFeatures,       // kFeatureClasses x kFeatureBytes
    kSectionCount = kSectionFeatures,
    // Sections of their own length (the lexicon pages do not need them).
    kSectionEndingTable1,     // index and trie of the first ending table
    kSectionEndingTable2,     // of the second
    kSectionEndingMasks,      // compatibility masks, 14 bytes each
    kSectionEndingCostMasks,  // cost masks, 14 bytes each
    kSectionAccentCodes,      // 3 bytes each
    kSectionPhraseRows,       // 6 bytes each
    kSectionUnits,            // unit records
    kSectionLast = kSectionUnits,
};

// The size in bytes each section must have.
size_t lexiconSectionSize(uint16_t section);

// Image header: "SKLX", version (16-bit), section count (16-bit), then per
// section id (16-bit), 0 (16-bit), offset (32-bit), length (32-bit).
inline constexpr uint8_t kLexiconMagic[4] = {'S', 'K', 'L', 'X'};
inline constexpr uint16_t kLexiconVersion = 1;
inline constexpr size_t kLexiconHeaderBytes = 8;
inline constexpr size_t kLexiconDirectoryEntryBytes = 12;

// Where the well-formed records at the head of one group start, as a search
// reads them, so that a search can begin at the first record that may
// match. `sorted` is false when the records are out of first-character
// order or the group was not indexed; a search then reads from the start.
// `pairsSorted` when they are also in order of their first two characters
// (a one-character record counting its second as 0).
struct GroupRecords {
    static constexpr int kMaxRecords = kGroupBytes / 9 + 1;  // a record holds 9 bytes or more
    uint16_t offsets[kMaxRecords] = {};
    uint16_t count = 0;
    uint16_t end = 0;  // where a search stops reading
    bool sorted = false;
    bool pairsSorted = false;
    bool zeroSeconds = false;  // a record's pair has 0 for its second character
};

// A record's first two characters, the first in the high half; 0 for the
// second of a one-character record.
uint32_t groupRecordPair(const uint8_t* record);
// Fills `records` from the group at `group` (kGroupBytes long).
void indexGroupRecords(const uint8_t* group, GroupRecords* records);
// The offset in `group` where a search for a key starting with `c` and
// `next` begins.
int groupSearchStart(const uint8_t* group, const GroupRecords& records, SjisChar c, SjisChar next);
// The same from the records' pairs, in record order.
int groupSearchStart(const GroupRecords& records, const uint32_t* pairs, SjisChar c, SjisChar next);

struct LexiconTables {
    const uint8_t* mainPages[kMainPages] = {};  // the page table
    const uint8_t* mainIndex = nullptr;
    const uint8_t* lexiconB[kLexiconBBuckets] = {};
    const uint8_t* lexiconBKeys = nullptr;
    const uint8_t* lexiconC[kLexiconCBuckets] = {};
    const uint8_t* lexiconCKeys = nullptr;
    const uint8_t* tableD[kTableDBuckets] = {};
    const uint8_t* tableDIndex = nullptr;
    const uint8_t* tableE = nullptr;  // start of table E
    const uint8_t* tableEIndex = nullptr;
    const uint8_t* latin[kLatinGroups] = {};  // the group table
    const uint8_t* latinIndex = nullptr;
    const uint8_t* foldVariants = nullptr;
    const uint8_t* foldStandards = nullptr;
    const uint8_t* foldGroups = nullptr;
    const uint8_t* features = nullptr;
    // From the fold groups, for foldCharacter: the pairs they hold, and per
    // lead byte the first of its variants and their count (0 where the
    // groups give it none).
    int foldTotal = 0;
    uint16_t foldFirst[256] = {};
    uint8_t foldCount[256] = {};
    GroupRecords tableERecords[kTableEGroups];
    GroupRecords latinRecords[kLatinGroups];
    // Derived from the tables above when they were registered (null: none).
    std::shared_ptr<const LexiconIndex> index;

    uint16_t mainIndexFirst(int page) const { return readBe16(mainIndex + page * 4); }
    uint16_t mainIndexSecond(int page) const { return readBe16(mainIndex + page * 4 + 2); }
    // Feature byte b (0..3) of class `wordClass`; 0 for classes past the table.
    uint8_t feature(int wordClass, int b) const {
        return wordClass >= 0 && wordClass < kFeatureClasses ? features[wordClass * kFeatureBytes + b] : 0;
    }
};

// Locates the section `id` in a packed image: false when the header is
// malformed or the section is missing, out of bounds or of the wrong size.
bool findLexiconSection(const uint8_t* image, size_t size, uint16_t id, const uint8_t** data);
// Locates a section of its own length: false when the header is malformed
// or the section is missing or out of bounds.
bool findLexiconBlock(const uint8_t* image, size_t size, uint16_t id, const uint8_t** data, size_t* length);

// Fills `tables` from a packed image; false when the image is malformed
// (the tables are then left empty).
bool registerLexiconPages(LexiconTables* tables, const uint8_t* image, size_t size);

// The main-lexicon page a walk for a word starting with (c1, c2) begins at:
// the first whose index entry is not below the pair (kMainPages when none is).
int findMainPage(const LexiconTables& tables, SjisChar c1, SjisChar c2);

// The compiled-in image.
const uint8_t* builtinLexiconImage();
size_t builtinLexiconImageSize();

// Registers the compiled-in tables once per process; the caller holds the
// engine mutex. False when the image is malformed.
bool registerBuiltinLexicon();
// The compiled-in tables (empty until registerBuiltinLexicon ran).
const LexiconTables& builtinLexicon();

// The standard form of a variant kanji, or c itself.
SjisChar foldCharacter(const LexiconTables& tables, SjisChar c);

}  // namespace dic
