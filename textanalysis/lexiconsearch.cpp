// The lookups of the lattice builder in the compiled-in lexicons.
#include <algorithm>
#include <cstring>
#include <new>

#include "textanalysis/kanatable.h"
#include "textanalysis/latticebuilder.h"
#include "textanalysis/lexiconindex.h"
#include "textanalysis/sentencebuffer.h"

namespace dic {

namespace {

constexpr SjisChar kFullHash = 0x8194;  // ＃, ends a Latin key

// The first index whose key is not below `key`, by the halving search over
// `slots` entries (a power of two) that the tables are laid out for. The
// step starts at half the slots and is halved before each comparison, so
// every index compared lies inside the table.
template <typename NotBelow> int halvingSearch(int slots, NotBelow&& notBelow) {
    // With 8 slots the first comparison is at 3, the next at 5 or 1 and the last at 6, 4, 2 or 0.
    // Slot 7 is thus never read, but it can be the answer, when the seven keys before it are all
    // below the one sought.
    int k = slots / 2 - 1;
    int step = slots / 2;
    for (;;) {
        step >>= 1;
        const bool up = !notBelow(k);
        if (step == 0) return up ? k + 1 : k;
        k += up ? step : -step;
    }
}

// The result can be the last slot even when no key fits, so callers compare it with their number
// of buckets before they use it.
int findBucket(const uint8_t* keys, SjisChar c) {
    return halvingSearch(kBucketKeySlots, [&](int k) { return readBe16(keys + k * 2) >= c; });
}

// Whether the scan of a group stops at `record`: at the first of its
// characters that differs from the key's (read on past the key as two ＃
// and then 0), the record's is above.
bool stopsScan(const uint8_t* record, const SjisChar* key, int keyLength) {
    const int n = record[1];
    for (int i = 0; i < n; ++i) {
        const SjisChar want = readBe16(record + 4 + 2 * i);
        // Reading two places past keyLength is allowed because the callers' key arrays are at
        // least that much longer than the key.
        const SjisChar have = i < keyLength + 2 ? key[i] : 0;
        if (want != have) return have < want;
    }
    // A record whose characters all agree with the padded key does not stop the scan, since longer
    // records that begin the same way may follow it.
    return false;
}

// The first node of the sibling chain from `node` whose character is not
// below `key`, or -1 when the chain or the page ends first.
int chainStop(const uint8_t* page, int node, SjisChar key) {
    // A node's fixed part is six bytes: the character, two bytes with the flag and child distance,
    // and the sibling distance. The loop condition keeps all six inside the page. Sibling
    // distances count from the current node, and 0 ends the chain.
    while (node + 6 <= kMainPageBytes) {
        if (readBe16(page + node) >= key) return node;
        const int sibling = readBe16(page + node + 4);
        if (sibling == 0) return -1;
        node += sibling;
    }
    return -1;
}

}  // namespace

SjisChar LatticeBuilder::inputAt(int position, bool folded) const {
    // Positions past the piece read as 0, which the walks take as the end of the input, so callers
    // may ask for the character after the last one without checking first.
    if (position >= sentence_.pieceLength()) return 0;
    const SjisChar c = sentence_.charAt(position);
    return folded ? foldedCharacter(c) : c;
}

// A walk without hits writes nothing, and a folded walk over unchanged
// characters repeats the plain one.
bool LatticeBuilder::walkReadFolding(int position) const {
    // walkReach_ can lie past the end of the piece, since a walk also counts the position where
    // its input ran out; the minimum keeps charAt in range.
    const int last = std::min(walkReach_, sentence_.pieceLength() - 1);
    for (int p = position; p <= last; ++p) {
        const SjisChar c = sentence_.charAt(p);
        if (foldedCharacter(c) != c) return true;
    }
    return false;
}

bool LatticeBuilder::spellingMatches(int position, int length) const {
    if (given_ == nullptr) return true;
    if (length != given_->length) return false;
    for (int i = 0; i < length; ++i) {
        // The comparison uses the characters as written, also when the walk that found the entry
        // used folded ones, so a variant character does not pass for the given spelling.
        if (inputAt(position + i, false) != given_->spelling[i]) return false;
    }
    return true;
}

void LatticeBuilder::fillPosition(MorphCandidate& c, int start) const {
    c.start = static_cast<int16_t>(start);
    c.positionValue = sentence_.secondPositionAt(start);
    c.textPosition = sentence_.textPositionAt(start);
}

MorphCandidate LatticeBuilder::hitTemplate(int surface, int hiragana, int start, uint16_t kind) const {
    MorphCandidate c;
    c.surfaceLength = static_cast<uint8_t>(surface);
    c.hiraganaCount = static_cast<uint8_t>(hiragana);
    c.sourceKind = kind;
    fillPosition(c, start);
    return c;
}

namespace {

void setEntryFields(MorphCandidate& c, const uint8_t* entry) {
    // An entry begins with four bytes: accent and reading length in the two halves of the first,
    // then the word class and two info bytes. The reading follows. A first byte of 23 (hex) means
    // accent 2 and a reading of 3 bytes, so the next entry starts 7 bytes on.
    c.accent = entry[0] >> 4;
    c.wordClass = entry[1];
    c.info0 = entry[2];
    c.info1 = entry[3];
}

}  // namespace

inline bool LatticeBuilder::fillFromEntry(int slot, const uint8_t* entry, const MorphCandidate& hit) {
    MorphCandidate c = hit;
    setEntryFields(c, entry);
    // A reading past the inline field goes to the overflow table; the hit
    // is dropped when that is full.
    if (!setCandidateReading(c, entry + 4, static_cast<size_t>(entry[0] & 0x0F), overflow_)) return false;
    // The slot is written only once the reading has been stored, so a dropped hit leaves it
    // untouched and the caller can offer the same slot to the next entry.
    candidates_[slot] = c;
    return true;
}

int LatticeBuilder::emitMainEntries(const uint8_t* page, int node, int depth, int hiragana, int slot, int last,
                                    int start) {
    const int next = last + 1;
    if (next < sentence_.pieceLength()) {
        // A hit may not end where the next character belongs to it: before a combining small kana,
        // or between a katakana or long-vowel character and a long vowel. These tests depend on
        // the sentence and not on the node, so they come before either way of emitting and are not
        // part of what the cache keeps.
        const SjisChar following = sentence_.charAt(next);
        if (isCombiningSmallKana(following)) return 0;
        const int lastClass = sentence_.classAt(last);
        if ((lastClass == kClassKatakana || lastClass == kClassLongVowel) &&
            sentence_.classAt(next) == kClassLongVowel) {
            return 0;
        }
    }
    // In given-reading mode only the given spelling's entries are hits.
    if (given_ != nullptr && !spellingMatches(start, depth)) return 0;
    // Hits decoded earlier are copied and only completed for this position; without them the
    // entries are parsed from the page again.
    if (const NodeHits* kept = nodeHits(page, node)) return emitNodeHits(*kept, depth, hiragana, slot, start);
    return emitEntries(page, node, depth, hiragana, slot, start);
}

int LatticeBuilder::emitEntries(const uint8_t* page, int node, int depth, int hiragana, int slot, int start) {
    // Byte 6 of the node holds the number of entries and the first one starts at byte 7. Entries
    // vary in length, so each must be stepped over to reach the next, and one that would run past
    // the page ends the loop with the hits so far.
    int offset = node + 7;
    const int entries = page[node + 6];
    int written = 0;
    const MorphCandidate hit = hitTemplate(depth, hiragana, start, kSourceMain);
    for (int e = 0; e < entries; ++e) {
        if (offset + 4 > kMainPageBytes) break;
        const uint8_t* entry = page + offset;
        const int length = entry[0] & 0x0F;
        if (offset + 4 + length > kMainPageBytes) break;
        offset += 4 + length;
        if (slot + written >= kCandidateSlots) break;
        // written does not advance for a dropped entry, so the hits stay contiguous from slot, as
        // the callers assume when they add up counts.
        if (!fillFromEntry(slot + written, entry, hit)) continue;
        MorphCandidate& c = candidates_[slot + written];
        // hiragana counts the hiragana among the matched characters. An entry of class 0 with a
        // reading of 2 over two hiragana gets these bits; with a reading of 4 over four it does
        // not, because of the limit of 3. emitNodeHits must apply the same condition.
        if (length == hiragana && length <= 3 && c.wordClass == 0) c.info1 |= 0x41;
        ++written;
    }
    return written;
}

LatticeBuilder::WalkCache* LatticeBuilder::prepareWalkCache() {
    if (cache_ == nullptr) {
        if (walksBeforeCache_ > 0) return nullptr;
        // The allocation does not throw. On failure the counter is set again, so that the next
        // attempt waits and the searches go on without a cache.
        cache_.reset(new (std::nothrow) WalkCache);
        if (cache_ == nullptr) {
            walksBeforeCache_ = kPairWalksBeforeCache;
            return nullptr;
        }
    } else {
        // What the cache keeps are page numbers, node pointers and record pointers into the tables
        // it was filled from. Every entry is marked unfilled before tables_ is taken over, or hits
        // of the former tables could be replayed.
        for (PairWalk& w : cache_->pairs) w.used = false;
        for (NodeHits& n : cache_->nodes) n.node = nullptr;
        for (LatinWalk& l : cache_->latin) l.taken = -1;
    }
    cache_->tables = tables_;
    return cache_.get();
}

bool LatticeBuilder::decodeNode(const uint8_t* page, int node, NodeHits& kept) {
    // The node is cleared first and set again only at the end, so an entry abandoned halfway is
    // not taken for a decoded node.
    kept.node = nullptr;
    const int entries = page[node + 6];
    if (entries > kNodeHits) return false;
    int offset = node + 7;
    for (int e = 0; e < entries; ++e) {
        if (offset + 4 > kMainPageBytes) return false;
        const uint8_t* entry = page + offset;
        const int length = entry[0] & 0x0F;
        // A node that runs past the page is refused as a whole, and emitEntries then emits the
        // part that fits. Readings longer than the inline field are refused too, because a kept
        // copy would depend on the overflow table.
        if (offset + 4 + length > kMainPageBytes || length > kInlineMorae) return false;
        offset += 4 + length;
        MorphCandidate& c = kept.hits[e];
        c = MorphCandidate{};
        c.sourceKind = kSourceMain;
        setEntryFields(c, entry);
        setCandidateReading(c, entry + 4, static_cast<size_t>(length), overflow_);  // inline: cannot fail
    }
    kept.node = page + node;
    kept.count = entries;
    return true;
}

int LatticeBuilder::emitNodeHits(const NodeHits& kept, int depth, int hiragana, int slot, int start) {
    const int16_t textPosition = sentence_.textPositionAt(start);
    const int32_t positionValue = sentence_.secondPositionAt(start);
    int written = 0;
    for (int e = 0; e < kept.count && slot + written < kCandidateSlots; ++e) {
        MorphCandidate& c = candidates_[slot + written];
        c = kept.hits[e];
        c.surfaceLength = static_cast<uint8_t>(depth);
        c.hiraganaCount = static_cast<uint8_t>(hiragana);
        c.start = static_cast<int16_t>(start);
        c.positionValue = positionValue;
        c.textPosition = textPosition;
        // This flag depends on the hiragana count of the present match, so it is worked out for
        // each use and is not stored in the kept hit.
        if (c.readingLength == hiragana && c.readingLength <= 3 && c.wordClass == 0) c.info1 |= 0x41;
        ++written;
    }
    return written;
}

// A walk goes down a page one input character a level: along each level's
// sibling chain to the first node not below the input, on into its children
// when that node is the input's.
LatticeBuilder::PagePrefix LatticeBuilder::walkPrefix(int page, SjisChar c1, SjisChar c2, PairStep& step) const {
    // Only the first two levels are walked here, and what they find is noted in step and not
    // emitted. The result depends on the two characters and the page alone, which is what lets
    // fillPairWalk keep it and emitStep replay it at any position.
    PagePrefix prefix;
    step.page = static_cast<uint16_t>(page);
    const uint8_t* p = tables_->mainPages[page];
    ChainView chain = tables_->index != nullptr ? tables_->index->main.rootChain(page) : ChainView{};
    int head = 0;
    for (int level = 0; level < 2; ++level) {
        const SjisChar input = level == 0 ? c1 : c2;
        // No character is below 1: the end of the input stops at the first
        // nonzero one, and matches none.
        const SjisChar key = input != 0 ? input : 1;
        // entry is the place in the indexed chain, needed below to find the children's chain; it
        // stays -1 when the chain is walked on the page itself.
        int entry = -1;
        int node;
        if (chain.count > 0) {
            entry = chain.stopAt(key);
            node = entry < chain.count ? chain.nodes[entry].node : -1;
        } else {
            node = chainStop(p, head, key);
        }
        // Stopping at the page's first node: the words of the input may begin
        // on earlier pages. Only the first level's chain holds that node.
        if (node == 0) prefix.earlierPages = true;
        // Stopping at a node only means that its character is not below the input, so equality
        // still has to be tested before going down.
        if (node < 0 || input == 0 || readBe16(p + node) != input) break;
        // The top bit of byte 2 marks a node with entries. The entry count sits in byte 6, one
        // past the part the chain walk has checked, hence the further bound.
        if ((p[node + 2] & 0x80) != 0 && node + 7 <= kMainPageBytes) step.emit[level] = static_cast<int16_t>(node);
        const int child = (p[node + 2] & 0x7F) * 16 + p[node + 3];
        if (child == 0) break;
        if (level == 0) {
            prefix.deeper = true;
            // The index covers two levels. Where the children's chain is not indexed, the empty
            // view makes the next round walk from head with chainStop.
            chain = entry >= 0 && chain.children != nullptr ? tables_->index->main.childChain(chain.children[entry])
                                                            : ChainView{};
        }
        head = node + child;
        // Reached only when both characters matched and there are children below, so a head that
        // is set tells emitStep to go on with the third character.
        if (level == 1) step.head = static_cast<int16_t>(head);
    }
    return prefix;
}

template <typename Visit> void LatticeBuilder::visitPairSteps(SjisChar c1, SjisChar c2, Visit&& visit) const {
    // The page found may be one past the last, when the pair sorts after every page; there is
    // nothing to visit then.
    const int page = findMainPage(*tables_, c1, c2);
    if (page >= kMainPages) return;
    const auto walk = [&](int at) {
        PairStep step;
        const PagePrefix prefix = walkPrefix(at, c1, c2, step);
        // Pages that hold neither a hit nor a way down are not passed on, so they take up none of
        // the limited steps of a kept walk.
        if (step.emit[0] >= 0 || step.emit[1] >= 0 || step.head >= 0) visit(step);
        return prefix;
    };
    // The result for the page found is kept apart, because the loop over earlier pages overwrites
    // prefix while the test for the following page needs the first one. The visiting order, found
    // page, earlier pages backwards, then the next page, is also the order of the candidates.
    const PagePrefix first = walk(page);
    PagePrefix prefix = first;
    for (int earlier = page - 1; prefix.earlierPages && earlier >= 0; --earlier) prefix = walk(earlier);
    // Words that share their first two characters may run on to the next
    // page, also when the page's first word begins with c1. A page whose
    // first node is above c1 stops the walk there, without hits.
    if (first.deeper && page + 1 < kMainPages && (c1 == 0 || readBe16(tables_->mainPages[page + 1]) <= c1)) {
        walk(page + 1);
    }
}

bool LatticeBuilder::fillPairWalk(SjisChar c1, SjisChar c2, PairWalk& w) const {
    int count = 0;
    bool fits = true;
    visitPairSteps(c1, c2, [&](const PairStep& step) {
        if (count < kPairSteps) {
            w.steps[count++] = step;
        } else {
            // A pair with more than kPairSteps steps is left unused: replaying a shortened list
            // would lose hits, so walkMainLexicon has to visit the pages for it.
            fits = false;
        }
    });
    // The two characters are packed into one number for comparison: 82A0 and 82A2 (hex) give
    // 82A082A2.
    w.key = static_cast<uint32_t>(c1) << 16 | c2;
    w.count = static_cast<uint8_t>(count);
    w.used = fits;
    return fits;
}

int LatticeBuilder::emitNode(const uint8_t* page, int node, int depth, int hiragana, int slot, int last, int start) {
    // A node at the wrong depth cannot match the given spelling, so it is turned away before the
    // sentence is looked at.
    if (given_ != nullptr && depth != given_->length) return 0;
    return emitMainEntries(page, node, depth, hiragana, slot, last, start);
}

int LatticeBuilder::emitStep(const PairStep& step, int slot, int position, bool folded) {
    const uint8_t* p = tables_->mainPages[step.page];
    // Hiragana are counted from the classes of the sentence's own characters, also on a folded
    // walk. The second character is added before the depth 2 hits and the deeper walk, since both
    // cover it.
    int hiragana = sentence_.classAt(position) == kClassHiragana ? 1 : 0;
    int hits = 0;
    if (step.emit[0] >= 0) hits += emitNode(p, step.emit[0], 1, hiragana, slot, position, position);
    if (step.emit[1] < 0 && step.head < 0) return hits;
    const int at = position + 1;
    if (at < sentence_.pieceLength() && sentence_.classAt(at) == kClassHiragana) ++hiragana;
    if (step.emit[1] >= 0) hits += emitNode(p, step.emit[1], 2, hiragana, slot + hits, at, position);
    if (step.head >= 0) hits += walkDeeper(p, step.head, hiragana, slot + hits, position, folded);
    return hits;
}

int LatticeBuilder::walkDeeper(const uint8_t* p, int head, int hiragana, int slot, int position, bool folded) {
    int hits = 0;
    // The step has already matched two characters, so the walk takes up the third. The chains down
    // here are not indexed and are followed on the page.
    int at = position + 2;
    int depth = 3;
    SjisChar input = inputAt(at, folded);
    if (at < sentence_.pieceLength() && sentence_.classAt(at) == kClassHiragana) ++hiragana;
    for (;;) {
        const int node = chainStop(p, head, input != 0 ? input : 1);
        if (node < 0 || input == 0 || readBe16(p + node) != input) break;
        if ((p[node + 2] & 0x80) != 0 && node + 7 <= kMainPageBytes) {
            hits += emitNode(p, node, depth, hiragana, slot + hits, at, position);
        }
        const int child = (p[node + 2] & 0x7F) * 16 + p[node + 3];
        if (child == 0) break;
        // Position, input, hiragana count and depth advance together; a hit emitted with one of
        // them behind would get a wrong length or a wrong count.
        ++at;
        input = inputAt(at, folded);
        if (at < sentence_.pieceLength() && sentence_.classAt(at) == kClassHiragana) ++hiragana;
        ++depth;
        head = node + child;
    }
    // The position at which the walk failed counts as read, since folding that character might
    // have let it go on.
    walkReach_ = std::max(walkReach_, at);
    return hits;
}

int LatticeBuilder::walkMainLexicon(int slot, int position, bool fold) {
    // The first two characters are always looked at, even if no page goes deeper; walkDeeper
    // raises this when it reads further.
    walkReach_ = position + 1;
    const SjisChar c1 = inputAt(position, fold);
    const SjisChar c2 = inputAt(position + 1, fold);
    int hits = 0;
    if (const PairWalk* kept = pairWalk(c1, c2)) {
        for (int s = 0; s < kept->count; ++s) hits += emitStep(kept->steps[s], slot + hits, position, fold);
    } else {
        visitPairSteps(c1, c2, [&](const PairStep& step) { hits += emitStep(step, slot + hits, position, fold); });
    }
    return hits;
}

int LatticeBuilder::searchMainLexicon(int slot, int position, int folded) {
    if (slot >= kCandidateSlots || position >= sentence_.pieceLength() || tables_->mainIndex == nullptr) {
        return 0;
    }
    const bool fold = folded != 0;
    const int hits = walkMainLexicon(slot, position, fold);
    // The second try with folded characters is made at most once, because the call passes 1 and
    // fold then rules out another. With a given spelling it is left out.
    if (hits == 0 && !fold && given_ == nullptr && walkReadFolding(position))
        return searchMainLexicon(slot, position, 1);
    return hits;
}

template <typename Visit>
void LatticeBuilder::walkBucket(const uint8_t* bucket, int position, bool folded, Visit&& visit) const {
    // A bucket node has a five-byte head: the character, the distance to its child, then four bits
    // of entry count and twelve of sibling distance. Bytes 21 04 (hex) at 3 and 4 mean two entries
    // and a sibling 260 bytes on. A visitor that returns false ends the whole walk.
    int node = 0;
    int depth = 1;
    SjisChar input = inputAt(position, folded);
    while (node + 5 <= kBucketBytes) {
        const uint8_t* n = bucket + node;
        const SjisChar c = readBe16(n);
        if (c == input && input != 0) {
            if ((n[3] >> 4) != 0 && !visit(n, node, depth)) return;
            if (n[2] == 0) return;
            node += n[2];
            ++depth;
            input = inputAt(position + depth - 1, folded);
            continue;
        }
        // Siblings are taken to be in ascending order, so a character above the input ends the
        // search of this level.
        if (c > input) return;
        const int sibling = ((n[3] & 0x0F) << 8) | n[4];
        if (sibling == 0) return;
        node += sibling;
    }
}

int LatticeBuilder::lexiconBHits(int slot, int position) {
    // The bucket is chosen by the folded character and the walk below folds as well; the two must
    // agree, or the walk would start in a bucket that lacks the character.
    const SjisChar folded = foldedCharacter(sentence_.charAt(position));
    const int bucket = tables_->index != nullptr && !tables_->index->lexiconBBucket.empty()
                           ? tables_->index->lexiconBBucket.find(folded)
                           : findBucket(tables_->lexiconBKeys, folded);
    int hits = 0;
    if (bucket < kLexiconBBuckets) {
        const uint8_t* base = tables_->lexiconB[bucket];
        walkBucket(base, position, true, [&](const uint8_t* n, int node, int depth) {
            // Returning true here skips the node but lets the walk go on to deeper ones, where the
            // depth may equal the given length.
            if (given_ != nullptr && depth != given_->length) return true;
            const MorphCandidate hit = hitTemplate(depth, 0, position, kSourceLexiconB);
            int offset = node + 5;
            for (int e = 0; e < (n[3] >> 4); ++e) {
                if (offset + 4 > kBucketBytes) return false;
                const uint8_t* entry = base + offset;
                const int length = entry[0] & 0x0F;
                if (offset + 4 + length > kBucketBytes) return false;
                offset += 4 + length;
                if (slot + hits >= kCandidateSlots) return false;
                // The depth fits by now, but the walk matched folded characters, so the spelling
                // as written still has to be compared.
                if (given_ != nullptr && !spellingMatches(position, depth)) continue;
                if (fillFromEntry(slot + hits, entry, hit)) ++hits;
            }
            return true;
        });
    }
    // An unlisted kanji: one candidate without a reading. A digit is no
    // kanji: the number reader reads it, and such a candidate on the best
    // path would drop its reading.
    if (hits == 0 && given_ == nullptr && !isFullWidthDigit(sentence_.charAt(position))) {
        MorphCandidate c;
        c.surfaceLength = 1;
        c.reading[0] = kNoReading;
        c.wordClass = 117;
        c.sourceKind = kSourceUnlisted;
        fillPosition(c, position);
        candidates_[slot] = c;
        hits = 1;
    }
    return hits;
}

int LatticeBuilder::searchLexiconC(int position) {
    // The results go to a table of their own and not to the candidate slots. The count is reset
    // before the first return, so a search that finds nothing does not leave the results of the
    // one before.
    lexiconCCount_ = 0;
    if (position >= sentence_.pieceLength() || tables_->lexiconCKeys == nullptr) return 0;
    const int bucket = findBucket(tables_->lexiconCKeys, sentence_.charAt(position));
    if (bucket >= kLexiconCBuckets) return 0;
    const uint8_t* base = tables_->lexiconC[bucket];
    walkBucket(base, position, false, [&](const uint8_t* n, int node, int depth) {
        int offset = node + 5;
        const int entries = n[3] >> 4;
        // Entries past the limit for one node are passed over and the walk still goes deeper,
        // whereas a full result table ends it.
        for (int e = 0; e < entries && e < kLexiconCEntriesPerNode; ++e) {
            if (lexiconCCount_ >= kLexiconCResults) return false;  // the result table is full
            if (offset + 4 > kBucketBytes) return false;
            const uint8_t* entry = base + offset;
            const int length = entry[0] & 0x0F;
            if (offset + 4 + length > kBucketBytes) return false;
            offset += 4 + length;
            LexiconCResult& r = lexiconC_[lexiconCCount_++];
            std::memcpy(r.reading, entry + 4, length);
            r.readingLength = static_cast<uint8_t>(length);
            r.characters = static_cast<uint8_t>(depth);
        }
        return true;
    });
    return lexiconCCount_;
}

int LatticeBuilder::searchTableD(const ReadingHypothesis& h, int position, int slot) {
    if (slot >= kCandidateSlots || h.length <= 0 || h.length > kMaxEntryMorae || tables_->tableDIndex == nullptr) {
        return 0;
    }
    // Codes are stored one higher in the index, which leaves 0 in the second place to mean that
    // there is no second code. A reading of the single code 0 is looked up as (1, 0), and codes 0,
    // 0 as (1, 1), which sorts after it.
    const uint8_t first = static_cast<uint8_t>(h.codes[0] + 1);
    const uint8_t second = static_cast<uint8_t>(h.length > 1 ? h.codes[1] + 1 : 0);
    const uint8_t* index = tables_->tableDIndex;
    const int bucket = halvingSearch(kTableDIndexSlots, [&](int k) {
        return index[k * 2] > first || (index[k * 2] == first && index[k * 2 + 1] >= second);
    });
    // The search yields the first pair not below the one sought, so both bytes must be compared
    // again before the bucket is used.
    if (bucket >= kTableDBuckets || index[bucket * 2] != first || index[bucket * 2 + 1] != second) return 0;
    int hiragana = 0;
    for (int i = 0; i < h.characters; ++i) {
        if (sentence_.classAt(position + i) == kClassHiragana) ++hiragana;
    }
    const uint8_t* base = tables_->tableD[bucket];
    const MorphCandidate hit = hitTemplate(h.characters, hiragana, position, kSourceTableD);
    int hits = 0;
    int node = 0;
    int depth = 1;
    while (node + 4 <= kTableDBucketBytes) {
        const uint8_t* n = base + node;
        const uint8_t code = h.codes[depth - 1];
        if (n[0] == code) {
            // Hits are taken only where the whole reading has been used up; nodes passed on the
            // way belong to shorter readings.
            if ((n[2] >> 4) != 0 && depth == h.length) {
                int offset = node + 4;
                for (int r = 0; r < (n[2] >> 4); ++r) {
                    if (offset + 4 > kTableDBucketBytes) return hits;
                    const uint8_t* ref = base + offset;
                    const int characters = ref[0] >> 4;
                    // A reference is four bytes and two more for each character counted in its
                    // upper half-byte. Bytes 21 05 00 40 (hex) have two characters, so the next
                    // reference is 8 bytes on, and they designate offset 64 in lexicon B bucket
                    // 261.
                    offset += 4 + characters * 2;
                    if (offset > kTableDBucketBytes) return hits;
                    const int lexBucket = ((ref[0] & 0x0F) << 8) | ref[1];
                    const int entryOffset = readBe16(ref + 2);
                    // A reference outside lexicon B designates nothing.
                    if (lexBucket >= kLexiconBBuckets || entryOffset + 4 > kBucketBytes) continue;
                    // Table D holds no readings or classes itself: the candidate is filled from
                    // the lexicon B entry, while its length and position come from the hypothesis.
                    const uint8_t* entry = tables_->lexiconB[lexBucket] + entryOffset;
                    if (entryOffset + 4 + (entry[0] & 0x0F) > kBucketBytes) continue;
                    if (slot + hits >= kCandidateSlots) return hits;
                    if (!fillFromEntry(slot + hits, entry, hit)) continue;
                    MorphCandidate& c = candidates_[slot + hits];
                    if (!h.beganWithKatakana) {
                        // Two bits are cleared and one is set, the others stay as the entry has
                        // them: 1B (hex) becomes 83.
                        c.info0 = static_cast<uint8_t>((c.info0 & ~0x18) | 0x80);
                        c.info1 |= 0x41;
                    }
                    ++hits;
                }
            }
            // The depth test also protects the read of h.codes at the top of the loop, which must
            // not go past the reading's length.
            if (n[1] == 0 || depth >= h.length) return hits;
            node += n[1];
            ++depth;
            continue;
        }
        if (n[0] > code) return hits;
        const int sibling = ((n[2] & 0x0F) << 8) | n[3];
        if (sibling == 0) return hits;
        node += sibling;
    }
    return hits;
}

int LatticeBuilder::searchGroups(const uint8_t* group, const GroupRecords& records, const uint32_t* pairs, int slot,
                                 int position, const SjisChar* key, int keyLength, bool latin) {
    // Returns hits written; a negative count marks the end of the whole search.
    int hits = 0;
    const SjisChar c = key[0];
    int offset =
        pairs != nullptr ? groupSearchStart(records, pairs, c, key[1]) : groupSearchStart(group, records, c, key[1]);
    while (offset + 4 <= kGroupBytes && group[offset] != 0) {
        const uint8_t* r = group + offset;
        const int length = r[0];
        const int n = r[1];
        const int readingLength = r[2];
        // The stated length must cover the head of four bytes, the characters, the reading and
        // three closing bytes: two characters and a reading of 3 need at least 14. A record that
        // fails ends this group only, as the count returned is not negative.
        if (length < 4 + 2 * n + readingLength + 3 || offset + length > kGroupBytes || n == 0) break;
        const SjisChar first = readBe16(r + 4);
        // Records are in order of their first character, so none after this one can match. The end
        // is coded as -hits - 1, which stays negative without hits: 0 becomes -1 and 3 becomes -4,
        // and the caller gets the count back as -r - 1.
        if (first > c) return -hits - 1;
        if (first == c) {
            // The first character is known to agree, so the comparison starts with the second. A
            // table E record counts as a hit when it begins the rest of the piece; a Latin one
            // must be as long as the key, so that a shorter word is not found inside a longer one.
            int i = 1;
            for (; i < n; ++i) {
                const SjisChar want = readBe16(r + 4 + 2 * i);
                const SjisChar have = i < keyLength + 2 ? key[i] : 0;
                if (want != have) break;
            }
            if (i < n) {
                const SjisChar want = readBe16(r + 4 + 2 * i);
                const SjisChar have = i < keyLength + 2 ? key[i] : 0;
                if (have < want) return -hits - 1;
            } else if ((!latin || n == keyLength) && (given_ == nullptr || spellingMatches(position, n))) {
                if (slot + hits >= kCandidateSlots) {
                    // Marks the search as cut short, so that latinKeyHits does not keep an
                    // incomplete list of records for this key.
                    latinFull_ = true;
                    return -hits - 1;
                }
                if (takeRecord(slot + hits, r, position)) ++hits;
            }
        }
        offset += length;
    }
    return hits;
}

bool LatticeBuilder::fillFromRecord(int slot, const uint8_t* r, int position) {
    const int n = r[1];
    const int readingLength = r[2];
    MorphCandidate cand;
    cand.accent = r[3];
    cand.surfaceLength = static_cast<uint8_t>(n);
    // The class and the two info bytes come after the reading, so their place depends on both the
    // number of characters and the reading length.
    const uint8_t* tail = r + 4 + 2 * n + readingLength;
    cand.wordClass = tail[0];
    cand.info0 = tail[1];
    cand.info1 = tail[2];
    cand.sourceKind = kSourceTable;
    fillPosition(cand, position);
    if (!setCandidateReading(cand, r + 4 + 2 * n, readingLength, overflow_)) return false;
    candidates_[slot] = cand;
    return true;
}

bool LatticeBuilder::takeRecord(int slot, const uint8_t* record, int position) {
    // The record is noted before it is filled. One whose reading finds no room now is therefore
    // still in the list, and a later replay can try it again.
    if (recordingLatin_ != nullptr) {
        LatinWalk& w = *recordingLatin_;
        if (w.count < kLatinRecords) {
            w.records[w.count++] = record;
        } else {
            latinFull_ = true;
        }
    }
    return fillFromRecord(slot, record, position);
}

int LatticeBuilder::searchOrderedGroup(const uint8_t* group, const GroupRecords& records, int slot, int position,
                                       const SjisChar* key, int keyLength) {
    if (records.count == 0) return 0;
    const auto record = [&](int i) { return group + records.offsets[i]; };
    // A group whose records all sort before the key holds none of its hits,
    // and the scan reads on past it.
    if (compareRecordKey(record(records.count - 1), key, keyLength) < 0) return 0;
    // Finds the first record not below the key. Records with equal characters lie next to each
    // other, so the loop below takes them from there until the comparison is no longer 0.
    int low = 0;
    int high = records.count;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (compareRecordKey(record(mid), key, keyLength) < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    int hits = 0;
    for (int i = low; i < records.count && compareRecordKey(record(i), key, keyLength) == 0; ++i) {
        if (given_ != nullptr && !spellingMatches(position, keyLength)) continue;
        if (slot + hits >= kCandidateSlots) {
            latinFull_ = true;
            return -hits - 1;
        }
        if (takeRecord(slot + hits, record(i), position)) ++hits;
    }
    // The records that sort after those a scan passes over or takes are a
    // run at the group's end, where the scan stops.
    return stopsScan(record(records.count - 1), key, keyLength) ? -hits - 1 : hits;
}

int LatticeBuilder::tableEHits(int slot, int position) {
    // The array starts out as zeros and is longer than the piece, so the comparisons in
    // searchGroups can read past the key's end.
    SjisChar key[SentenceBuffer::kPieceSlots + 3] = {};
    const int keyLength = sentence_.pieceLength() - position;
    for (int i = 0; i < keyLength; ++i) key[i] = sentence_.charAt(position + i);
    const SjisChar c = key[0];
    int first = -1;
    int last = kGroupIndexSlots - 1;
    for (int s = 0; s < kGroupIndexSlots; ++s) {
        const SjisChar g = readBe16(tables_->tableEIndex + s * 2);
        if (first < 0 && g >= c) first = s;
        if (g > c) {
            last = s;
            break;
        }
    }
    // The character lies above all the index slots.
    if (first < 0) return 0;
    // A group holds the records from its first character up to the next
    // group's, so the group before the first one not below c holds c's
    // records when c starts no group (or the start of their run when it
    // does).
    if (first > 0) --first;
    int hits = 0;
    for (int g = first; g <= last && g < kTableEGroups; ++g) {
        const int r = searchGroups(tables_->tableE + g * kGroupBytes, tables_->tableERecords[g], nullptr, slot + hits,
                                   position, key, keyLength, false);
        // A negative result means the records have passed the key, so later groups cannot hold
        // hits; the hits made in this group still count.
        if (r < 0) return hits + (-r - 1);
        hits += r;
    }
    return hits;
}

int LatticeBuilder::latinWordHits(int slot, int position) {
    constexpr int kMaxKey = kMaxLatinKey;
    SjisChar key[kMaxKey + 2] = {};
    int taken = 0;
    bool previousUpper = false;
    bool previousLower = false;
    bool endsWord = false;
    while (taken < kMaxKey && position + taken < sentence_.pieceLength()) {
        SjisChar ch = sentence_.charAt(position + taken);
        const int cls = sentence_.classAt(position + taken);
        if (cls != kClassLatin && cls != kClassLatinWordEnd && ch != kFullApostrophe) break;
        const bool upper = (ch >> 8) == 0x82 && (ch & 0xFF) >= 0x60 && (ch & 0xFF) <= 0x79;
        if (upper) {
            if (previousLower) break;  // a capital after a lower-case letter starts a new word
            // Full-width capitals lie 21 (hex) below their small letters, so 8260 becomes 8281. A
            // leading capital and those directly after a capital are lowered, which turns ＡＢｃ into
            // ａｂｃ. After an apostrophe neither condition holds and the capital stays as it is.
            if (taken == 0 || previousUpper) ch = static_cast<SjisChar>(ch + 0x21);
        }
        previousUpper = upper;
        previousLower = !upper && ch != kFullApostrophe;
        key[taken++] = ch;
        if (cls == kClassLatinWordEnd) {
            endsWord = true;
            break;
        }
    }
    if (taken == 0) return 0;
    // The array has two places more than the longest key, so these always fit. The group searches
    // compare up to two characters past the key.
    key[taken] = key[taken + 1] = kFullHash;
    const int hits = latinKeyHits(key, taken, slot, position);
    // The class is set here, after the search, because the word end is not part of the key: the
    // same kept records serve a word with it and one without.
    for (int i = 0; i < hits && endsWord; ++i) candidates_[slot + i].wordClass = 14;
    return hits;
}

// Latin words recur across sentences; the hits of a key, but for their
// positions, are the same each time.
int LatticeBuilder::latinKeyHits(const SjisChar* key, int taken, int slot, int position) {
    // With a given spelling the hits depend on more than the key, so such a search neither uses
    // the cache nor fills it.
    WalkCache* cache = given_ == nullptr ? walkCache() : nullptr;
    if (cache == nullptr) return searchLatinGroups(key, taken, slot, position);
    // An FNV-1a style hash over the characters; its upper bits choose the entry. Different keys
    // can share an entry, so the length and the characters are compared in full, and a new key
    // replaces the old one.
    uint32_t hash = 2166136261u;
    for (int i = 0; i < taken; ++i) hash = (hash ^ key[i]) * 16777619u;
    LatinWalk& w = cache->latin[hash >> (32 - kLatinWalkBits)];
    if (w.taken == taken && std::equal(key, key + taken, w.key)) return fillLatinRecords(w, slot, position);
    // The entry counts as unfilled while its records are being replaced, and it gets its key only
    // if the search was complete.
    w.taken = -1;
    w.count = 0;
    recordingLatin_ = &w;
    latinFull_ = false;
    const int hits = searchLatinGroups(key, taken, slot, position);
    // Recording must end with this search, or records taken by a later one would be added to this
    // entry.
    recordingLatin_ = nullptr;
    if (!latinFull_) {
        std::copy(key, key + taken, w.key);
        w.taken = static_cast<int8_t>(taken);
    }
    return hits;
}

int LatticeBuilder::fillLatinRecords(const LatinWalk& kept, int slot, int position) {
    int hits = 0;
    // The kept records are filled anew, because position and overflow table belong to the present
    // sentence.
    for (int r = 0; r < kept.count && slot + hits < kCandidateSlots; ++r) {
        if (fillFromRecord(slot + hits, kept.records[r], position)) ++hits;
    }
    return hits;
}

// `key` holds `taken` characters and two ＃ after them.
int LatticeBuilder::searchLatinGroups(const SjisChar* key, int taken, int slot, int position) {
    const SjisChar c = key[0];
    const LexiconIndex* index = tables_->index.get();
    int first = -1;
    int k = 0;
    if (index != nullptr && !index->latinGroupStarts.empty()) {
        // The first start not below c and the first above it.
        const int from = index->latinGroupStarts.find(c);
        // FFFF (hex) has no following character to look up, and no start can lie above it, so the
        // answer is the number of starts.
        k = c == 0xFFFF ? kLatinGroupStarts : index->latinGroupStarts.find(static_cast<SjisChar>(c + 1));
        // Start k is the first character of group 2k, as only every second index slot is read. The
        // records of c may begin in the group before, so a start found at 3 makes the search begin
        // with group 5.
        if (from < kLatinGroupStarts) first = from == 0 ? 0 : 2 * from - 1;
    } else {
        for (; k < kLatinGroupStarts; ++k) {
            const SjisChar g = readBe16(tables_->latinIndex + 4 * k);
            if (first < 0 && g >= c) first = k == 0 ? 0 : 2 * k - 1;
            if (g > c) break;
        }
    }
    // Without a start at or above c the search begins with the first group and relies on the order
    // of the records to pass over the rest.
    if (first < 0) first = 0;
    int hits = 0;
    for (int g = first; g <= 2 * k + 1 && g < kLatinGroups; ++g) {
        if (readBe16(tables_->latinIndex + g * 2) == 0xFFFF) continue;
        // A group in full order is halved over whole keys. Otherwise it is scanned, with the
        // character pairs to find the starting place if they were built. Both return their count
        // in the same coded form.
        const int r =
            index != nullptr && index->latinPairs.ordered(g)
                ? searchOrderedGroup(tables_->latin[g], tables_->latinRecords[g], slot + hits, position, key, taken)
                : searchGroups(tables_->latin[g], tables_->latinRecords[g],
                               index != nullptr ? index->latinPairs.of(g) : nullptr, slot + hits, position, key, taken,
                               true);
        hits += r < 0 ? -r - 1 : r;
        if (r < 0) break;
    }
    return hits;
}

}  // namespace dic
