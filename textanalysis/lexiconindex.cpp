/*
 * Turns the packed lexicon tables into lookup indexes, so that later searches can jump where they
 * would otherwise scan. buildLexiconIndex drives the work and fills one LexiconIndex: the main
 * pages first, then the lexicon B bucket keys, the first characters of table E records, the
 * folding characters and the Latin groups. Key lists are checked for order before they are
 * indexed, and a failed check leaves that one index empty while the others are still built. Chains
 * and records are kept as offsets, so an index is of use only together with the tables it was
 * built from.
 */
#include "textanalysis/lexiconindex.h"

#include <algorithm>
#include <new>

namespace dic {

bool KeyLowerBound::build(const uint8_t* keys, int stride, int count) {
    *this = KeyLowerBound();
    const auto key = [&](int i) { return readBe16(keys + static_cast<size_t>(i) * stride); };
    // An answer may be as large as count itself and is stored in 16 bits, which sets the upper
    // limit. count_ is still -1 here, so an early return leaves the index empty.
    if (count < 0 || count > 0xFFFF) return false;
    for (int i = 1; i < count; ++i) {
        if (key(i) < key(i - 1)) return false;
    }
    // Past the last key: above every character.
    const auto keyOrEnd = [&](int i) { return i < count ? unsigned{key(i)} : 0x10000u; };
    int k = 0;                   // the first key not below the character at hand
    unsigned atK = keyOrEnd(0);  // and that key
    int16_t rows = 0;
    for (unsigned lead = 0; lead < 256; ++lead) {
        while (atK < lead << 8) atK = keyOrEnd(++k);
        // No key has this lead byte, so its 256 characters share one answer and need no row. With
        // keys 8140, 8260, 8260 (hex), lead 80 gets the uniform answer 0 and lead 83 gets 3, the
        // count; lead 81 gets a row holding 0 up to low byte 40 and 1 above it.
        if (k == count || (atK >> 8) != lead) {
            rows_[lead] = -1;
            uniform_[lead] = static_cast<uint16_t>(k);
            continue;
        }
        rows_[lead] = rows++;
        const size_t row = table_.size();
        table_.resize(row + 256);
        for (unsigned low = 0; low < 256; ++low) {
            while (atK < (lead << 8 | low)) atK = keyOrEnd(++k);
            table_[row + low] = static_cast<uint16_t>(k);
        }
    }
    count_ = count;
    return true;
}

namespace {

// The halving searches over an index of `slots` entries never read its last.
constexpr int searchedSlots(int slots) { return slots - 1; }

// Distance from a node to its first child, 0 for none. The top bit of byte 2 is a separate flag
// and is masked off: bytes 81 05 (hex) give 1 * 16 + 5 = 21.
int childOffset(const uint8_t* page, int node) { return (page[node + 2] & 0x7F) * 16 + page[node + 3]; }

}  // namespace

ChainRange MainLexiconIndex::addChain(const uint8_t* page, int node, std::vector<ChainNode>& nodes) {
    ChainRange r{static_cast<uint32_t>(nodes.size()), 0};
    SjisChar highest = 0;
    // The nodes a walk reads, up to the end of the chain or of the page.
    while (node + 6 <= kMainPageBytes) {
        // Keeping the running maximum makes the stored values non-decreasing even if the chain is
        // not, which is what stopAt halves over. Characters 5, 3, 9 are stored as 5, 5, 9.
        highest = std::max(highest, readBe16(page + node));
        nodes.push_back({highest, static_cast<uint16_t>(node)});
        ++r.count;
        const int sibling = readBe16(page + node + 4);
        if (sibling == 0) break;
        node += sibling;
    }
    return r;
}

bool MainLexiconIndex::build(const LexiconTables& t) {
    *this = MainLexiconIndex();
    const int searched = searchedSlots(kMainIndexEntries);
    for (int k = 1; k < searched; ++k) {
        // findPage steps forward through the entries that share a first character until the second
        // is high enough, so the second characters must not fall within such a run.
        if (t.mainIndexFirst(k) == t.mainIndexFirst(k - 1) && t.mainIndexSecond(k) < t.mainIndexSecond(k - 1)) {
            return false;
        }
    }
    if (!firstOfPage_.build(t.mainIndex, 4, searched)) return false;
    pageRoots_.resize(kMainPages);
    rootNodes_.reserve(static_cast<size_t>(kMainPages) * 16);
    childNodes_.reserve(static_cast<size_t>(kMainPages) * 128);
    for (int page = 0; page < kMainPages; ++page) {
        const uint8_t* p = t.mainPages[page];
        const ChainRange roots = addChain(p, 0, rootNodes_);
        pageRoots_[page] = roots;
        for (uint32_t i = roots.first; i < roots.first + roots.count; ++i) {
            const int node = rootNodes_[i].node;
            const int child = childOffset(p, node);
            // One range is pushed per root node, an empty one for a leaf, so that rootChildren_
            // stays parallel to rootNodes_.
            rootChildren_.push_back(child == 0 ? ChainRange{} : addChain(p, node + child, childNodes_));
        }
    }
    return true;
}

namespace {

// The order of two group records' characters, as compareRecordKey orders them.
int compareRecords(const uint8_t* a, const uint8_t* b) {
    const int n = std::min(a[1], b[1]);
    for (int i = 0; i < n; ++i) {
        const SjisChar ca = readBe16(a + 4 + 2 * i);
        const SjisChar cb = readBe16(b + 4 + 2 * i);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a[1] - b[1];
}

bool recordsOrdered(const uint8_t* group, const GroupRecords& records) {
    for (int i = 1; i < records.count; ++i) {
        if (compareRecords(group + records.offsets[i - 1], group + records.offsets[i]) > 0) return false;
    }
    return true;
}

}  // namespace

void GroupPairs::build(const uint8_t* const* groups, const GroupRecords* records, int count) {
    // Each group gets kMaxRecords slots whatever its record count, so that of() finds a group by
    // multiplication; the unused slots stay 0.
    pairs_.assign(static_cast<size_t>(count) * GroupRecords::kMaxRecords, 0);
    ordered_.assign(static_cast<size_t>(count), 0);
    for (int g = 0; g < count; ++g) {
        uint32_t* out = pairs_.data() + static_cast<size_t>(g) * GroupRecords::kMaxRecords;
        for (int i = 0; i < records[g].count; ++i) out[i] = groupRecordPair(groups[g] + records[g].offsets[i]);
        ordered_[static_cast<size_t>(g)] = recordsOrdered(groups[g], records[g]) ? 1 : 0;
    }
}

std::shared_ptr<const LexiconIndex> buildLexiconIndex(const LexiconTables& t) {
    try {
        auto index = std::make_shared<LexiconIndex>();
        index->main.build(t);
        index->lexiconBBucket.build(t.lexiconBKeys, 2, searchedSlots(kBucketKeySlots));
        for (int g = 0; g < kTableEGroups; ++g) {
            const GroupRecords& records = t.tableERecords[g];
            for (int i = 0; i < records.count; ++i) {
                index->tableEFirsts.add(readBe16(t.tableE + g * kGroupBytes + records.offsets[i] + 4));
            }
        }
        // Only listed variants fold, each as foldCharacter folds it.
        for (int i = 0; i < kFoldPairs; ++i) {
            const SjisChar variant = readBe16(t.foldVariants + i * 2);
            if (foldCharacter(t, variant) != variant) index->folding.add(variant);
        }
        index->latinGroupStarts.build(t.latinIndex, 4, kLatinGroupStarts);
        index->latinPairs.build(t.latin, t.latinRecords, kLatinGroups);
        return index;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace dic
