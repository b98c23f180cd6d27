// The morpheme lattice of the current piece: the candidate array and the
// lookups that fill it from the compiled-in lexicons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "textanalysis/charutil.h"
#include "textanalysis/lexicon.h"
#include "textanalysis/lexiconindex.h"
#include "textanalysis/morphcandidate.h"
#include "textanalysis/sentencebuffer.h"

namespace dic {

// The word whose reading the input gives, at a position in given-reading mode.
struct GivenWord {
    const SjisChar* spelling = nullptr;
    int length = 0;  // characters
    const uint8_t* reading = nullptr;
    int readingLength = 0;
    uint8_t accent = 255;
};

// A reading hypothesis of the kana composition, looked up in table D.
struct ReadingHypothesis {
    uint8_t codes[kMaxEntryMorae + 1] = {};
    int length = 0;      // mora codes
    int characters = 0;  // characters covered from the start position
    bool beganWithKatakana = false;
};

struct LexiconCResult {
    uint8_t reading[kMaxEntryMorae] = {};
    uint8_t readingLength = 0;
    uint8_t characters = 0;
};

class LatticeBuilder {
public:
    static constexpr int kLexiconCResults = 10;
    static constexpr int kLexiconCEntriesPerNode = 5;

    LatticeBuilder(const SentenceBuffer& sentence, OverflowReadings& overflow, const LexiconTables& tables)
        : sentence_(sentence), overflow_(overflow), tables_(&tables) {}

    // Each search appends its hits from `slot` on and returns their number.
    int searchMainLexicon(int slot, int position, int folded);
    int searchLexiconB(int slot, int position) {
        if (slot >= kCandidateSlots || position >= sentence_.pieceLength() || tables_->lexiconBKeys == nullptr) {
            return 0;
        }
        const int cls = sentence_.classAt(position);
        if (cls != kClassKanji && cls != kClassDigit) return 0;
        if (given_ != nullptr && given_->length != 1) return 0;
        return lexiconBHits(slot, position);
    }
    int searchLexiconC(int position);  // fills lexiconCResult()
    int searchTableD(const ReadingHypothesis& hypothesis, int position, int slot);
    int searchTableE(int slot, int position) {
        if (slot >= kCandidateSlots || position >= sentence_.pieceLength() || tables_->tableEIndex == nullptr) {
            return 0;
        }
        // Only records of the key's first character are hits.
        if (tables_->index != nullptr && !tables_->index->tableEFirsts.has(sentence_.charAt(position))) return 0;
        return tableEHits(slot, position);
    }
    int searchLatinWords(int slot, int position) {
        if (spellOut_ || slot >= kCandidateSlots || position >= sentence_.pieceLength() ||
            tables_->latinIndex == nullptr) {
            return 0;
        }
        // A key begins with a letter or an apostrophe.
        const int firstClass = sentence_.classAt(position);
        if (firstClass != kClassLatin && firstClass != kClassLatinWordEnd &&
            sentence_.charAt(position) != kFullApostrophe) {
            return 0;
        }
        return latinWordHits(slot, position);
    }

    MorphCandidate& candidate(int slot) { return candidates_[slot]; }
    const MorphCandidate& candidate(int slot) const { return candidates_[slot]; }
    const LexiconCResult& lexiconCResult(int i) const { return lexiconC_[i]; }
    const LexiconTables& tables() const { return *tables_; }
    void setTables(const LexiconTables& tables) {
        tables_ = &tables;
        if (cache_ != nullptr) cache_->tables = nullptr;
    }

    // Given-reading mode for the position being built (null: off).
    void setGivenWord(const GivenWord* given) { given_ = given; }
    void setSpellOut(bool on) { spellOut_ = on; }

private:
    // The first two levels of a main-lexicon walk depend on the first two
    // input characters alone: per page walked, the nodes of those levels
    // whose entries are hits and the chain where the walk goes on.
    struct PairStep {
        uint16_t page = 0;
        int16_t emit[2] = {-1, -1};  // levels 1 and 2; -1: no entries there
        int16_t head = -1;           // level 3's chain; -1: the walk ends before it
    };
    static constexpr int kPairSteps = 6;
    struct PairWalk {
        uint32_t key = 0;  // the two characters
        bool used = false;
        uint8_t count = 0;
        PairStep steps[kPairSteps];
    };
    // Direct-mapped by the two characters, as the decoded nodes below are
    // by their address; allocated once a builder has walked often enough to
    // gain from them.
    static constexpr int kPairWalkBits = 12;
    static constexpr int kPairWalksBeforeCache = 256;
    // The entries of a main-lexicon node decoded once: candidates that lack
    // only their position and the lengths of the input they cover.
    static constexpr int kNodeHits = 4;
    struct NodeHits {
        const uint8_t* node = nullptr;
        int count = 0;
        MorphCandidate hits[kNodeHits];
    };
    static constexpr int kNodeHitsBits = 11;
    // The records a Latin-word search takes for a key: filled again in
    // order, they give the same hits.
    static constexpr int kMaxLatinKey = 17;
    static constexpr int kLatinRecords = 8;
    struct LatinWalk {
        SjisChar key[kMaxLatinKey] = {};
        int8_t taken = -1;  // -1: unused
        uint8_t count = 0;
        const uint8_t* records[kLatinRecords] = {};
    };
    static constexpr int kLatinWalkBits = 8;
    // What the walks of the current tables keep.
    struct WalkCache {
        const LexiconTables* tables = nullptr;
        PairWalk pairs[size_t{1} << kPairWalkBits];
        NodeHits nodes[size_t{1} << kNodeHitsBits];
        LatinWalk latin[size_t{1} << kLatinWalkBits];
    };
    struct PagePrefix {
        bool earlierPages = false;  // the walk stopped at the page's first node
        bool deeper = false;        // the first character's node has children
    };

    SjisChar inputAt(int position, bool folded) const;
    // foldCharacter, without the call for the characters that do not fold.
    SjisChar foldedCharacter(SjisChar c) const {
        return tables_->index != nullptr && !tables_->index->folding.has(c) ? c : foldCharacter(*tables_, c);
    }
    // Whether a character the last walk read from `position` folds: a folded
    // walk over unchanged characters reads what the plain one read.
    bool walkReadFolding(int position) const;
    bool spellingMatches(int position, int length) const;
    // Levels 1 and 2 of the walk of (c1, c2) down `page`.
    PagePrefix walkPrefix(int page, SjisChar c1, SjisChar c2, PairStep& step) const;
    // Visits the steps of the pages that the walk of (c1, c2) goes down, in order.
    template <typename Visit> void visitPairSteps(SjisChar c1, SjisChar c2, Visit&& visit) const;
    // The kept steps of (c1, c2), or null when they cannot be kept.
    const PairWalk* pairWalk(SjisChar c1, SjisChar c2) {
        if (walksBeforeCache_ > 0) --walksBeforeCache_;
        WalkCache* cache = walkCache();
        if (cache == nullptr) return nullptr;
        const uint32_t key = static_cast<uint32_t>(c1) << 16 | c2;
        PairWalk& w = cache->pairs[(key * 0x9E3779B1u) >> (32 - kPairWalkBits)];
        return (w.used && w.key == key) || fillPairWalk(c1, c2, w) ? &w : nullptr;
    }
    // Walks the first two levels of (c1, c2) into `w`; false when they do not fit.
    bool fillPairWalk(SjisChar c1, SjisChar c2, PairWalk& w) const;
    int emitStep(const PairStep& step, int slot, int position, bool folded);
    // The levels from 3 on, from the chain at `head`.
    int walkDeeper(const uint8_t* page, int head, int hiragana, int slot, int position, bool folded);
    // Emits a matched node's entries.
    int emitNode(const uint8_t* page, int node, int depth, int hiragana, int slot, int last, int start);
    int emitMainEntries(const uint8_t* page, int node, int depth, int hiragana, int slot, int last, int start);
    // The entries of a node that are not kept decoded, read from the page.
    // Out of line: the kept ones need no frame for it.
    [[gnu::noinline]] int emitEntries(const uint8_t* page, int node, int depth, int hiragana, int slot, int start);
    // The walk cache for the current tables, or null while there is none.
    WalkCache* walkCache() {
        return cache_ != nullptr && cache_->tables == tables_ ? cache_.get() : prepareWalkCache();
    }
    WalkCache* prepareWalkCache();
    // The decoded entries of `node`, or null when they are not kept (a reading
    // for the overflow table, more than kNodeHits entries, an entry past the page).
    const NodeHits* nodeHits(const uint8_t* page, int node) {
        WalkCache* cache = walkCache();
        if (cache == nullptr) return nullptr;
        const uint8_t* at = page + node;
        const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(at));
        NodeHits& kept = cache->nodes[(address * 0x9E3779B97F4A7C15u) >> (64 - kNodeHitsBits)];
        return kept.node == at || decodeNode(page, node, kept) ? &kept : nullptr;
    }
    // Decodes the entries of `node` into `kept`; false when they are not kept.
    bool decodeNode(const uint8_t* page, int node, NodeHits& kept);
    int emitNodeHits(const NodeHits& kept, int depth, int hiragana, int slot, int start);
    int walkMainLexicon(int slot, int position, bool folded);
    // What the hits of one node share: their lengths, source and position.
    MorphCandidate hitTemplate(int surface, int hiragana, int start, uint16_t kind) const;
    // Writes one candidate from a lexicon entry onto `hit`; false when it was dropped.
    bool fillFromEntry(int slot, const uint8_t* entry, const MorphCandidate& hit);
    template <typename Visit> void walkBucket(const uint8_t* bucket, int position, bool folded, Visit&& visit) const;
    // `pairs`: the records' first two characters, or null to read them.
    int searchGroups(const uint8_t* group, const GroupRecords& records, const uint32_t* pairs, int slot, int position,
                     const SjisChar* key, int keyLength, bool latin);
    // Writes one candidate from a table E or Latin-word record; false when it was dropped.
    bool fillFromRecord(int slot, const uint8_t* record, int position);
    // searchGroups for Latin words over a group whose records are in the
    // order of their characters.
    int searchOrderedGroup(const uint8_t* group, const GroupRecords& records, int slot, int position,
                           const SjisChar* key, int keyLength);
    void fillPosition(MorphCandidate& c, int start) const;
    // The searches past their first checks, which most positions fail (the
    // checks are inline so that failing them costs no call).
    int lexiconBHits(int slot, int position);
    int tableEHits(int slot, int position);
    int latinWordHits(int slot, int position);
    // The groups' hits of a Latin key, through the kept records when there are any.
    int latinKeyHits(const SjisChar* key, int taken, int slot, int position);
    int searchLatinGroups(const SjisChar* key, int taken, int slot, int position);
    int fillLatinRecords(const LatinWalk& kept, int slot, int position);
    // fillFromRecord for a hit of a group search, kept while recording.
    bool takeRecord(int slot, const uint8_t* record, int position);

    const SentenceBuffer& sentence_;
    OverflowReadings& overflow_;
    const LexiconTables* tables_;
    const GivenWord* given_ = nullptr;
    bool spellOut_ = false;
    MorphCandidate candidates_[kCandidateSlots];
    LexiconCResult lexiconC_[kLexiconCResults];
    int lexiconCCount_ = 0;
    int walkReach_ = 0;  // the last position the current main-lexicon walk read
    LatinWalk* recordingLatin_ = nullptr;
    bool latinFull_ = false;  // the records or the candidate slots ran out while recording
    std::unique_ptr<WalkCache> cache_;
    int walksBeforeCache_ = kPairWalksBeforeCache;
};

}  // namespace dic
