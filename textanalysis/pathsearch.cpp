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

int endOf(const MorphCandidate& c) { return c.start + c.surfaceLength; }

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

template <typename Compute>
int ConnectionRules::remembered(uint64_t key, Compute compute) {
    if (!costMemo_) return compute();
    // The key and the valid bit below, the cost above: an arithmetic shift
    // reads it back sign-extended.
    constexpr int kValueShift = 64 - kCostValueBits;
    constexpr uint64_t kValid = uint64_t{1} << (kValueShift - 1);
    constexpr uint64_t kKeyMask = (uint64_t{1} << kValueShift) - 1;
    constexpr int kLowest = -(1 << (kCostValueBits - 1));
    constexpr int kHighest = (1 << (kCostValueBits - 1)) - 1;
    uint64_t& slot = costMemo_[(key * 0x9E3779B97F4A7C15ULL) >> (64 - kCostMemoBits)];
    const uint64_t tagged = key | kValid;
    if ((slot & kKeyMask) == tagged) return static_cast<int>(static_cast<int64_t>(slot) >> kValueShift);
    const int value = compute();
    if (value >= kLowest && value <= kHighest) slot = tagged | static_cast<uint64_t>(value) << kValueShift;
    return value;
}

inline int ConnectionRules::pairCost(const LatticeView& lattice, int left, int right) {
    return remembered(kPairKey | keys_[left] | uint64_t{keys_[right]} << 24, [&] {
        return connectionCost(rows_[left], rows_[right], infoOf(lattice.candidates[left]),
                              infoOf(lattice.candidates[right]), true);
    });
}

inline int ConnectionRules::stepCost(const LatticeView& lattice, int last, int next) {
    const MorphCandidate& cand = lattice.candidates[next];
    // A zero-length word (the start node) never follows another one.
    if (cand.surfaceLength == 0 && lattice.candidates[last].surfaceLength == 0) return -1;
    int c = pairCost(lattice, last, next);
    if (c < 0) return -1;
    if (cand.sourceKind == kSourceLexiconB) c += 2;
    if (cand.surfaceLength > 1) c = std::max(0, c - 3 * (cand.surfaceLength - 1));
    return c;
}

void ConnectionRules::recordBest(const MorphCandidate& c, const FeatureRow& row, int cost, bool lowerOnly) {
    if (row.has(2, 0x02) || (c.info1 & 0x01)) return;
    const int end = endOf(c);
    if (end < 0 || end >= kBestCostPositions) return;
    if (lowerOnly && cost > bestCost_[end]) return;
    bestCost_[end] = static_cast<uint8_t>(cost);
    bestCostUsed_ = std::max(bestCostUsed_, end + 1);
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
    bestCostUsed_ = 0;
    if (lattice.count <= 0) return;
    if (!costMemo_) {
        costMemo_.reset(new (std::nothrow) uint64_t[kCostMemoSlots]);
        if (costMemo_) std::fill(costMemo_.get(), costMemo_.get() + kCostMemoSlots, uint64_t{0});
    }
    startPaths(start, lattice, sentence);
    extendPaths(lattice);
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
    // Locals: the byte stores into the rows could otherwise alias them.
    const MorphCandidate* candidates = lattice.candidates;
    int limit = 0;
    for (int i = lattice.count - 1; i >= 0; --i) {
        const MorphCandidate& c = candidates[i];
        rows_[i] = classRows_[c.wordClass];
        keys_[i] = static_cast<uint32_t>(wordKey(c));
        const int start = c.start;
        const int wordEnd = start + c.surfaceLength;
        const bool inTable = wordEnd >= 0 && wordEnd < kBestCostPositions;
        const uint8_t flags = classFlags_[c.wordClass];
        Follower& f = followers_[i];
        f.start = static_cast<int16_t>(start);
        f.end = static_cast<int16_t>(inTable ? wordEnd : kBestCostPositions);
        f.morae = c.readingLength;
        f.extendable = (flags & kClassExtendable) != 0;
        f.recorded = inTable && (flags & kClassPrefix) == 0 && (c.info1 & 0x01) == 0;
        if (start < 0 || start >= kBestCostPositions) continue;
        if (runEnd_[start] == 0) runEnd_[start] = static_cast<int16_t>(i + 1);
        runFirst_[start] = static_cast<int16_t>(i);
        limit = std::max(limit, start + 1);
    }
    runLimit_ = limit;
}

void ConnectionRules::candidatesAt(int position, int* first, int* end) const {
    if (position < 0 || position >= kBestCostPositions) {
        *first = *end = 0;
        return;
    }
    *first = runFirst_[position];
    *end = runEnd_[position];
}

void ConnectionRules::startPaths(int start, const LatticeView& lattice, const SentenceBuffer* sentence) {
    int first = 0;
    int end = 0;
    candidatesAt(start, &first, &end);
    const bool afterWo = sentence != nullptr && start > 1 && start - 1 < sentence->pieceLength() &&
                         sentence->charAt(start - 1) == kHiraganaWo;
    for (int i = end - 1; i >= first && pathCount_ < kPathSlots; --i) {
        const MorphCandidate& cand = lattice.candidates[i];
        if (cand.start != start) continue;
        const FeatureRow& row = rows_[i];
        int cost = remembered(keys_[i] | startCostCode(cand) << 24, [&] { return startCost(cand, row); });
        if (cost < 0) continue;
        if (afterWo && cand.sourceKind == kSourceMain && (cand.info0 & 0x80) && wordType(row) == 1) cost = 0;
        cost = std::min(cost, 127);
        WordPath& p = paths_[pathCount_++];
        p = WordPath{};
        p.words = 1;
        p.cost = static_cast<int8_t>(cost);
        p.candidates[0] = static_cast<uint16_t>(i);
        p.extendable = extendableRow(row);
        p.morae = cand.readingLength;
        // The table holds the lowest cost of a path ending there.
        recordBest(cand, row, cost, true);
    }
}

void ConnectionRules::indexClasses() {
    for (int k = 0; k < kClassEntries; ++k) {
        const FeatureRow row = FeatureRow::of(*tables_, k);
        classRows_[k] = row;
        classFlags_[k] = static_cast<uint8_t>((extendableRow(row) ? kClassExtendable : 0) |
                                              (row.has(2, 0x02) ? kClassPrefix : 0));
    }
    classesIndexed_ = true;
}

void ConnectionRules::extendPaths(const LatticeView& lattice) {
    for (int p = 0; p < pathCount_ && p < kPathSlots; ++p) {
        if (!paths_[p].extendable || paths_[p].words >= WordPath::kMaxWords) continue;
        const int lastIndex = paths_[p].candidates[paths_[p].words - 1];
        const int lastEnd = followers_[lastIndex].end;
        int first = 0;
        int end = 0;
        candidatesAt(lastEnd, &first, &end);
        for (int i = end - 1; i >= first && pathCount_ < kPathSlots; --i) {
            const WordPath& path = paths_[p];
            const Follower& f = followers_[i];
            if (f.start != lastEnd) continue;
            // A step costs 0 or more: a path already dearer than the limit at
            // the word's end needs no step cost.
            const int limit = std::min<int>(bestCost_[f.end], kMaxCost);
            if (path.cost > limit || path.morae + f.morae > kMaxPathMorae) continue;
            const int c = stepCost(lattice, lastIndex, i);
            if (c < 0 || path.cost + c > limit) continue;
            const int cost = path.cost + c;
            WordPath& grown = paths_[pathCount_++];
            grown = path;
            grown.candidates[grown.words++] = static_cast<uint16_t>(i);
            grown.cost = static_cast<int8_t>(cost);
            grown.extendable = f.extendable;
            grown.morae = static_cast<int16_t>(path.morae + f.morae);
            if (f.recorded) {
                bestCost_[f.end] = static_cast<uint8_t>(cost);
                bestCostUsed_ = std::max(bestCostUsed_, f.end + 1);
            }
        }
    }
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
        const int index = paths_[p].candidates[paths_[p].words - 1];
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
    n.flags = wordFlags(rows_[index], infoOf(c));
    n.textPosition = c.textPosition;
    nodeIndex_[index] = static_cast<int16_t>(nodeCount_++);
}

}  // namespace dic
