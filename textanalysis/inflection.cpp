// The ending-table walks of the inflection analysis.
#include "textanalysis/inflection.h"

#include <algorithm>
#include <cstring>

#include "textanalysis/kanatable.h"
#include "textanalysis/sentencebuffer.h"

namespace dic {

namespace {

constexpr SjisChar kFirstHiragana = 0x82A0;  // あ
constexpr SjisChar kLastHiragana = 0x82F1;   // ん
constexpr SjisChar kOtherFrom = 0x82FF;

bool blocksClosing(SjisChar c) {
    switch (c) {
    case 0x82C1:  // っ
    case 0x82E1:  // ゃ
    case 0x82E3:  // ゅ
    case 0x82E5:  // ょ
    case 0x82F1:  // ん
        return true;
    default: return false;
    }
}

// Whether two masks have a bit in common, a word at a time: most records
// share none with the walk's mask.
bool sharesBits(const uint8_t* a, const uint8_t* b) {
    static_assert(kMaskBytes > 8 && kMaskBytes <= 16, "two overlapping words cover a mask");
    uint64_t a0 = 0;
    uint64_t a1 = 0;
    uint64_t b0 = 0;
    uint64_t b1 = 0;
    std::memcpy(&a0, a, 8);
    std::memcpy(&a1, a + kMaskBytes - 8, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&b1, b + kMaskBytes - 8, 8);
    return ((a0 & b0) | (a1 & b1)) != 0;
}

// Sets in `into` every bit of `bits` (both kMaskBytes long).
void addBits(uint8_t* into, const uint8_t* bits) {
    for (int at : {0, kMaskBytes - 8}) {
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, into + at, 8);
        std::memcpy(&b, bits + at, 8);
        a |= b;
        std::memcpy(into + at, &a, 8);
    }
}

bool heavyMora(uint8_t code) {
    return (code >= kMoraLongBase && code <= kMoraLongBase + 4) || code == kMoraGeminate || code == kMoraNasal;
}

}  // namespace

struct EndingSearch::Walk {
    const Mask* mask;
    int table;
    int mode;
    int start;
    bool byOwnNumber;
};

// Results past count_ are never read and each one written is set whole, so
// forgetting the count is enough.
void EndingSearch::clear() { count_ = 0; }

SjisChar EndingSearch::charAt(int position) const {
    return position >= 0 && position < sentence_.pieceLength() ? sentence_.charAt(position) : 0;
}

int EndingSearch::firstNode(int table, SjisChar c) const {
    int slotIndex = -1;
    if (c >= kFirstHiragana && c <= kLastHiragana) slotIndex = c - kFirstHiragana + 1;
    if (c >= kOtherFrom) slotIndex = kEndingIndexSlots - 1;
    if (slotIndex < 0 || endings_->size[table] < static_cast<size_t>(kEndingTrieStart)) return -1;
    const int offset = readBe16(endings_->table[table] + slotIndex * 2);
    if (offset == 0 || offset == 0xFFFF || offset < kEndingTrieStart) return -1;
    return offset;
}

bool EndingSearch::recordFits(int table, int offset, int length) const {
    return offset >= 0 && static_cast<size_t>(offset) + static_cast<size_t>(length) <= endings_->size[table];
}

template <typename OnNode> void EndingSearch::walkPath(int table, int position, bool longVowels, OnNode visit) const {
    int node = firstNode(table, charAt(position));
    if (node < 0) return;
    const uint8_t* t = endings_->table[table];
    int pos = position;
    int depth = 1;
    auto isKana = [&](int p) { return p < sentence_.pieceLength() && sentence_.classAt(p) == kClassHiragana; };
    int hiragana = isKana(pos) ? 1 : 0;
    // Every step moves forward in the table, so the walk ends.
    while (recordFits(table, node, kEndingNodeBytes)) {
        const SjisChar nodeChar = readBe16(t + node);
        const SjisChar c = charAt(pos);
        if (nodeChar == c) {
            const bool hasRecords = (t[node + 3] >> 4) != 0;
            if (hasRecords && !visit(node, depth, hiragana, pos)) return;
            ++pos;
            ++depth;
            if (isKana(pos)) ++hiragana;
            if (longVowels && hasRecords && charAt(pos) == kLongVowelMark) {
                if (!visit(node, depth, hiragana, pos)) return;
                ++pos;
                ++depth;
                if (isKana(pos)) ++hiragana;
            }
            const int child = t[node + 2];
            if (child == 0) break;
            node += 2 + child;
        } else if (nodeChar < c) {
            const int sibling = ((t[node + 3] & 0x0F) << 8) | t[node + 4];
            if (sibling == 0) break;
            node += 3 + sibling;
        } else {
            break;
        }
    }
}

int EndingSearch::nodeRecords(int table, int node, int depth, int hiragana, int lastPosition, Visit* out) const {
    const uint8_t* t = endings_->table[table];
    const int records = t[node + 3] >> 4;
    int n = 0;
    int offset = node + kEndingNodeBytes;
    for (int k = 0; k < records; ++k) {
        if (!recordFits(table, offset, kEndingRecordHead)) break;
        const int length = t[offset];
        if (length < kEndingRecordHead || !recordFits(table, offset, length)) break;
        const int at = offset;
        offset += length;
        if (t[at + 1] == kEndingNotMatched) continue;
        out[n++] = {static_cast<uint32_t>(at), static_cast<uint8_t>(depth), static_cast<uint8_t>(hiragana),
                    static_cast<int16_t>(lastPosition)};
    }
    return n;
}

// Whether the walk's mask admits the record; *deciding gets the mask byte
// that decides.
bool EndingSearch::recordMatches(const Walk& walk, const uint8_t* r, int* deciding) const {
    const int number = r[1];
    *deciding = -1;
    if (walk.byOwnNumber) {
        if (walk.mask->has(number - 1)) *deciding = (number - 1) / 8;
    } else if (const uint8_t* compatible = endings_->compatibilityMask(r[4]);
               compatible != nullptr && sharesBits(compatible, walk.mask->bytes)) {
        for (int j = 0; j < kMaskBytes && *deciding < 0; ++j) {
            if (compatible[j] & walk.mask->bytes[j]) *deciding = j;
        }
    }
    if (*deciding < 0) return false;
    return walk.mode != 1 || (r[3] & kEndingStandsAlone);
}

int EndingSearch::testVisits(const Walk& walk, const Visit* visits, int count, int slot) {
    const uint8_t* t = endings_->table[walk.table];
    int written = 0;
    for (int k = 0; k < count && slot + written < kResultSlots; ++k) {
        const Visit& v = visits[k];
        const uint8_t* r = t + v.offset;
        int deciding = -1;
        if (!recordMatches(walk, r, &deciding)) continue;
        EndingResult& out = results_[slot + written];
        out = EndingResult{};
        out.length = v.depth;
        out.hiraganaCount = v.hiragana;
        out.number = r[1];
        out.recordOffset = static_cast<uint16_t>(v.offset);
        out.lastPosition = v.lastPosition;
        out.textPosition = walk.start < sentence_.pieceLength() ? sentence_.textPositionAt(walk.start) : 0;
        if ((r[3] & kEndingMayClose) && !blocksClosing(charAt(v.lastPosition + 1))) out.flags |= kEndingClosesPhrase;
        const uint8_t* costly = endings_->costMask(r[5]);
        if (costly != nullptr && (costly[deciding] & walk.mask->bytes[deciding])) out.flags |= kEndingCostly;
        ++written;
    }
    return written;
}

// Paths kept for another piece or other tables are stale.
void EndingSearch::refreshPaths() {
    const PathKey key{sentence_.pieceSerial(),
                      {endings_->table[0], endings_->table[1]},
                      {endings_->size[0], endings_->size[1]},
                      endings_->compatibilityMasks,
                      endings_->compatibilityCount};
    if (pathGeneration_ != 0 && key == pathKey_) return;
    // After a wrap of the generations, no span may look current.
    if (++pathGeneration_ == 0) {
        for (auto& spans : paths_) std::fill(std::begin(spans), std::end(spans), PathSpan{});
        pathGeneration_ = 1;
    }
    visitsUsed_ = 0;
    pathKey_ = key;
}

// Walks the path from `position` (long vowel marks read both ways) into the
// kept visits; without room the span says so.
void EndingSearch::keepPath(PathSpan& span, int table, int position) {
    span = PathSpan{};
    span.generation = pathGeneration_;
    const int from = visitsUsed_;
    bool room = true;
    walkPath(table, position, true, [&](int node, int depth, int hiragana, int pos) {
        room = visitsUsed_ + kNodeRecords <= kPathVisits;
        if (room) visitsUsed_ += nodeRecords(table, node, depth, hiragana, pos, visits_ + visitsUsed_);
        return room;
    });
    if (!room) {
        span.from = kNoRoom;
        visitsUsed_ = from;
        return;
    }
    span.from = static_cast<int16_t>(from);
    span.count = static_cast<int16_t>(visitsUsed_ - from);
    const uint8_t* t = endings_->table[table];
    for (int v = from; v < visitsUsed_; ++v) {
        const uint8_t* compatible = endings_->compatibilityMask(t[visits_[v].offset + 4]);
        if (compatible != nullptr) addBits(span.compatible, compatible);
    }
}

int EndingSearch::matchEndings(const Mask& mask, int position, int slot, int table, int mode) {
    refreshPaths();
    return walkTrie(mask, position, slot, table, mode, false);
}

int EndingSearch::walkTrie(const Mask& mask, int position, int slot, int table, int mode, bool byOwnNumber) {
    if (table < 0 || table > 1 || endings_->table[table] == nullptr) return 0;
    const Walk walk{&mask, table, mode, position, byOwnNumber};
    if (!byOwnNumber && position >= 0 && position < kPathPositions) {
        PathSpan& path = paths_[table][position];
        if (path.generation != pathGeneration_) keepPath(path, table, position);
        if (path.from >= 0) {
            if (!sharesBits(path.compatible, mask.bytes)) return 0;
            return testVisits(walk, visits_ + path.from, path.count, slot);
        }
    }
    return walkAndTest(walk, slot);
}

// A walk without a kept path: the records tested node by node.
int EndingSearch::walkAndTest(const Walk& walk, int slot) {
    int written = 0;
    walkPath(walk.table, walk.start, !walk.byOwnNumber, [&](int node, int depth, int hiragana, int pos) {
        Visit visits[kNodeRecords];
        const int n = nodeRecords(walk.table, node, depth, hiragana, pos, visits);
        written += testVisits(walk, visits, n, slot + written);
        return slot + written < kResultSlots;
    });
    return written;
}

int EndingSearch::endingsAfter(const Mask& mask, int position) {
    clear();
    refreshPaths();
    const int table = selector_;
    count_ = walkTrie(mask, position, 0, table, 0, false);
    int from = 0;
    while (from < count_ && count_ < kResultSlots) {
        const int to = count_;
        for (int i = from; i < to && count_ < kResultSlots; ++i) {
            const EndingResult& r = results_[i];
            const int added = walkTrie(Mask::ofEnding(r.number), r.lastPosition + 1, count_, table, 0, false);
            for (int k = 0; k < added; ++k) results_[count_ + k].link = static_cast<int16_t>(i);
            count_ += added;
        }
        if (count_ == to) break;
        from = to;
    }
    return count_;
}

int EndingSearch::endingChainsFromStart() {
    clear();
    constexpr int kTable = 1;
    if (endings_->table[kTable] == nullptr) return 0;
    const uint8_t* t = endings_->table[kTable];
    // The first record of the trie names the starting mask.
    int node = kEndingTrieStart;
    const uint8_t* first = nullptr;
    while (recordFits(kTable, node, kEndingNodeBytes)) {
        if ((t[node + 3] >> 4) != 0) {
            if (recordFits(kTable, node + kEndingNodeBytes, kEndingRecordHead)) first = t + node + kEndingNodeBytes;
            break;
        }
        if (t[node + 2] == 0) break;
        node += 2 + t[node + 2];
    }
    if (first == nullptr) return 0;
    const uint8_t* start = endings_->compatibilityMask(first[4]);
    if (start == nullptr) return 0;
    Mask mask;
    std::memcpy(mask.bytes, start, kMaskBytes);
    count_ = walkTrie(mask, 0, 0, kTable, 0, true);
    int from = 0;
    while (from < count_ && count_ < kResultSlots) {
        const int to = count_;
        for (int i = from; i < to && count_ < kResultSlots; ++i) {
            const EndingResult& r = results_[i];
            const int next = r.lastPosition + 1;
            if (next >= sentence_.pieceLength()) continue;
            const uint8_t* m = endings_->compatibilityMask(t[r.recordOffset + 4]);
            if (m == nullptr) continue;
            Mask chained;
            std::memcpy(chained.bytes, m, kMaskBytes);
            const int added = walkTrie(chained, next, count_, kTable, 0, true);
            for (int k = 0; k < added; ++k) results_[count_ + k].link = static_cast<int16_t>(i);
            count_ += added;
        }
        if (count_ == to) break;
        from = to;
    }
    return count_;
}

int EndingSearch::endingClass(const uint8_t* record) const {
    const uint8_t* phrase = endings_->phraseRow(record[3] & 0x3F);
    const uint8_t kind = phrase != nullptr ? phrase[4] : 0;
    const int b1 = kind == 8 ? 1 : 0;
    const int b2 = kind == 1 ? 1 : (kind == 2 || kind == 4) ? 2 : 0;
    if (lexicon_->features == nullptr) return -1;
    if (classFeatures_ != lexicon_->features) indexEndingClasses();
    return endingClasses_[b1][b2][record[1]];
}

// The first class among 128..179 of each feature combination an ending
// standing as a word can have.
void EndingSearch::indexEndingClasses() const {
    constexpr uint8_t kB1[2] = {0x01, 0x11};
    constexpr uint8_t kB2[3] = {0x00, 0x20, 0x40};
    for (auto& byB2 : endingClasses_) {
        for (auto& byNumber : byB2) std::fill(std::begin(byNumber), std::end(byNumber), int16_t{-1});
    }
    for (int cls = kLastEndingClass; cls >= kFirstEndingClass; --cls) {
        if (lexicon_->feature(cls, 0) != 0) continue;
        for (int b1 = 0; b1 < 2; ++b1) {
            for (int b2 = 0; b2 < 3; ++b2) {
                if (lexicon_->feature(cls, 1) == kB1[b1] && lexicon_->feature(cls, 2) == kB2[b2])
                    endingClasses_[b1][b2][lexicon_->feature(cls, 3)] = static_cast<int16_t>(cls);
            }
        }
    }
    classFeatures_ = lexicon_->features;
}

int EndingSearch::inflections(int slot, int position, MorphCandidate* candidates, int capacity,
                              OverflowReadings& overflow) {
    clear();
    const int table = selector_;
    refreshPaths();
    count_ = walkTrie(Mask::all(), position, 0, table, 1, false);
    int made = 0;
    for (int i = 0; i < count_ && slot + made < capacity; ++i) {
        const EndingResult& r = results_[i];
        const uint8_t* rec = endings_->table[table] + r.recordOffset;
        const int cls = endingClass(rec);
        // An ending whose combination no class holds has no defined class.
        if (cls < 0) continue;
        MorphCandidate c;
        c.surfaceLength = r.length;
        c.hiraganaCount = r.hiraganaCount;
        const int readingLength = rec[0] - kEndingRecordHead;
        if (!setCandidateReading(c, rec + kEndingRecordHead, readingLength, overflow)) continue;
        int accent = 0;
        if (const uint8_t* code = endings_->accentCode(rec[2])) accent = code[2] & 0x0F;
        if (accent > readingLength) {
            accent = readingLength;
            if (readingLength > 1 && heavyMora(rec[kEndingRecordHead + readingLength - 1])) --accent;
        }
        c.accent = static_cast<uint16_t>(accent);
        c.wordClass = static_cast<uint8_t>(cls);
        c.sourceKind = kSourceEnding;
        c.start = static_cast<int16_t>(position);
        c.positionValue = sentence_.secondPositionAt(position);
        c.textPosition = sentence_.textPositionAt(position);
        candidates[slot + made++] = c;
    }
    return made;
}

}  // namespace dic
