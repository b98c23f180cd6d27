// The breadth-first growth of word paths from a start position, pruned by
// the best cost recorded for each end position.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "textanalysis/connectionrules.h"
#include "textanalysis/sentencebuffer.h"

namespace dic {

namespace {

constexpr SjisChar kHiraganaWo = 0x82F0;  // を

// A godan stem (B1 0x08) is never followed by a word: it stands only before
// the kana of its endings, which the phrase builder adds (行 イ of 行く
// followed by a word read 行う場面 as イウバメン).
bool extendableRow(const FeatureRow& row) {
    if (row.has(1, 0x08)) return false;
    return row.has(1, 0x38) || row.has(2, 0x33) || row.has(3, 0x7B);
}

InfoBytes infoOf(const MorphCandidate& c) { return {c.info0, c.info1}; }

// What a connection cost reads of a word besides its row: class and info bytes.
uint64_t wordKey(const MorphCandidate& c) {
    return uint64_t{c.wordClass} | uint64_t{c.info0} << 8 | uint64_t{c.info1} << 16;
}

// Source kinds whose start cost differs: the code is part of the start key.
uint64_t startCostCode(const MorphCandidate& c) {
    switch (c.sourceKind) {
    case kSourceLexiconB: return 1;
    case kSourceUserDictionary: return 2;
    case kSourceTable: return 3;
    default: return 0;
    }
}

// The start cost of a word before the を rule, or -1 when it cannot start.
int startCost(const MorphCandidate& cand, const FeatureRow& row) {
    if (row.has(2, 0x01)) return -1;
    int c = connectionCost(row, kSentenceStartRow, infoOf(cand), {}, false);
    if (c < 0) return -1;
    if (cand.sourceKind == kSourceLexiconB) c += 2;
    if (cand.sourceKind == kSourceUserDictionary) c -= 7;
    if (cand.sourceKind == kSourceTable) c -= 5;
    return typeAdjust(row, kSentenceStartRow, infoOf(cand), {}, c);
}

}  // namespace

template <bool kMemo, typename Compute> int ConnectionRules::remembered(uint64_t* memo, uint64_t key, Compute compute) {
    if constexpr (!kMemo) {
        return compute();
    } else {
        // The key and the valid bit below, the cost above: an arithmetic
        // shift reads it back sign-extended.
        constexpr int kValueShift = 64 - kCostValueBits;
        static_assert(kKeyValid == uint64_t{1} << (kValueShift - 1));
        constexpr uint64_t kKeyMask = (uint64_t{1} << kValueShift) - 1;
        constexpr int kLowest = -(1 << (kCostValueBits - 1));
        constexpr int kHighest = (1 << (kCostValueBits - 1)) - 1;
        uint64_t& slot = memo[(key * 0x9E3779B97F4A7C15ULL) >> (64 - kCostMemoBits)];
        if ((slot & kKeyMask) == key) return static_cast<int>(static_cast<int64_t>(slot) >> kValueShift);
        const int value = compute();
        if (value >= kLowest && value <= kHighest) slot = key | static_cast<uint64_t>(value) << kValueShift;
        return value;
    }
}

template <bool kMemo> inline int ConnectionRules::pairCost(const MorphCandidate* candidates, uint64_t* memo,
                                                           const StepFrom& from, int right) const {
    return remembered<kMemo>(memo, from.pairKey | uint64_t{followers_[right].key} << 24, [&] {
        const MorphCandidate& l = candidates[from.index];
        const MorphCandidate& r = candidates[right];
        return connectionCost(rowOf(l), rowOf(r), infoOf(l), infoOf(r), true);
    });
}

template <bool kMemo> inline int ConnectionRules::stepCost(const MorphCandidate* candidates, uint64_t* memo,
                                                           const StepFrom& from, int next) const {
    const MorphCandidate& cand = candidates[next];
    // A zero-length word (the start node) never follows another one.
    if (from.empty && cand.surfaceLength == 0) return -1;
    int c = pairCost<kMemo>(candidates, memo, from, next);
    if (c < 0) return -1;
    if (cand.sourceKind == kSourceLexiconB) c += 2;
    if (cand.surfaceLength > 1) c = std::max(0, c - 3 * (cand.surfaceLength - 1));
    return c;
}

void ConnectionRules::search(int start, const LatticeView& lattice, const SentenceBuffer* sentence) {
    index(lattice);
    searchIndexed(start, lattice, sentence);
}

void ConnectionRules::searchIndexed(int start, const LatticeView& lattice, const SentenceBuffer* sentence) {
    if (!indexed_) index(lattice);
    // Paths past pathCount_ are never read.
    pathCount_ = 0;
    searched_ = lattice;
    nodesMade_ = false;
    std::fill(bestCost_, bestCost_ + bestCostUsed_, uint8_t{255});
    // Best costs are recorded at the ends of the indexed words only.
    bestCostUsed_ = runLimit_;
    if (lattice.count <= 0) return;
    if (!costMemo_) {
        costMemo_.reset(new (std::nothrow) uint64_t[kCostMemoSlots]);
        if (costMemo_) std::fill(costMemo_.get(), costMemo_.get() + kCostMemoSlots, uint64_t{0});
    }
    if (costMemo_) {
        startPaths<true>(start, lattice, sentence);
        extendPaths<true>(lattice);
    } else {
        startPaths<false>(start, lattice, sentence);
        extendPaths<false>(lattice);
    }
}

void ConnectionRules::index(const LatticeView& lattice) {
    indexRuns(lattice);
    indexed_ = true;
}

// Candidates are appended position by position: one contiguous run each.
void ConnectionRules::indexRuns(const LatticeView& lattice) {
    if (!classesIndexed_) indexClasses();
    std::fill(runFirst_, runFirst_ + runLimit_, int16_t{0});
    std::fill(runEnd_, runEnd_ + runLimit_, int16_t{0});
    // Locals: the byte stores into the records could otherwise alias them.
    const MorphCandidate* candidates = lattice.candidates;
    int limit = 0;
    for (int i = lattice.count - 1; i >= 0; --i) {
        const MorphCandidate& c = candidates[i];
        const int start = c.start;
        const int wordEnd = start + c.surfaceLength;
        const bool inTable = wordEnd >= 0 && wordEnd < kBestCostPositions;
        const uint8_t flags = classFlags_[c.wordClass];
        Follower& f = followers_[i];
        f.key = static_cast<uint32_t>(wordKey(c));
        f.start = static_cast<int16_t>(start);
        f.end = static_cast<int16_t>(inTable ? wordEnd : kBestCostPositions);
        f.morae = c.readingLength;
        f.extendable = (flags & kClassExtendable) != 0;
        f.recorded = inTable && (flags & kClassPrefix) == 0 && (c.info1 & 0x01) == 0;
        // Past every end is past every start in the table too.
        limit = std::max(limit, f.end + 1);
        if (start < 0 || start >= kBestCostPositions) continue;
        if (runEnd_[start] == 0) runEnd_[start] = static_cast<int16_t>(i + 1);
        runFirst_[start] = static_cast<int16_t>(i);
    }
    runLimit_ = limit;
}

void ConnectionRules::candidatesAt(int position, int* first, int* end) const {
    if (position < 0 || position > kBestCostPositions) {
        *first = *end = 0;
        return;
    }
    *first = runFirst_[position];
    *end = runEnd_[position];
}

template <bool kMemo>
void ConnectionRules::startPaths(int start, const LatticeView& lattice, const SentenceBuffer* sentence) {
    int first = 0;
    int end = 0;
    candidatesAt(start, &first, &end);
    const bool afterWo = sentence != nullptr && start > 1 && start - 1 < sentence->pieceLength() &&
                         sentence->charAt(start - 1) == kHiraganaWo;
    uint64_t* const memo = costMemo_.get();
    int count = pathCount_;
    for (int i = end - 1; i >= first && count < kPathSlots; --i) {
        const MorphCandidate& cand = lattice.candidates[i];
        const Follower& f = followers_[i];
        if (f.start != start) continue;
        const FeatureRow& row = rowOf(cand);
        int cost = remembered<kMemo>(memo, kKeyValid | f.key | startCostCode(cand) << 24,
                                     [&] { return startCost(cand, row); });
        if (cost < 0) continue;
        if (afterWo && cand.sourceKind == kSourceMain && (cand.info0 & 0x80) && wordType(row) == 1) cost = 0;
        cost = std::min(cost, 127);
        WordPath& p = paths_[count++];
        p = WordPath{};
        p.words = 1;
        p.cost = static_cast<int8_t>(cost);
        p.candidates[0] = static_cast<uint16_t>(i);
        lastOf_[count - 1] = static_cast<int16_t>(i);
        p.extendable = f.extendable;
        p.morae = f.morae;
        // The table holds the lowest cost of a path ending there.
        lowerBest(f, cost);
    }
    pathCount_ = count;
}

void ConnectionRules::indexClasses() {
    for (int k = 0; k < kClassEntries; ++k) {
        const FeatureRow row = FeatureRow::of(*tables_, k);
        classRows_[k] = row;
        classFlags_[k] =
            static_cast<uint8_t>((extendableRow(row) ? kClassExtendable : 0) | (row.has(2, 0x02) ? kClassPrefix : 0));
    }
    classesIndexed_ = true;
}

template <bool kMemo> void ConnectionRules::extendPaths(const LatticeView& lattice) {
    const MorphCandidate* const candidates = lattice.candidates;
    uint64_t* const memo = costMemo_.get();
    // Locals: the byte stores into the paths could otherwise alias them.
    int count = pathCount_;
    // Nothing grows on a full table.
    if (count >= kPathSlots) return;
    for (int p = 0; p < count; ++p) {
        const WordPath& path = paths_[p];
        if (!path.extendable || path.words >= WordPath::kMaxWords) continue;
        const int lastIndex = lastOf_[p];
        const Follower& last = followers_[lastIndex];
        const StepFrom from{lastIndex, kPairKey | kKeyValid | last.key, candidates[lastIndex].surfaceLength == 0};
        const int lastEnd = last.end;
        const int cost = path.cost;
        const int morae = path.morae;
        const int moraeLeft = kMaxPathMorae - morae;
        const int first = runFirst_[lastEnd];
        for (int i = runEnd_[lastEnd] - 1; i >= first; --i) {
            const Follower& f = followers_[i];
            if (f.start != lastEnd) continue;
            // A step costs 0 or more: a path already dearer than the best at
            // the word's end needs no step cost. The cost limit waits for the
            // step: a best above it is mostly an unreached end's 255.
            const int best = bestCost_[f.end];
            if (cost > best || f.morae > moraeLeft) continue;
            const int c = stepCost<kMemo>(candidates, memo, from, i);
            if (c < 0 || cost + c > std::min(best, kMaxCost)) continue;
            lastOf_[count] = static_cast<int16_t>(i);
            WordPath& grown = paths_[count++];
            grown = path;
            grown.candidates[grown.words++] = static_cast<uint16_t>(i);
            grown.cost = static_cast<int8_t>(cost + c);
            grown.extendable = f.extendable;
            grown.morae = static_cast<int16_t>(morae + f.morae);
            lowerBest(f, cost + c);
            if (count == kPathSlots) {
                pathCount_ = count;
                return;
            }
        }
    }
    pathCount_ = count;
}

// A grown path is its parent, an earlier path, and one word more: only a
// path's last word can still lack a node, and the nodes come in the order
// of the words' first use. Of the nodes made before, only their index
// entries need undoing.
void ConnectionRules::buildNodes() const {
    if (nodesMade_) return;
    nodesMade_ = true;
    for (int n = 0; n < nodeCount_; ++n) nodeIndex_[nodes_[n].candidate] = -1;
    nodeCount_ = 0;
    for (int p = 0; p < pathCount_; ++p) {
        const int index = lastOf_[p];
        if (nodeIndex_[index] < 0) addNode(index);
    }
}

void ConnectionRules::addNode(int index) const {
    const LatticeView& lattice = searched_;
    const MorphCandidate& c = lattice.candidates[index];
    PathNode& n = nodes_[nodeCount_];
    n = PathNode{};
    n.candidate = static_cast<int16_t>(index);
    n.start = c.start;
    n.positionValue = c.positionValue;
    n.accent = c.accent;
    n.readingLength = c.readingLength;
    n.surfaceLength = c.surfaceLength;
    n.hiraganaCount = c.hiraganaCount;
    n.wordClass = c.wordClass;
    const uint8_t* reading = c.reading;
    if (c.readingLength > kInlineMorae && lattice.overflow != nullptr && c.reading[0] < OverflowReadings::kEntries) {
        reading = lattice.overflow->entry(c.reading[0]);
    }
    std::memcpy(n.reading, reading, kInlineMorae);
    n.flags = wordFlags(rowOf(c), infoOf(c));
    n.textPosition = c.textPosition;
    nodeIndex_[index] = static_cast<int16_t>(nodeCount_++);
}

}  // namespace dic
