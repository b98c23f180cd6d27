// Indexes derived once from the packed lexicon tables, so that the lattice
// builder jumps to where a search of the packed layout would have scanned or
// halved its way: the page or bucket of a first character, the sibling
// chains of the first two levels of each main-lexicon page, the characters
// that begin a table E record or fold, and the Latin-word groups of a
// letter. Each answers exactly as the scan it replaces; where the packed
// data lacks the order that needs, the index is left empty and the searches
// scan as before.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "textanalysis/charutil.h"
#include "textanalysis/lexicon.h"

namespace dic {

// The first of `count` non-decreasing big-endian 16-bit keys not below a
// character (`count` when there is none), from a table per lead byte.
class KeyLowerBound {
public:
    // Keys at `keys`, `stride` bytes apart. False, leaving the index empty,
    // when they are out of order.
    bool build(const uint8_t* keys, int stride, int count);
    bool empty() const { return count_ < 0; }
    int count() const { return count_; }
    int find(SjisChar c) const {
        const int row = rows_[c >> 8];
        return row < 0 ? uniform_[c >> 8] : table_[static_cast<size_t>(row) * 256 + (c & 0xFF)];
    }

private:
    int count_ = -1;
    // Per lead byte: its row of answers, or -1 when the keys hold no
    // character of that lead and every character of it has one answer.
    int16_t rows_[256] = {};
    uint16_t uniform_[256] = {};
    std::vector<uint16_t> table_;
};

// One node of a main-lexicon sibling chain, in chain order: its offset in
// the page and the highest character of the chain up to it, so that the
// first node a walk stops at (the first whose character is not below the
// input) is found by halving whatever the order of the characters.
struct ChainNode {
    uint16_t notBelow = 0;
    uint16_t node = 0;
};

struct ChainRange {
    uint32_t first = 0;
    uint16_t count = 0;
};

// The nodes of a chain; `children`, parallel to them, gives the chain under
// each node where that is indexed too (null: walk it).
struct ChainView {
    const ChainNode* nodes = nullptr;
    const ChainRange* children = nullptr;
    int count = 0;

    // The first node whose character is not below `key`, or count.
    int stopAt(SjisChar key) const {
        // Walks into a page from its neighbour mostly stop at its first node or
        // its last.
        if (count == 0 || nodes[0].notBelow >= key) return 0;
        if (nodes[count - 1].notBelow < key) return count;
        if (count >= 2 && nodes[count - 2].notBelow < key) return count - 1;
        int low = 1;
        int high = count - 2;
        while (low < high) {
            const int mid = (low + high) / 2;
            if (nodes[mid].notBelow < key) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low;
    }
};

class MainLexiconIndex {
public:
    // Needs the main pages and their index registered. False, leaving it
    // empty, when the page index is out of order (the page search then
    // halves and the walks follow the chains, as before).
    bool build(const LexiconTables& tables);
    // The page of the first index entry not below (c1, c2), as the halving
    // search over kMainIndexEntries slots finds it; -1 when not built.
    int findPage(const LexiconTables& tables, SjisChar c1, SjisChar c2) const {
        if (firstOfPage_.empty()) return -1;
        int k = firstOfPage_.find(c1);
        const int end = c1 == 0xFFFF ? firstOfPage_.count() : firstOfPage_.find(static_cast<SjisChar>(c1 + 1));
        while (k < end && tables.mainIndexSecond(k) < c2) ++k;
        return k;
    }
    // The first level of `page`: its root chain, with the chains below it.
    ChainView rootChain(int page) const {
        if (pageRoots_.empty()) return {};
        const ChainRange& r = pageRoots_[page];
        return {rootNodes_.data() + r.first, rootChildren_.data() + r.first, r.count};
    }
    ChainView childChain(const ChainRange& r) const { return {childNodes_.data() + r.first, nullptr, r.count}; }

private:
    // Appends the chain from `node` of `page` to `nodes`.
    static ChainRange addChain(const uint8_t* page, int node, std::vector<ChainNode>& nodes);

    KeyLowerBound firstOfPage_;  // by the first character of the index entries
    std::vector<ChainRange> pageRoots_;
    std::vector<ChainNode> rootNodes_;
    std::vector<ChainRange> rootChildren_;
    std::vector<ChainNode> childNodes_;
};

// A set of characters, one bit each.
class CharacterSet {
public:
    void add(SjisChar c) { bits_.set(c); }
    bool has(SjisChar c) const { return bits_.test(c); }

private:
    std::bitset<65536> bits_;
};

// The first two characters of each record of the Latin-word groups, so that
// a search halves over them without reading the records, and whether each
// group's records are in the order of their characters (a record before
// the ones it begins), so that a search can halve over whole keys.
class GroupPairs {
public:
    void build(const uint8_t* const* groups, const GroupRecords* records, int count);
    // Null when not built.
    const uint32_t* of(int group) const {
        return pairs_.empty() ? nullptr : pairs_.data() + static_cast<size_t>(group) * GroupRecords::kMaxRecords;
    }
    bool ordered(int group) const { return !ordered_.empty() && ordered_[static_cast<size_t>(group)] != 0; }

private:
    std::vector<uint32_t> pairs_;
    std::vector<uint8_t> ordered_;
};

// The order of a group record's characters against `count` characters at
// `key`: negative, 0 or positive, a record that the key begins sorting
// first.
inline int compareRecordKey(const uint8_t* record, const SjisChar* key, int count) {
    const int n = record[1];
    for (int i = 0; i < n && i < count; ++i) {
        const SjisChar c = readBe16(record + 4 + 2 * i);
        if (c != key[i]) return c < key[i] ? -1 : 1;
    }
    return n - count;
}

struct LexiconIndex {
    MainLexiconIndex main;
    KeyLowerBound lexiconBBucket;  // over the lexicon B keys the bucket search reads
    // The first characters of the table E records, for the search that finds
    // nothing when no record begins with the key's.
    CharacterSet tableEFirsts;
    // The characters foldCharacter changes.
    CharacterSet folding;
    // Over the Latin index slots the group search reads: every second one.
    KeyLowerBound latinGroupStarts;
    GroupPairs latinPairs;
};

// The indexes of registered tables; null when memory runs out (the searches
// then scan the packed tables).
std::shared_ptr<const LexiconIndex> buildLexiconIndex(const LexiconTables& tables);

}  // namespace dic
