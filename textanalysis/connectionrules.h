// Connection costs between neighbouring words of a path and the breadth-first
// search for the cheap word paths through the morpheme lattice.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include "textanalysis/lexicon.h"
#include "textanalysis/morphcandidate.h"

namespace dic {

class SentenceBuffer;

// The four feature bytes B0..B3 of a class (bit 0 of the costs is B0.0x80,
// bit 31 is B3.0x01).
struct FeatureRow {
    uint8_t b[4] = {};

    bool has(int byte, uint8_t bits) const { return (b[byte] & bits) != 0; }
    bool bit(int n) const { return (b[n / 8] & (0x80 >> (n % 8))) != 0; }
    static FeatureRow of(const LexiconTables& tables, int wordClass) {
        FeatureRow row;
        if (tables.features == nullptr || wordClass < 0 || wordClass >= kFeatureClasses) return row;
        std::memcpy(row.b, tables.features + wordClass * kFeatureBytes, sizeof row.b);
        return row;
    }
};

// Info bytes I0, I1 of a word.
struct InfoBytes {
    uint8_t i0 = 0;
    uint8_t i1 = 0;
};

inline constexpr FeatureRow kSentenceStartRow = {{0, 0, 0, 0x80}};

// The word type 0..10 of a class row.
int wordType(const FeatureRow& row);

// Cost tables T0..T13, one signed cost per feature bit (-1: not allowed).
inline constexpr int kCostTables = 14;
inline constexpr int kFeatureBits = 32;
const int8_t* costTable(int n);

// The cost of `right` following `left`, or -1 when not allowed. At a path
// start the word is the left one and the sentence-start row the right.
int connectionCost(const FeatureRow& left, const FeatureRow& right, InfoBytes il, InfoBytes ir, bool extending);
// Cost c adjusted by the two word types (0 or more), or -1 when refused.
int typeAdjust(const FeatureRow& left, const FeatureRow& right, InfoBytes il, InfoBytes ir, int c);

// Word flags of a path node.
enum WordFlag : uint8_t {
    kWordNewUnit = 0x01,
    kWordUnaccentedCompound = 0x02,
    kWordAffixUnit = 0x04,
    kWordBare = 0x08,
    kWordTailOne = 0x10,
    kWordI0High = 0x80,
};
// Inline: the phrase builder asks for it for every word it writes.
inline uint8_t wordFlags(const FeatureRow& row, InfoBytes info) {
    uint8_t flags = 0;
    const bool affix = row.has(2, 0x01 | 0x02);
    if (!affix && !row.has(3, 0x01)) {
        if (row.b[0] == 0 && !row.has(1, 0xD0) && !row.has(2, 0x80)) {
            if (info.i1 & 0x80) flags |= kWordNewUnit;
            if (info.i1 & 0x20) flags |= kWordUnaccentedCompound;
        } else if (info.i1 & 0x80) {
            flags |= kWordTailOne;
        }
        if ((info.i1 & 0x41) == 0x41 && (info.i0 & 0x80)) flags |= kWordBare;
        if (info.i0 & 0x80) flags |= kWordI0High;
    } else if (affix && row.b[3] == 0 && (info.i1 & 0x80)) {
        flags |= kWordAffixUnit;
    }
    return flags;
}

struct WordPath {
    static constexpr int kMaxWords = 10;
    uint8_t words = 0;
    int8_t cost = 0;
    uint16_t candidates[kMaxWords] = {};
    bool extendable = false;
    int16_t morae = 0;  // of the words' readings
};

struct PathNode {
    int16_t candidate = -1;
    int16_t start = 0;
    int32_t positionValue = 0;
    uint16_t accent = 0;
    uint8_t readingLength = 0;
    uint8_t surfaceLength = 0;
    uint8_t hiraganaCount = 0;
    uint8_t wordClass = 0;
    uint8_t reading[kInlineMorae] = {};
    uint8_t flags = 0;
    int16_t textPosition = 0;
};

// The lattice a search reads: candidates in position order and their count.
struct LatticeView {
    const MorphCandidate* candidates = nullptr;
    int count = 0;
    const OverflowReadings* overflow = nullptr;  // for readings past 9 morae
};

class ConnectionRules {
public:
    static constexpr int kPathSlots = 710;
    static constexpr int kBestCostPositions = 726;
    static constexpr int kMaxCost = 49;
    static constexpr int kMaxPathMorae = 24;

    explicit ConnectionRules(const LexiconTables& tables) : tables_(&tables) {
        std::fill(std::begin(nodeIndex_), std::end(nodeIndex_), int16_t{-1});
        std::fill(std::begin(bestCost_), std::end(bestCost_), uint8_t{255});
    }
    // Also after the rows of the current tables change: remembered costs are dropped.
    void setTables(const LexiconTables& tables) {
        tables_ = &tables;
        indexed_ = false;
        classesIndexed_ = false;
        if (costMemo_) std::fill(costMemo_.get(), costMemo_.get() + kCostMemoSlots, uint64_t{0});
    }

    // Fills the paths that start at `start` and their nodes. `sentence`
    // supplies the character before the start (the を rule); may be null.
    void search(int start, const LatticeView& lattice, const SentenceBuffer* sentence);
    // Reads the lattice's classes and position runs once for the searches
    // that follow, until the lattice changes.
    void index(const LatticeView& lattice);
    // search() on the lattice index() was last given.
    void searchIndexed(int start, const LatticeView& lattice, const SentenceBuffer* sentence);

    int pathCount() const { return pathCount_; }
    const WordPath& path(int i) const { return paths_[i]; }
    // The nodes of the last search's words, made when first asked for (the
    // phrase builder reads the lattice itself), from the lattice it searched.
    int nodeCount() const {
        buildNodes();
        return nodeCount_;
    }
    const PathNode& node(int i) const {
        buildNodes();
        return nodes_[i];
    }
    int nodeOf(int candidate) const {
        buildNodes();
        return nodeIndex_[candidate];
    }
    uint8_t bestCost(int position) const { return bestCost_[position]; }
    // Whether some word of the indexed lattice starts at `position`.
    bool startsAt(int position) const {
        return position >= 0 && position < kBestCostPositions && runEnd_[position] != 0;
    }

private:
    // A connection cost depends on the two classes and info bytes only (a
    // start cost on one word's and its source), and the searches ask for the
    // same ones over and over. A slot holds the 49-bit key, a valid bit and
    // the cost in 14 bits; 0 is empty.
    static constexpr int kCostMemoBits = 15;
    static constexpr size_t kCostMemoSlots = size_t{1} << kCostMemoBits;
    static constexpr int kCostValueBits = 14;

    // The memo's keys: a start is the word's key (class and info bytes, 24
    // bits) and its source code above; a pair the two words' keys and this bit.
    static constexpr uint64_t kPairKey = uint64_t{1} << 48;
    // Set in every key, so that no key reads as an empty slot; made part of
    // the keys where they are put together (once per path for a pair).
    static constexpr uint64_t kKeyValid = uint64_t{1} << (64 - kCostValueBits - 1);
    // The memo's value for `key` (with kKeyValid), computed on a miss. The
    // search is made once with the memo and once without (kMemo false: every
    // value computed), so that no loop asks whether there is one.
    template <bool kMemo, typename Compute> static int remembered(uint64_t* memo, uint64_t key, Compute compute);
    // What the words after a path's last word are tried against.
    struct StepFrom {
        int index = 0;
        uint64_t pairKey = 0;  // kPairKey, kKeyValid and the word's key
        bool empty = false;    // of zero length
    };
    // connectionCost of candidate `right` after `from` (extending). Inline
    // (defined with the search): the search asks for it for every follower.
    template <bool kMemo>
    inline int pairCost(const MorphCandidate* candidates, uint64_t* memo, const StepFrom& from, int right) const;
    // What candidate `next` adds to a path ending in `from`, or -1 when it
    // cannot follow.
    template <bool kMemo>
    inline int stepCost(const MorphCandidate* candidates, uint64_t* memo, const StepFrom& from, int next) const;
    void indexRuns(const LatticeView& lattice);
    void candidatesAt(int position, int* first, int* end) const;
    template <bool kMemo> void startPaths(int start, const LatticeView& lattice, const SentenceBuffer* sentence);
    template <bool kMemo> void extendPaths(const LatticeView& lattice);
    // What growing a path by a candidate reads of it, in one place.
    struct Follower {
        uint32_t key = 0;  // the memo's word key
        int16_t start = 0;
        int16_t end = 0;  // or kBestCostPositions past the table
        uint8_t morae = 0;
        bool extendable = false;
        bool recorded = false;  // its end's best cost is recorded
    };
    // Lowers the best cost at the end of a word that records it.
    void lowerBest(const Follower& f, int cost) {
        if (f.recorded && cost <= bestCost_[f.end]) bestCost_[f.end] = static_cast<uint8_t>(cost);
    }
    // The rows and search flags of all class numbers a candidate can hold.
    static constexpr int kClassEntries = 256;
    static constexpr uint8_t kClassExtendable = 0x01;
    static constexpr uint8_t kClassPrefix = 0x02;  // B2 0x02: no best cost recorded
    const FeatureRow& rowOf(const MorphCandidate& c) const { return classRows_[c.wordClass]; }
    void indexClasses();
    void buildNodes() const;
    void addNode(int index) const;

    const LexiconTables* tables_;
    WordPath paths_[kPathSlots];
    // Each path's last candidate, which its growth starts from.
    int16_t lastOf_[kPathSlots] = {};
    int pathCount_ = 0;
    bool indexed_ = false;
    // One more: ends past the table read the permanent 255 there.
    uint8_t bestCost_[kBestCostPositions + 1];
    int bestCostUsed_ = 0;  // past the last position a search may have recorded: 255 from here
    // The nodes of the last search, on searched_, once nodesMade_.
    LatticeView searched_;
    mutable bool nodesMade_ = true;
    mutable PathNode nodes_[kCandidateSlots];
    mutable int nodeCount_ = 0;
    mutable int16_t nodeIndex_[kCandidateSlots];
    // One more: the words that end past the table have the permanent empty run there.
    int16_t runFirst_[kBestCostPositions + 1] = {};
    int16_t runEnd_[kBestCostPositions + 1] = {};
    int runLimit_ = 0;  // past the last end of the indexed words: no run from here
    Follower followers_[kCandidateSlots];
    // Of the current tables, made on the first index after they are set.
    FeatureRow classRows_[kClassEntries];
    uint8_t classFlags_[kClassEntries] = {};
    bool classesIndexed_ = false;
    std::unique_ptr<uint64_t[]> costMemo_;  // kCostMemoSlots, made on the first search; none: no memo
};

}  // namespace dic
