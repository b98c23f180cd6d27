// Inflection analysis: the endings of the two ending tables that can follow
// a word or an ending at a sentence position, chained breadth-first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "textanalysis/lexicon.h"
#include "textanalysis/morphcandidate.h"

namespace dic {

class SentenceBuffer;

inline constexpr int kMaskBytes = 14;
inline constexpr int kEndingIndexSlots = 84;
inline constexpr int kEndingTrieStart = kEndingIndexSlots * 2;
inline constexpr int kEndingNodeBytes = 5;
inline constexpr int kEndingRecordHead = 6;
inline constexpr int kAccentCodeBytes = 3;
inline constexpr int kPhraseRowBytes = 6;
inline constexpr int kEndingNotMatched = 94;
inline constexpr int kFirstEndingClass = 128;
inline constexpr int kLastEndingClass = 179;

// Ending record flags of byte 3.
inline constexpr uint8_t kEndingStandsAlone = 0x40;
inline constexpr uint8_t kEndingMayClose = 0x80;

// The ending tables and the rows their records name (numbers count from 1).
struct EndingTables {
    const uint8_t* table[2] = {};
    size_t size[2] = {};
    const uint8_t* compatibilityMasks = nullptr;  // rows of kMaskBytes
    int compatibilityCount = 0;
    const uint8_t* costMasks = nullptr;
    int costCount = 0;
    const uint8_t* accentCodes = nullptr;  // rows of kAccentCodeBytes
    int accentCount = 0;
    const uint8_t* phraseRows = nullptr;  // rows of kPhraseRowBytes
    int phraseCount = 0;

    const uint8_t* compatibilityMask(int number) const {
        return number >= 1 && number <= compatibilityCount ? compatibilityMasks + (number - 1) * kMaskBytes : nullptr;
    }
    const uint8_t* costMask(int number) const {
        return number >= 1 && number <= costCount ? costMasks + (number - 1) * kMaskBytes : nullptr;
    }
    const uint8_t* accentCode(int number) const {
        return number >= 1 && number <= accentCount ? accentCodes + (number - 1) * kAccentCodeBytes : nullptr;
    }
    const uint8_t* phraseRow(int number) const {
        return number >= 1 && number <= phraseCount ? phraseRows + (number - 1) * kPhraseRowBytes : nullptr;
    }
};

// Masks are made for every path that may end a phrase: the makers are inline.
struct Mask {
    uint8_t bytes[kMaskBytes] = {};

    static constexpr Mask all() {
        Mask m;
        for (uint8_t& b : m.bytes) b = 0xFF;
        return m;
    }
    // Bit (number - 1).
    static Mask ofEnding(int number) {
        Mask m;
        const int bit = number - 1;
        if (bit >= 0 && bit < kMaskBytes * 8) m.bytes[bit / 8] = static_cast<uint8_t>(0x80 >> (bit % 8));
        return m;
    }
    // A preceding word of an ordinary class: B0, B1, B2 (+0x20 with B2.0x01).
    static Mask ofWord(const uint8_t features[4]) {
        Mask m;
        m.bytes[0] = features[0];
        m.bytes[1] = features[1];
        m.bytes[2] = static_cast<uint8_t>(features[2] | ((features[2] & 0x01) ? 0x20 : 0));
        return m;
    }
    bool has(int bit) const { return bit >= 0 && bit < kMaskBytes * 8 && (bytes[bit / 8] & (0x80 >> (bit % 8))); }
};

// Result flags.
inline constexpr uint8_t kEndingClosesPhrase = 0x01;
inline constexpr uint8_t kEndingCostly = 0x02;

struct EndingResult {
    int16_t link = -1;  // preceding ending of the chain, -1: none
    uint8_t length = 0;
    uint8_t hiraganaCount = 0;
    uint16_t number = 0;
    uint16_t recordOffset = 0;
    int16_t lastPosition = 0;
    uint8_t flags = 0;
    int16_t textPosition = 0;
};

class EndingSearch {
public:
    static constexpr int kResultSlots = 726;

    EndingSearch(const SentenceBuffer& sentence, const EndingTables& endings, const LexiconTables& lexicon)
        : sentence_(sentence), endings_(&endings), lexicon_(&lexicon) {}
    void setTables(const EndingTables& endings, const LexiconTables& lexicon) {
        endings_ = &endings;
        lexicon_ = &lexicon;
    }
    // The first table is used unless the selector is set.
    void setTableSelector(int selector) { selector_ = selector != 0 ? 1 : 0; }
    const EndingTables* endingTables() const { return endings_; }
    const LexiconTables* lexiconTables() const { return lexicon_; }
    int tableSelector() const { return selector_; }

    // One search at `position` from result slot `slot` in table `table`;
    // mode 1 takes only endings that stand as words. Returns the results written.
    int matchEndings(const Mask& mask, int position, int slot, int table, int mode);
    // The chains that can follow, at `position`, a word described by `mask`.
    int endingsAfter(const Mask& mask, int position);
    // For a run of searches between which neither the piece nor the tables
    // can change: the kept paths are brought up to date once, and the run's
    // searches skip that check.
    void prepareRun();
    int endingsAfterInRun(const Mask& mask, int position);
    // Lattice candidates of the endings standing as words, from `slot` on.
    int inflections(int slot, int position, MorphCandidate* candidates, int capacity, OverflowReadings& overflow);
    // Chains from the sentence start through the second table.
    int endingChainsFromStart();

    int resultCount() const { return count_; }
    const EndingResult& result(int i) const { return results_[i]; }
    // The record a result points into (table of the last search).
    const uint8_t* record(const EndingResult& r, int table) const { return endings_->table[table] + r.recordOffset; }

    // The class among 128..179 of an ending record standing as a word, or -1.
    int endingClass(const uint8_t* record) const;

private:
    struct Walk;
    // A record on the trie path that the text takes from a position, with
    // what a result made from it holds besides the record. Its header is
    // decoded once, for the searches of all masks at the place.
    struct Visit {
        uint64_t compatible[2] = {};  // the compatibility mask as two overlapping words, zero without one
        uint32_t offset = 0;
        uint8_t depth = 0;
        uint8_t hiragana = 0;
        int16_t lastPosition = 0;
        uint8_t number = 0;
        uint8_t flags = 0;  // kEndingClosesPhrase where it closes here, kVisitStandsAlone
        uint8_t costRow = 0;
    };
    static constexpr uint8_t kVisitStandsAlone = 0x80;
    // The paths of the current piece's positions, walked once: the path
    // does not depend on the mask that picks among its records.
    static constexpr int kPathPositions = 64;
    static constexpr int kPathVisits = 1024;
    static constexpr int kNodeRecords = 15;
    static constexpr int16_t kNotWalked = -1;
    static constexpr int16_t kNoRoom = -2;
    struct PathSpan {
        uint32_t generation = 0;  // walked for pathGeneration_ or stale
        int16_t from = kNotWalked;
        int16_t count = 0;
        int16_t textPosition = 0;
        // Every bit of its records' compatibility masks, as in Visit: a
        // mask without one of them matches nothing on the path.
        uint64_t compatible[2] = {};
    };
    struct PathKey {
        uint32_t pieceSerial = 0;
        const uint8_t* table[2] = {};
        size_t size[2] = {};
        const uint8_t* compatibilityMasks = nullptr;  // read into each path's bits
        int compatibilityCount = 0;
        bool operator==(const PathKey&) const = default;
    };

    void clear();
    SjisChar charAt(int position) const;
    int firstNode(int table, SjisChar c) const;
    // Calls visit(node, depth, hiragana, lastPosition) at each node with
    // records on the path from `position`, at a long vowel mark after one
    // a second time when `longVowels`, until visit returns false.
    template <typename OnNode> void walkPath(int table, int position, bool longVowels, OnNode visit) const;
    // The node's records that can match, at most kNodeRecords.
    int nodeRecords(int table, int node, Visit* out) const;
    // nodeRecords placed at the path's place, from the table's decoded
    // records when they are kept; their compatibility bits are added to
    // `compatible`.
    int recordsOnPath(int table, int node, int depth, int hiragana, int lastPosition, Visit* out,
                      uint64_t compatible[2]);
    int testVisits(const Walk& walk, const Visit* visits, int count, int slot);
    void refreshPaths();
    // Out of line: the check before every search then needs no frame.
    [[gnu::noinline]] void renewPaths();
    void keepPath(PathSpan& span, int table, int position);
    int walkTrie(const Mask& mask, int position, int slot, int table, int mode, bool byOwnNumber);
    // Out of line, so that the common answer of walkTrie needs no frame.
    [[gnu::noinline]] int searchNewPath(PathSpan& span, const Mask& mask, int position, int slot, int table, int mode);
    int searchPath(const PathSpan& span, const Mask& mask, int position, int slot, int table, int mode);
    [[gnu::noinline]] int testPath(const PathSpan& span, const Mask& mask, int slot, int mode);
    int walkAndTest(const Mask& mask, int position, int slot, int table, int mode, bool byOwnNumber);
    // The endings that follow the results, added breadth-first. Out of line:
    // most searches find no first ending, and their answer needs no frame.
    [[gnu::noinline]] void chainEndings(int table);
    void indexEndingClasses() const;
    bool recordFits(int table, int offset, int length) const;

    const SentenceBuffer& sentence_;
    const EndingTables* endings_;
    const LexiconTables* lexicon_;
    int selector_ = 0;
    EndingResult results_[kResultSlots];
    int count_ = 0;
    PathKey pathKey_;
    uint32_t pathGeneration_ = 0;  // 0: no path kept
    PathSpan paths_[2][kPathPositions];
    Visit visits_[kPathVisits];
    int visitsUsed_ = 0;
    // The records of each node met, decoded once for the tables of pathKey_
    // (place fields unset); left out when there is no memory for them.
    struct DecodedRecords {
        std::unique_ptr<uint32_t[]> byNode;  // by node offset: 0, or first << 5 | count << 1 | 1
        std::unique_ptr<Visit[]> records;
        int capacity = 0;
        int used = 0;
        bool allocated = false;
    };
    DecodedRecords decoded_[2];
    // endingClass by feature bytes 1 and 2 and ending number, for the
    // features it was made from.
    mutable const uint8_t* classFeatures_ = nullptr;
    mutable int16_t endingClasses_[2][3][256] = {};
};

}  // namespace dic
