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

bool heavyMora(uint8_t code) {
    return (code >= kMoraLongBase && code <= kMoraLongBase + 4) || code == kMoraGeminate || code == kMoraNasal;
}

}  // namespace

Mask Mask::all() {
    Mask m;
    std::memset(m.bytes, 0xFF, sizeof m.bytes);
    return m;
}

Mask Mask::ofEnding(int number) {
    Mask m;
    const int bit = number - 1;
    if (bit >= 0 && bit < kMaskBytes * 8) m.bytes[bit / 8] = static_cast<uint8_t>(0x80 >> (bit % 8));
    return m;
}

Mask Mask::ofWord(const uint8_t features[4]) {
    Mask m;
    m.bytes[0] = features[0];
    m.bytes[1] = features[1];
    m.bytes[2] = static_cast<uint8_t>(features[2] | ((features[2] & 0x01) ? 0x20 : 0));
    return m;
}

struct EndingSearch::Walk {
    const Mask* mask;
    int table;
    int mode;
    int start;
    int slot;  // next result slot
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

int EndingSearch::testRecords(const Walk& walk, int node, int depth, int hiragana, int lastPosition) {
    const uint8_t* t = endings_->table[walk.table];
    const int records = t[node + 3] >> 4;
    int written = 0;
    int offset = node + kEndingNodeBytes;
    for (int k = 0; k < records; ++k) {
        if (!recordFits(walk.table, offset, kEndingRecordHead)) break;
        const uint8_t* r = t + offset;
        const int length = r[0];
        if (length < kEndingRecordHead || !recordFits(walk.table, offset, length)) break;
        const int number = r[1];
        const int at = offset;
        offset += length;
        if (number == kEndingNotMatched) continue;
        int deciding = -1;
        if (walk.byOwnNumber) {
            if (walk.mask->has(number - 1)) deciding = (number - 1) / 8;
        } else if (const uint8_t* compatible = endings_->compatibilityMask(r[4]);
                   compatible != nullptr && sharesBits(compatible, walk.mask->bytes)) {
            for (int j = 0; j < kMaskBytes && deciding < 0; ++j) {
                if (compatible[j] & walk.mask->bytes[j]) deciding = j;
            }
        }
        if (deciding < 0) continue;
        if (walk.mode == 1 && !(r[3] & kEndingStandsAlone)) continue;
        const int slot = walk.slot + written;
        if (slot >= kResultSlots) break;
        EndingResult& out = results_[slot];
        out = EndingResult{};
        out.length = static_cast<uint8_t>(depth);
        out.hiraganaCount = static_cast<uint8_t>(hiragana);
        out.number = static_cast<uint16_t>(number);
        out.recordOffset = static_cast<uint16_t>(at);
        out.lastPosition = static_cast<int16_t>(lastPosition);
        out.textPosition = walk.start < sentence_.pieceLength() ? sentence_.textPositionAt(walk.start) : 0;
        if ((r[3] & kEndingMayClose) && !blocksClosing(charAt(lastPosition + 1))) out.flags |= kEndingClosesPhrase;
        const uint8_t* costly = endings_->costMask(r[5]);
        if (costly != nullptr && (costly[deciding] & walk.mask->bytes[deciding])) out.flags |= kEndingCostly;
        ++written;
    }
    return written;
}

int EndingSearch::matchEndings(const Mask& mask, int position, int slot, int table, int mode) {
    return walkTrie(mask, position, slot, table, mode, false);
}

int EndingSearch::walkTrie(const Mask& mask, int position, int slot, int table, int mode, bool byOwnNumber) {
    if (table < 0 || table > 1 || endings_->table[table] == nullptr) return 0;
    int node = firstNode(table, charAt(position));
    if (node < 0) return 0;
    const Walk walk{&mask, table, mode, position, slot, byOwnNumber};
    const uint8_t* t = endings_->table[table];
    int pos = position;
    int depth = 1;
    auto isKana = [&](int p) { return p < sentence_.pieceLength() && sentence_.classAt(p) == kClassHiragana; };
    int hiragana = isKana(pos) ? 1 : 0;
    int written = 0;
    // Every step moves forward in the table, so the walk ends.
    while (recordFits(table, node, kEndingNodeBytes)) {
        const SjisChar nodeChar = readBe16(t + node);
        const SjisChar c = charAt(pos);
        if (nodeChar == c) {
            const bool hasRecords = (t[node + 3] >> 4) != 0;
            Walk at = walk;
            at.slot = slot + written;
            if (hasRecords) written += testRecords(at, node, depth, hiragana, pos);
            ++pos;
            ++depth;
            if (isKana(pos)) ++hiragana;
            if (!byOwnNumber && hasRecords && charAt(pos) == kLongVowelMark) {
                at.slot = slot + written;
                written += testRecords(at, node, depth, hiragana, pos);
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
    return written;
}

int EndingSearch::endingsAfter(const Mask& mask, int position) {
    clear();
    const int table = selector_;
    count_ = matchEndings(mask, position, 0, table, 0);
    int from = 0;
    while (from < count_ && count_ < kResultSlots) {
        const int to = count_;
        for (int i = from; i < to && count_ < kResultSlots; ++i) {
            const EndingResult& r = results_[i];
            const int added = matchEndings(Mask::ofEnding(r.number), r.lastPosition + 1, count_, table, 0);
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
    const uint8_t b1 = kind == 8 ? 0x11 : 0x01;
    const uint8_t b2 = kind == 1 ? 0x20 : (kind == 2 || kind == 4) ? 0x40 : 0x00;
    if (lexicon_->features == nullptr) return -1;
    for (int cls = kFirstEndingClass; cls <= kLastEndingClass; ++cls) {
        if (lexicon_->feature(cls, 0) == 0 && lexicon_->feature(cls, 1) == b1 && lexicon_->feature(cls, 2) == b2 &&
            lexicon_->feature(cls, 3) == record[1]) {
            return cls;
        }
    }
    return -1;
}

int EndingSearch::inflections(int slot, int position, MorphCandidate* candidates, int capacity,
                              OverflowReadings& overflow) {
    clear();
    const int table = selector_;
    count_ = matchEndings(Mask::all(), position, 0, table, 1);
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
