// The ending-table walks of the inflection analysis.
#include "textanalysis/inflection.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "textanalysis/kanatable.h"
#include "textanalysis/sentencebuffer.h"

namespace dic {

namespace {

// Finds the grammatical endings that can stand at a position of the current piece by walking a
// byte-coded trie, and links those that follow each other into chains. A search goes through a
// trie walk that reports nodes, a step that decodes their records into visits, and a test of those
// visits against a mask that fills the shared result slots. Two caches sit in between: decoded
// records by trie node, and whole paths by table and position. Both hold only for the piece and
// tables they were built from, so the caches must be refreshed before the first search on a new
// piece.
constexpr SjisChar kFirstHiragana = 0x82A0;  // あ
constexpr SjisChar kLastHiragana = 0x82F1;   // ん
constexpr SjisChar kOtherFrom = 0x82FF;

// A small kana or ん cannot begin a new phrase, so an ending directly before one loses its closing
// bit in recordsOnPath.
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

// The sound-change forms of a godan stem (書い, 待っ, 飲ん) need a following
// た or て, but one that the piece ends after (飲ん。) closes there: else
// only an unread kanji taking ん as の reaches the end, and the stem's
// reading is lost.
bool closesAtPieceEnd(int number) { return number >= 32 && number <= 34; }

// A mask as two overlapping words, bytes 0-7 and 6-13, so that one AND per
// word tells whether two masks share a bit: most records share none with
// the walk's mask.
constexpr int kSecondWordAt = kMaskBytes - 8;
// Below 8 bytes the second word would start before the mask; above 16 the bytes between the two
// words would go untested.
static_assert(kMaskBytes > 8 && kMaskBytes <= 16, "two overlapping words cover a mask");

// memcpy because a mask inside a table has no guaranteed alignment. The words keep the machine's
// byte order, which firstByteWithBits takes into account.
void loadWords(const uint8_t* mask, uint64_t words[2]) {
    std::memcpy(&words[0], mask, 8);
    std::memcpy(&words[1], mask + kSecondWordAt, 8);
}

// The first byte, in mask order, of a word loaded from memory that has a bit.
int firstByteWithBits(uint64_t word) {
    // The word must not be zero. Example: a lowest set bit at 26 on a little-endian machine gives
    // 26 / 8 = byte 3.
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(word) / 8;
    return std::countl_zero(word) / 8;
}

// The first mask byte where the shared bits of two masks (as words) are.
// Bytes 6 and 7 are in both words: when the first word shares nothing,
// they share nothing in the second either.
int firstSharedByte(uint64_t shared0, uint64_t shared1) {
    // Example: masks that first meet in byte 9 share nothing in the first word and meet in byte 3
    // of the second, so 6 + 3 = 9.
    return shared0 != 0 ? firstByteWithBits(shared0) : kSecondWordAt + firstByteWithBits(shared1);
}

bool heavyMora(uint8_t code) {
    return (code >= kMoraLongBase && code <= kMoraLongBase + 4) || code == kMoraGeminate || code == kMoraNasal;
}

}  // namespace

// What one search passes to testVisits. The mask is only pointed to, so it must outlive the walk;
// the words are the same mask loaded once for the fast test.
struct EndingSearch::Walk {
    const Mask* mask;
    uint64_t words[2];  // of the mask
    int mode;
    bool byOwnNumber;
    int16_t textPosition;  // of the start, for every result
};

// Results past count_ are never read and each one written is set whole, so
// forgetting the count is enough.
void EndingSearch::clear() { count_ = 0; }

// Outside the piece this gives 0, which has no slot in firstNode and is no blocking character, so
// callers may ask one past the end.
SjisChar EndingSearch::charAt(int position) const {
    return position >= 0 && position < sentence_.pieceLength() ? sentence_.charAt(position) : 0;
}

// The table opens with big-endian 16-bit offsets, one per first character. あ takes slot 1 and ん
// slot 0x51 + 1 = 82; characters from kOtherFrom on share the last slot and are told apart by the
// sibling steps. Any other character starts no ending: -1.
int EndingSearch::firstNode(int table, SjisChar c) const {
    int slotIndex = -1;
    if (c >= kFirstHiragana && c <= kLastHiragana) slotIndex = c - kFirstHiragana + 1;
    if (c >= kOtherFrom) slotIndex = kEndingIndexSlots - 1;
    if (slotIndex < 0 || endings_->size[table] < static_cast<size_t>(kEndingTrieStart)) return -1;
    const int offset = readBe16(endings_->table[table] + slotIndex * 2);
    if (offset == 0 || offset == 0xFFFF || offset < kEndingTrieStart) return -1;
    return offset;
}

// The sign is tested before the offset is widened, since a negative one would turn into a huge
// size.
bool EndingSearch::recordFits(int table, int offset, int length) const {
    return offset >= 0 && static_cast<size_t>(offset) + static_cast<size_t>(length) <= endings_->size[table];
}

// Follows the text down the trie and calls visit(node, depth, hiragana, pos) at each matched node
// that has records: depth is the number of characters matched so far and pos the last of them. A
// visit that returns false ends the walk. With longVowels, a long vowel mark after such a node is
// accepted as part of the ending, and the node is visited again with it.
template <typename OnNode> void EndingSearch::walkPath(int table, int position, bool longVowels, OnNode visit) const {
    int node = firstNode(table, charAt(position));
    if (node < 0) return;
    // Held here: the visits write memory the compiler cannot tell apart.
    const uint8_t* t = endings_->table[table];
    const size_t size = endings_->size[table];
    const SjisChar* text = sentence_.piece();
    const int length = sentence_.pieceLength();
    // A position past a found first character is never negative.
    auto at = [&](int p) { return p < length ? text[p] : SjisChar{0}; };
    auto isKana = [&](int p) { return p < length && sentence_.classAt(p) == kClassHiragana; };
    int pos = position;
    int depth = 1;
    int hiragana = isKana(pos) ? 1 : 0;
    // Every step moves forward in the table, so the walk ends.
    while (static_cast<size_t>(node) + kEndingNodeBytes <= size) {
        const SjisChar nodeChar = readBe16(t + node);
        const SjisChar c = at(pos);
        if (nodeChar == c) {
            const bool hasRecords = (t[node + 3] >> 4) != 0;
            // Shorter endings are reported before longer ones on the same path, so a full result
            // list loses the longest first.
            if (hasRecords && !visit(node, depth, hiragana, pos)) return;
            ++pos;
            ++depth;
            // The next character is counted before it is matched. A visit happens only after the
            // match, so the count it sees covers exactly the characters up to pos.
            if (isKana(pos)) ++hiragana;
            if (longVowels && hasRecords && at(pos) == kLongVowelMark) {
                if (!visit(node, depth, hiragana, pos)) return;
                // The mark is used up here, so the children are compared with the character after
                // it.
                ++pos;
                ++depth;
                if (isKana(pos)) ++hiragana;
            }
            const int child = t[node + 2];
            if (child == 0) break;
            // The child step counts from its own byte at node + 2: a step of 10 at node 200 leads
            // to 212.
            node += 2 + child;
        } else if (nodeChar < c) {
            // The sibling step has 12 bits, the low nibble of byte 3 above byte 4, and counts from
            // byte 3: 0x1 and 0x04 make 260, so node 200 leads to 463.
            const int sibling = ((t[node + 3] & 0x0F) << 8) | t[node + 4];
            if (sibling == 0) break;
            node += 3 + sibling;
        } else {
            // Siblings stand in ascending character order, so a node beyond the text's character
            // means none matches. Past the piece the character is 0, which ends the walk here too.
            break;
        }
    }
}

// Decodes the records stored right behind a node into `out`, filling only what does not depend on
// the text. The count is a nibble, so at most 15 visits are written; a record that overruns the
// table ends the list.
int EndingSearch::nodeRecords(int table, int node, Visit* out) const {
    const uint8_t* t = endings_->table[table];
    const int records = t[node + 3] >> 4;
    int n = 0;
    int offset = node + kEndingNodeBytes;
    for (int k = 0; k < records; ++k) {
        if (!recordFits(table, offset, kEndingRecordHead)) break;
        const uint8_t* r = t + offset;
        const int length = r[0];
        if (length < kEndingRecordHead || !recordFits(table, offset, length)) break;
        const int at = offset;
        // Moves on before the skip below, so that an unmatched record is still stepped over.
        offset += length;
        if (r[1] == kEndingNotMatched) continue;
        Visit& v = out[n++];
        if (const uint8_t* compatible = endings_->compatibilityMask(r[4])) {
            loadWords(compatible, v.compatible);
        } else {
            // Without a mask the record shares no bit with any word, yet a search by own number
            // can still find it.
            v.compatible[0] = v.compatible[1] = 0;
        }
        v.offset = static_cast<uint32_t>(at);
        v.number = r[1];
        v.flags = static_cast<uint8_t>(((r[3] & kEndingMayClose) ? kEndingClosesPhrase : 0) |
                                       ((r[3] & kEndingStandsAlone) ? kVisitStandsAlone : 0));
        v.costRow = r[5];
    }
    return n;
}

// Copies a node's visits to `out` and stamps them with this walk's depth and position. The decoded
// form is kept per node, before the stamps, so later walks at other positions can reuse it. The
// records' masks are also gathered into `compatible`.
int EndingSearch::recordsOnPath(int table, int node, int depth, int hiragana, int lastPosition, Visit* out,
                                uint64_t compatible[2]) {
    DecodedRecords& d = decoded_[table];
    const size_t size = endings_->size[table];
    if (!d.allocated) {
        // Set before the attempt, so a failed allocation is not tried again at every node; records
        // are then decoded afresh on each visit.
        d.allocated = true;
        // A record takes at least a head of the table.
        const size_t capacity = size / kEndingRecordHead + 1;
        d.byNode.reset(new (std::nothrow) uint32_t[size]());
        d.records.reset(new (std::nothrow) Visit[capacity]);
        // An entry keeps the start index above its low 5 bits, so the index must stay well inside
        // the remaining 27.
        if (d.byNode == nullptr || d.records == nullptr || capacity > (1u << 26)) {
            d.byNode.reset();
            d.records.reset();
        }
        d.capacity = d.records != nullptr ? static_cast<int>(capacity) : 0;
        d.used = 0;
    }
    int n = 0;
    // Bit 0 says the node was decoded, bits 1-4 hold the count and the rest the start. Example:
    // start 100 with 3 records is 100 * 32 + 3 * 2 + 1 = 3207. Bit 0 keeps a node with no usable
    // records apart from one not yet seen.
    const uint32_t kept = d.byNode != nullptr ? d.byNode[node] : 0;
    if (kept != 0) {
        n = static_cast<int>((kept >> 1) & 0x0F);
        std::copy_n(d.records.get() + (kept >> 5), n, out);
    } else {
        n = nodeRecords(table, node, out);
        if (d.byNode != nullptr && d.used + n <= d.capacity) {
            std::copy_n(out, n, d.records.get() + d.used);
            d.byNode[node] = static_cast<uint32_t>(d.used) << 5 | static_cast<uint32_t>(n) << 1 | 1;
            d.used += n;
        }
    }
    const uint8_t keep = blocksClosing(charAt(lastPosition + 1)) ? ~kEndingClosesPhrase : 0xFF;
    // The second table reads a run back to front: its end is no cut.
    const bool pieceEnds = table == 0 && lastPosition + 1 >= sentence_.pieceLength();
    for (int k = 0; k < n; ++k) {
        Visit& v = out[k];
        v.depth = static_cast<uint8_t>(depth);
        v.hiragana = static_cast<uint8_t>(hiragana);
        v.lastPosition = static_cast<int16_t>(lastPosition);
        v.flags &= keep;
        if (pieceEnds && closesAtPieceEnd(v.number)) v.flags |= kEndingClosesPhrase;
        // The union over a path lets searchPath reject all its visits with one test.
        compatible[0] |= v.compatible[0];
        compatible[1] |= v.compatible[1];
    }
    return n;
}

// Writes the visits that pass to results_ from `slot` on and returns how many; count_ is left to
// the caller. Links start as -1, and the chaining searches set them afterwards.
int EndingSearch::testVisits(const Walk& walk, const Visit* visits, int count, int slot) {
    const int room = kResultSlots - slot;
    int written = 0;
    for (int k = 0; k < count && written < room; ++k) {
        const Visit& v = visits[k];
        int deciding = 0;
        if (walk.byOwnNumber) {
            // Ending numbers count from 1 and mask bits from 0: number 10 is bit 9, in byte 1.
            if (!walk.mask->has(v.number - 1)) continue;
            deciding = (v.number - 1) / 8;
        } else {
            const uint64_t shared0 = v.compatible[0] & walk.words[0];
            const uint64_t shared1 = v.compatible[1] & walk.words[1];
            if ((shared0 | shared1) == 0) continue;
            deciding = firstSharedByte(shared0, shared1);
        }
        // Mode 1 takes only endings that can stand as a word without one before them.
        if (walk.mode == 1 && (v.flags & kVisitStandsAlone) == 0) continue;
        EndingResult& out = results_[slot + written++];
        out.link = -1;
        out.length = v.depth;
        out.hiraganaCount = v.hiragana;
        out.number = v.number;
        out.recordOffset = static_cast<uint16_t>(v.offset);
        out.lastPosition = v.lastPosition;
        out.flags = v.flags & kEndingClosesPhrase;
        out.textPosition = walk.textPosition;
        const uint8_t* costly = endings_->costMask(v.costRow);
        // Only the first shared byte decides the cost: masks meeting in bytes 2 and 5 are costly
        // only if the cost row meets the walk's mask in byte 2.
        if (costly != nullptr && (costly[deciding] & walk.mask->bytes[deciding])) out.flags |= kEndingCostly;
    }
    return written;
}

// Paths kept for another piece or other tables are stale.
// Called before every search: the check stays apart from the renewal.
inline void EndingSearch::refreshPaths() {
    const EndingTables& e = *endings_;
    // Generation 0 means nothing was ever kept. Tables are compared by address and size, not
    // content, so a table altered in place would leave stale paths. The compatibility masks belong
    // to the key because visits hold copies of them; cost rows are looked up at each test.
    if (pathGeneration_ != 0 && pathKey_.pieceSerial == sentence_.pieceSerial() && pathKey_.table[0] == e.table[0] &&
        pathKey_.table[1] == e.table[1] && pathKey_.size[0] == e.size[0] && pathKey_.size[1] == e.size[1] &&
        pathKey_.compatibilityMasks == e.compatibilityMasks && pathKey_.compatibilityCount == e.compatibilityCount) {
        return;
    }
    renewPaths();
}

void EndingSearch::renewPaths() {
    const EndingTables& e = *endings_;
    const PathKey key{sentence_.pieceSerial(),
                      {e.table[0], e.table[1]},
                      {e.size[0], e.size[1]},
                      e.compatibilityMasks,
                      e.compatibilityCount};
    PathKey tablesOnly = key;
    // With the old serial put in, the comparison sees only the tables: a new piece alone keeps the
    // decoded records, which do not depend on the text.
    tablesOnly.pieceSerial = pathKey_.pieceSerial;
    if (pathGeneration_ == 0 || !(tablesOnly == pathKey_)) {
        for (DecodedRecords& d : decoded_) d = DecodedRecords{};
    }
    // After a wrap of the generations, no span may look current.
    if (++pathGeneration_ == 0) {
        for (auto& spans : paths_) std::fill(std::begin(spans), std::end(spans), PathSpan{});
        pathGeneration_ = 1;
    }
    // The visit store can be refilled from the start because the new generation has already made
    // every older span stale.
    visitsUsed_ = 0;
    pathKey_ = key;
}

// Walks the path from `position` (long vowel marks read both ways) into the
// kept visits; without room the span says so.
void EndingSearch::keepPath(PathSpan& span, int table, int position) {
    // Marked current even if the path turns out not to fit, so that the failed walk is not
    // repeated for this piece.
    span.generation = pathGeneration_;
    const int from = visitsUsed_;
    bool room = true;
    uint64_t all[2] = {};
    walkPath(table, position, true, [&](int node, int depth, int hiragana, int pos) {
        // Room for a full node is required beforehand, since recordsOnPath writes its visits
        // straight into the store.
        room = visitsUsed_ + kNodeRecords <= kPathVisits;
        if (room) visitsUsed_ += recordsOnPath(table, node, depth, hiragana, pos, visits_ + visitsUsed_, all);
        return room;
    });
    if (!room) {
        span.from = kNoRoom;
        // Gives the partial path's space back; a span is either complete or marked as having no
        // room.
        visitsUsed_ = from;
        return;
    }
    span.from = static_cast<int16_t>(from);
    span.count = static_cast<int16_t>(visitsUsed_ - from);
    span.textPosition = position < sentence_.pieceLength() ? sentence_.textPositionAt(position) : 0;
    span.compatible[0] = all[0];
    span.compatible[1] = all[1];
}

// Writes matches from `slot` on and returns their number, without clearing earlier results or
// changing count_, so the caller manages the slots.
int EndingSearch::matchEndings(const Mask& mask, int position, int slot, int table, int mode) {
    refreshPaths();
    return walkTrie(mask, position, slot, table, mode, false);
}

// Most searches meet a kept path sharing no bit with the mask: that answer
// comes before any walk is set up.
int EndingSearch::walkTrie(const Mask& mask, int position, int slot, int table, int mode, bool byOwnNumber) {
    if (table < 0 || table > 1 || endings_->table[table] == nullptr) return 0;
    // Kept paths accept long vowel marks, which a search by own number must not, so it walks
    // afresh, as do positions beyond the kept range.
    if (byOwnNumber || position < 0 || position >= kPathPositions)
        return walkAndTest(mask, position, slot, table, mode, byOwnNumber);
    PathSpan& path = paths_[table][position];
    if (path.generation != pathGeneration_) return searchNewPath(path, mask, position, slot, table, mode);
    return searchPath(path, mask, position, slot, table, mode);
}

int EndingSearch::searchNewPath(PathSpan& span, const Mask& mask, int position, int slot, int table, int mode) {
    keepPath(span, table, position);
    return searchPath(span, mask, position, slot, table, mode);
}

inline int EndingSearch::searchPath(const PathSpan& span, const Mask& mask, int position, int slot, int table,
                                    int mode) {
    // A path that did not fit is walked directly, with the same visits and tests but nothing kept.
    if (span.from < 0) return walkAndTest(mask, position, slot, table, mode, false);
    uint64_t words[2];
    loadWords(mask.bytes, words);
    // A shared bit in the union only says that some visit may match; testPath still checks each
    // one, and mode 1 may refuse them all.
    if (((span.compatible[0] & words[0]) | (span.compatible[1] & words[1])) == 0) return 0;
    return testPath(span, mask, slot, mode);
}

int EndingSearch::testPath(const PathSpan& span, const Mask& mask, int slot, int mode) {
    Walk walk{&mask, {}, mode, false, span.textPosition};
    loadWords(mask.bytes, walk.words);
    return testVisits(walk, visits_ + span.from, span.count, slot);
}

// A walk without a kept path: the records tested node by node.
int EndingSearch::walkAndTest(const Mask& mask, int position, int slot, int table, int mode, bool byOwnNumber) {
    const int16_t textPosition =
        position >= 0 && position < sentence_.pieceLength() ? sentence_.textPositionAt(position) : 0;
    Walk walk{&mask, {}, mode, byOwnNumber, textPosition};
    loadWords(mask.bytes, walk.words);
    int written = 0;
    walkPath(table, position, !byOwnNumber, [&](int node, int depth, int hiragana, int pos) {
        Visit visits[kNodeRecords];
        uint64_t compatible[2] = {};
        const int n = recordsOnPath(table, node, depth, hiragana, pos, visits, compatible);
        // Each node's matches go behind those of the nodes before it, and the walk stops once the
        // slots are full.
        written += testVisits(walk, visits, n, slot + written);
        return slot + written < kResultSlots;
    });
    return written;
}

// Replaces the results with the endings that may follow a word of this mask at `position`, and the
// chains of further endings after them.
int EndingSearch::endingsAfter(const Mask& mask, int position) {
    refreshPaths();
    return endingsAfterInRun(mask, position);
}

// Must come before a series of endingsAfterInRun calls, and again once the piece or the tables
// change: those calls skip the check to save time.
void EndingSearch::prepareRun() { refreshPaths(); }

int EndingSearch::endingsAfterInRun(const Mask& mask, int position) {
    clear();
    const int table = selector_;
    count_ = walkTrie(mask, position, 0, table, 0, false);
    if (count_ > 0) chainEndings(table);
    return count_;
}

// Extends the results breadth first: from..to is one generation, and its followers are appended
// behind it. With 3 first endings, results 0-2 are searched from and their followers start at 3.
// Each follower begins after its predecessor's last character, so this ends with the text or with
// the slots.
void EndingSearch::chainEndings(int table) {
    int from = 0;
    while (from < count_ && count_ < kResultSlots) {
        const int to = count_;
        for (int i = from; i < to && count_ < kResultSlots; ++i) {
            const EndingResult& r = results_[i];
            const int added = walkTrie(Mask::ofEnding(r.number), r.lastPosition + 1, count_, table, 0, false);
            // The link names the ending before this one, so a chain is read from its last ending
            // back to the first, whose link is -1.
            for (int k = 0; k < added; ++k) results_[count_ + k].link = static_cast<int16_t>(i);
            count_ += added;
        }
        if (count_ == to) break;
        from = to;
    }
}

// Works on a reversed run, so each step finds the ending that stands before the current one in the
// text. A record's compatibility mask says what may precede it; hence the next candidates are
// tested by their own number against the current record's mask, the reverse of chainEndings.
int EndingSearch::endingChainsFromStart() {
    clear();
    refreshPaths();
    constexpr int kTable = 1;
    if (endings_->table[kTable] == nullptr) return 0;
    const uint8_t* t = endings_->table[kTable];
    // The first record of the trie names the starting mask.
    int node = kEndingTrieStart;
    const uint8_t* first = nullptr;
    // Goes down first children until a node has records. Only that node's first record is used,
    // and if it does not fit the table there are no results.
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
            // The run is used up: the chain stays as a result but nothing is left to precede it.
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

// Finds the word class for an ending that stands as a word, from its phrase row's kind and its
// number. Example: kind 4 and number 12 need a class with feature bytes 0, 0x01, 0x40, 12. Returns
// -1 when no class has them or no features are loaded.
int EndingSearch::endingClass(const uint8_t* record) const {
    const uint8_t* phrase = endings_->phraseRow(record[3] & 0x3F);
    const uint8_t kind = phrase != nullptr ? phrase[4] : 0;
    const int b1 = kind == 8 ? 1 : 0;
    const int b2 = kind == 1 ? 1 : (kind == 2 || kind == 4) ? 2 : 0;
    if (lexicon_->features == nullptr) return -1;
    // The index is built on first use and again when the feature table's address changes.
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
    // Runs downwards so that the lowest class is written last and wins where several have the same
    // features.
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

// Turns the endings that can stand alone at `position` into word candidates, written from `slot`
// on. `capacity` is the size of the whole array, not the room left; the return value counts only
// the candidates made. Earlier results are overwritten.
int EndingSearch::inflections(int slot, int position, MorphCandidate* candidates, int capacity,
                              OverflowReadings& overflow) {
    clear();
    const int table = selector_;
    refreshPaths();
    // A constant: the search runs at every position of every lattice.
    static constexpr Mask kAnyWord = Mask::all();
    count_ = walkTrie(kAnyWord, position, 0, table, 1, false);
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
        // The reading is the rest of the record behind its head, one byte per mora. An ending
        // whose reading cannot be stored is dropped and takes no slot.
        if (!setCandidateReading(c, rec + kEndingRecordHead, readingLength, overflow)) continue;
        int accent = 0;
        if (const uint8_t* code = endings_->accentCode(rec[2])) accent = code[2] & 0x0F;
        // An accent beyond the reading moves to its last mora, or one earlier if that mora is
        // heavy: accent 5 on 3 morae becomes 3, or 2 when the third is ん. A single mora keeps 1.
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
