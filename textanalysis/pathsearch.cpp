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

}  // namespace

int ConnectionRules::pairCost(const MorphCandidate& left, const FeatureRow& leftRow, const MorphCandidate* right,
                              const FeatureRow& rightRow) {
    const auto compute = [&] {
        return right != nullptr ? connectionCost(leftRow, rightRow, infoOf(left), infoOf(*right), true)
                                : connectionCost(leftRow, kSentenceStartRow, infoOf(left), {}, false);
    };
    if (!costMemo_) return compute();
    uint64_t key = uint64_t{left.wordClass} | uint64_t{left.info0} << 8 | uint64_t{left.info1} << 16;
    if (right != nullptr) {
        key |= uint64_t{1} << 24 | uint64_t{right->wordClass} << 25 | uint64_t{right->info0} << 33 |
               uint64_t{right->info1} << 41;
    }
    constexpr uint64_t kValid = uint64_t{1} << 63;
    constexpr uint64_t kValueMask = (uint64_t{1} << kCostValueBits) - 1;
    constexpr int kLowest = -(1 << (kCostValueBits - 1));
    constexpr int kHighest = (1 << (kCostValueBits - 1)) - 1;
    uint64_t& slot = costMemo_[(key * 0x9E3779B97F4A7C15ULL) >> (64 - kCostMemoBits)];
    if ((slot & kValid) != 0 && ((slot & ~kValid) >> kCostValueBits) == key) {
        // Sign-extend the stored cost.
        const auto stored = static_cast<int>(slot & kValueMask);
        return stored > kHighest ? stored - (1 << kCostValueBits) : stored;
    }
    const int value = compute();
    if (value >= kLowest && value <= kHighest)
        slot = kValid | key << kCostValueBits | (static_cast<uint64_t>(value) & kValueMask);
    return value;
}

void ConnectionRules::recordBest(const MorphCandidate& c, const FeatureRow& row, int cost, bool lowerOnly) {
    if (row.has(2, 0x02) || (c.info1 & 0x01)) return;
    const int end = endOf(c);
    if (end < 0 || end >= kBestCostPositions) return;
    if (lowerOnly && cost > bestCost_[end]) return;
    bestCost_[end] = static_cast<uint8_t>(cost);
}

void ConnectionRules::search(int start, const LatticeView& lattice, const SentenceBuffer* sentence) {
    index(lattice);
    searchIndexed(start, lattice, sentence);
}

void ConnectionRules::searchIndexed(int start, const LatticeView& lattice, const SentenceBuffer* sentence) {
    if (!indexed_) index(lattice);
    // Paths past pathCount_ are never read; only the node index entries the
    // last search set need undoing.
    pathCount_ = 0;
    for (int n = 0; n < nodeCount_; ++n) nodeIndex_[nodes_[n].candidate] = -1;
    nodeCount_ = 0;
    std::fill(std::begin(bestCost_), std::end(bestCost_), uint8_t{255});
    if (lattice.count <= 0) return;
    if (!costMemo_) {
        costMemo_.reset(new (std::nothrow) uint64_t[kCostMemoSlots]);
        if (costMemo_) std::fill(costMemo_.get(), costMemo_.get() + kCostMemoSlots, uint64_t{0});
    }
    startPaths(start, lattice, sentence);
    extendPaths(lattice);
    buildNodes(lattice);
}

void ConnectionRules::index(const LatticeView& lattice) {
    indexRuns(lattice);
    indexed_ = true;
    if (!followerCosts_) followerCosts_.reset(new (std::nothrow) int16_t[kFollowerCostSlots]);
    // Only the lattice's candidates are ever asked for.
    std::fill(followerFirst_, followerFirst_ + std::clamp(lattice.count, 0, kCandidateSlots), int16_t{-1});
    followerUsed_ = 0;
}

int16_t* ConnectionRules::followerCosts(int candidate, int followers) {
    if (!followerCosts_ || followers <= 0) return nullptr;
    int16_t& first = followerFirst_[candidate];
    if (first < 0) {
        if (followerUsed_ + followers > kFollowerCostSlots) return nullptr;
        first = static_cast<int16_t>(followerUsed_);
        followerUsed_ += followers;
        std::fill(followerCosts_.get() + first, followerCosts_.get() + first + followers, kCostUnknown);
    }
    return followerCosts_.get() + first;
}

// Candidates are appended position by position: one contiguous run each.
void ConnectionRules::indexRuns(const LatticeView& lattice) {
    std::fill(std::begin(runFirst_), std::end(runFirst_), int16_t{0});
    std::fill(std::begin(runEnd_), std::end(runEnd_), int16_t{0});
    for (int i = lattice.count - 1; i >= 0; --i) {
        rows_[i] = rowOf(lattice.candidates[i]);
        const int start = lattice.candidates[i].start;
        if (start < 0 || start >= kBestCostPositions) continue;
        if (runEnd_[start] == 0) runEnd_[start] = static_cast<int16_t>(i + 1);
        runFirst_[start] = static_cast<int16_t>(i);
    }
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
        if (row.has(2, 0x01)) continue;
        int c = pairCost(cand, row, nullptr, kSentenceStartRow);
        if (c < 0) continue;
        if (cand.sourceKind == kSourceLexiconB) c += 2;
        if (cand.sourceKind == kSourceUserDictionary) c -= 7;
        if (cand.sourceKind == kSourceTable) c -= 5;
        int cost = typeAdjust(row, kSentenceStartRow, infoOf(cand), {}, c);
        if (cost < 0) continue;
        if (cand.sourceKind == kSourceMain && wordType(row) == 1 && (cand.info0 & 0x80) && afterWo) cost = 0;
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

void ConnectionRules::extendPaths(const LatticeView& lattice) {
    for (int p = 0; p < pathCount_ && p < kPathSlots; ++p) {
        if (!paths_[p].extendable || paths_[p].words >= WordPath::kMaxWords) continue;
        const MorphCandidate& last = lattice.candidates[paths_[p].candidates[paths_[p].words - 1]];
        int first = 0;
        int end = 0;
        candidatesAt(endOf(last), &first, &end);
        const int lastIndex = paths_[p].candidates[paths_[p].words - 1];
        const FeatureRow& lastRow = rows_[lastIndex];
        int16_t* known = followerCosts(lastIndex, end - first);
        const int morae = paths_[p].morae;
        for (int i = end - 1; i >= first; --i) {
            const WordPath& path = paths_[p];
            const MorphCandidate& cand = lattice.candidates[i];
            if (cand.start != endOf(last)) continue;
            // A zero-length word (the start node) never follows another one.
            if (cand.surfaceLength == 0 && last.surfaceLength == 0) continue;
            const FeatureRow& row = rows_[i];
            int c = 0;
            if (known != nullptr && known[i - first] != kCostUnknown) {
                c = known[i - first];
            } else {
                c = pairCost(last, lastRow, &cand, row);
                if (known != nullptr && c > kCostUnknown && c <= INT16_MAX) known[i - first] = static_cast<int16_t>(c);
            }
            if (c < 0) continue;
            if (cand.sourceKind == kSourceLexiconB) c += 2;
            if (cand.surfaceLength > 1) c = std::max(0, c - 3 * (cand.surfaceLength - 1));
            const int cost = path.cost + c;
            const int candEnd = endOf(cand);
            const int best = candEnd < kBestCostPositions ? bestCost_[candEnd] : 255;
            if (cost > best || cost > kMaxCost || pathCount_ >= kPathSlots ||
                morae + cand.readingLength > kMaxPathMorae) {
                continue;
            }
            WordPath& grown = paths_[pathCount_++];
            grown = path;
            grown.candidates[grown.words++] = static_cast<uint16_t>(i);
            grown.cost = static_cast<int8_t>(cost);
            grown.extendable = extendableRow(row);
            grown.morae = static_cast<int16_t>(morae + cand.readingLength);
            recordBest(cand, row, cost, false);
        }
    }
}

void ConnectionRules::buildNodes(const LatticeView& lattice) {
    for (int p = 0; p < pathCount_; ++p) {
        for (int w = 0; w < paths_[p].words; ++w) {
            const int index = paths_[p].candidates[w];
            if (nodeIndex_[index] >= 0) continue;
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
            if (c.readingLength > kInlineMorae && lattice.overflow != nullptr &&
                c.reading[0] < OverflowReadings::kEntries) {
                reading = lattice.overflow->entry(c.reading[0]);
            }
            std::memcpy(n.reading, reading, kInlineMorae);
            n.flags = wordFlags(rows_[index], infoOf(c));
            n.textPosition = c.textPosition;
            nodeIndex_[index] = static_cast<int16_t>(nodeCount_++);
        }
    }
}

}  // namespace dic
