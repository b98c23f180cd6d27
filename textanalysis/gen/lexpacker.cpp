/*
 * Turns the parsed lexicon source into one binary image: a header, a directory and sections that
 * hold tries, record groups and plain rows. Words are handled as pointers into the caller's source
 * vectors, sorted by key, and those pointers also identify entries across steps. The tries are
 * measured first and written second, so that an oversized page or bucket is refused before a byte
 * of it is written. Lexicon B must be packed before table D, which refers to its entries by bucket
 * and offset, and the feature rows before the ending classes, which take rows still free. The
 * image is copied to the caller's buffer last, after the packing steps have succeeded.
 */
#include "textanalysis/gen/lexpacker.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "textanalysis/lexicon.h"

namespace dic::lex {

namespace {

using Words = std::vector<const WordEntry*>;

bool keyLess(const WordEntry* a, const WordEntry* b) { return a->key < b->key; }

// The result points into `entries`, so that vector must outlive it and must not be resized
// meanwhile. The sort is stable: entries with equal keys keep their source order, and that is the
// order in which they are written to a node.
Words sortedWords(const std::vector<WordEntry>& entries) {
    Words words;
    for (const WordEntry& e : entries) words.push_back(&e);
    std::stable_sort(words.begin(), words.end(), keyLess);
    return words;
}

size_t entryBytes(const WordEntry& e) { return 4 + e.reading.size(); }

// The first byte packs two nibbles, the accent above the reading length, so a length above 15
// would spill into the accent. Accent 2 with a reading of 5 codes gives 0x25 and an entry of 9
// bytes. The callers reject readings longer than kMaxEntryMorae beforehand.
void writeEntry(const WordEntry& e, std::vector<uint8_t>& out, size_t at) {
    out[at] = static_cast<uint8_t>((e.accent << 4) | e.reading.size());
    out[at + 1] = e.wordClass;
    out[at + 2] = e.info0;
    out[at + 3] = e.info1;
    std::copy(e.reading.begin(), e.reading.end(), out.begin() + static_cast<long>(at + 4));
}

size_t commonPrefix(const std::vector<SjisChar>& a, const std::vector<SjisChar>& b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

// A character trie over sorted words, laid out depth-first: each node is
// followed by its own subtree, then by its next sibling.
struct TrieNode {
    SjisChar c = 0;
    Words entries;
    std::vector<std::unique_ptr<TrieNode>> children;  // ascending
};

// Needs words sorted by key, because a character is compared with the newest child alone. For the
// keys AB, AC, B the root gets A with children B and C, then B. Unsorted input such as AB, B, AC
// would give the root two A nodes. Words with equal keys end at one node and share its entry list.
// The root stands for the empty prefix and is not written.
std::unique_ptr<TrieNode> buildTrie(const Words& words) {
    auto root = std::make_unique<TrieNode>();
    for (const WordEntry* w : words) {
        TrieNode* node = root.get();
        for (const SjisChar c : w->key) {
            if (node->children.empty() || node->children.back()->c != c) {
                auto child = std::make_unique<TrieNode>();
                child->c = c;
                node->children.push_back(std::move(child));
            }
            node = node->children.back().get();
        }
        node->entries.push_back(w);
    }
    return root;
}

struct NodeLayout {
    size_t header;   // node bytes before the entries
    bool countByte;  // entries counted in a byte of their own
};

// The count byte is charged only for a node that has entries; a node that is merely a prefix of
// longer words costs its header alone. The writers take this size as the distance to the first
// child, so it must match what they write.
size_t nodeBytes(const TrieNode& n, const NodeLayout& layout) {
    size_t bytes = layout.header;
    if (!n.entries.empty() && layout.countByte) bytes += 1;
    for (const WordEntry* e : n.entries) bytes += entryBytes(*e);
    return bytes;
}

size_t subtreeBytes(const TrieNode& n, const NodeLayout& layout) {
    size_t bytes = nodeBytes(n, layout);
    for (const auto& child : n.children) bytes += subtreeBytes(*child, layout);
    return bytes;
}

// Six bytes: two for the character, two for the entry flag and child offset, two for the sibling
// offset. The entry count follows in a byte of its own when the flag is set.
constexpr NodeLayout kMainLayout{6, true};
// Five bytes: two for the character, one for the child offset, and two that share a 4-bit entry
// count with a 12-bit sibling offset, so no separate count byte is needed.
constexpr NodeLayout kBucketLayout{5, false};

// Writes the siblings `nodes` from `at`; false when an offset does not fit.
bool writeMainNodes(const std::vector<std::unique_ptr<TrieNode>>& nodes, std::vector<uint8_t>& out, size_t at) {
    // The offsets in a node are distances from its own first byte, with 0 for none. Children start
    // right after the node's entries, and the next sibling starts after the whole subtree. The
    // caller must have checked that the subtrees fit in `out`, since only the offset and count
    // fields are tested here.
    for (size_t i = 0; i < nodes.size(); ++i) {
        const TrieNode& n = *nodes[i];
        const size_t self = nodeBytes(n, kMainLayout);
        const size_t whole = subtreeBytes(n, kMainLayout);
        writeBe16(&out[at], n.c);
        const size_t child = n.children.empty() ? 0 : self;
        // The child offset has 11 bits, 7 in one byte and 4 in the next, so 2047 is its limit. The
        // top bit of the first byte tells that the node has entries. With entries and an offset of
        // 300, which is 18 * 16 + 12, the two bytes are 0x92 and 0x0C.
        if (child > 0x7F * 16 + 0x0F) return false;
        out[at + 2] = static_cast<uint8_t>((n.entries.empty() ? 0 : 0x80) | (child >> 4));
        out[at + 3] = static_cast<uint8_t>(child & 0x0F);
        const size_t sibling = i + 1 < nodes.size() ? whole : 0;
        if (sibling > 0xFFFF) return false;
        writeBe16(&out[at + 4], static_cast<uint16_t>(sibling));
        size_t e = at + 6;
        if (!n.entries.empty()) {
            if (n.entries.size() > 255) return false;
            out[e++] = static_cast<uint8_t>(n.entries.size());
            for (const WordEntry* w : n.entries) {
                writeEntry(*w, out, e);
                e += entryBytes(*w);
            }
        }
        if (!writeMainNodes(n.children, out, at + self)) return false;
        at += whole;
    }
    return true;
}

// Same depth-first layout as writeMainNodes with narrower fields. `base` is the start of the
// bucket in `out`; it is subtracted from entry positions so that the recorded offsets stay
// relative to the bucket through the recursion.
bool writeBucketNodes(const std::vector<std::unique_ptr<TrieNode>>& nodes, std::vector<uint8_t>& out, size_t at,
                      std::map<const WordEntry*, size_t>* offsets, size_t base) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        const TrieNode& n = *nodes[i];
        const size_t self = nodeBytes(n, kBucketLayout);
        const size_t whole = subtreeBytes(n, kBucketLayout);
        const size_t child = n.children.empty() ? 0 : self;
        const size_t sibling = i + 1 < nodes.size() ? whole : 0;
        // The limits follow from the field widths: 8 bits for the child, 12 for the sibling, 4 for
        // the entry count. Three entries and a sibling offset of 300 (0x12C) are written as 0x31,
        // 0x2C.
        if (child > 0xFF || sibling > 0xFFF || n.entries.size() > 15) return false;
        writeBe16(&out[at], n.c);
        out[at + 2] = static_cast<uint8_t>(child);
        out[at + 3] = static_cast<uint8_t>((n.entries.size() << 4) | (sibling >> 8));
        out[at + 4] = static_cast<uint8_t>(sibling);
        size_t e = at + 5;
        for (const WordEntry* w : n.entries) {
            // The recorded position is that of the entry's first byte, not of its node, so a table
            // D reference leads straight to one of several entries under the same key.
            if (offsets != nullptr) (*offsets)[w] = e - base;
            writeEntry(*w, out, e);
            e += entryBytes(*w);
        }
        if (!writeBucketNodes(n.children, out, at + self, offsets, base)) return false;
        at += whole;
    }
    return true;
}

// The image under construction: fixed-size sections in directory order.
struct Image {
    // Indexed by section id. Ids start at 1, so slot 0 stays empty and is not written.
    std::vector<uint8_t> sections[kSectionLast + 1];

    // The zero fill is relied on later: the byte after the last record of a group, the counts in
    // the folding groups and the unlisted feature rows are not written explicitly. An id above
    // kSectionCount stays empty until a packing step gives it content.
    Image() {
        for (uint16_t id = 1; id <= kSectionCount; ++id) sections[id].assign(lexiconSectionSize(id), 0);
    }
    std::vector<uint8_t>& operator[](uint16_t id) { return sections[id]; }
};

// `fromSlot` counts two-byte slots, so 3 starts at byte 6. Used slots must be counted before the
// call, as everything from there to the end of the section is overwritten.
void fillFfff(std::vector<uint8_t>& section, size_t fromSlot) {
    for (size_t i = fromSlot * 2; i < section.size(); ++i) section[i] = 0xFF;
}

std::string keyText(const WordEntry& w) { return sjisToUtf8(w.key) + " (line " + std::to_string(w.line) + ")"; }

// A one-character key gets 0 as its second character, which sorts it ahead of longer keys with the
// same first character. The key must not be empty.
std::pair<SjisChar, SjisChar> firstPair(const WordEntry& w) { return {w.key[0], w.key.size() > 1 ? w.key[1] : 0}; }

// Bytes that word i adds to a page whose previous word is `previous`.
size_t addedBytes(const WordEntry& w, const WordEntry* previous) {
    // The node and its count byte were paid for by the first entry of this key, so another entry
    // adds just its own bytes.
    if (previous != nullptr && previous->key == w.key) return entryBytes(w);
    const size_t shared = previous != nullptr ? commonPrefix(previous->key, w.key) : 0;
    // Only the characters past the shared prefix need new nodes. In sorted order a new key needs
    // at least one, because a longer key cannot come before its own prefix. After AB, the key ABC
    // with a 3-code reading adds 6 * 1 + 1 + 7 = 14 bytes. Summed over a page this equals the size
    // of its trie, so the page need not be built to be measured.
    return 6 * (w.key.size() - shared) + 1 + entryBytes(w);
}

// Lays the sorted words out on pages; false when one key's entries do not fit a page.
bool assignPages(const Words& words, std::vector<Words>& pages, std::string* error) {
    pages.assign(1, Words());
    size_t used = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const WordEntry* w = words[i];
        if (w->reading.size() > static_cast<size_t>(kMaxEntryMorae)) {
            *error = "main.txt: reading too long for " + keyText(*w);
            return false;
        }
        // Null on an empty page: a trie does not reach across pages, so the first word there
        // shares no prefix and pays for its whole key.
        const WordEntry* previous = pages.back().empty() ? nullptr : pages.back().back();
        if (previous != nullptr && firstPair(*previous) != firstPair(*w)) {
            // The words with new first two characters start a fresh page when they
            // do not fit the rest of this one: the lookup walks the page its index
            // search gives and the one after it, so a run may span two pages.
            size_t run = 0;
            // The run is costed as if it began a page. When its first character is also that of
            // the word before, the shared node makes it 6 bytes cheaper in place, so a very close
            // fit still moves to a new page. A run larger than a page also starts fresh and is
            // then split by the check below.
            for (size_t j = i; j < words.size() && firstPair(*words[j]) == firstPair(*w); ++j) {
                run += addedBytes(*words[j], j == i ? nullptr : words[j - 1]);
            }
            if (used + run > static_cast<size_t>(kMainPageBytes)) {
                pages.emplace_back();
                used = 0;
                previous = nullptr;
            }
        }
        size_t delta = addedBytes(*w, previous);
        if (used + delta > static_cast<size_t>(kMainPageBytes)) {
            // Entries of one key sit in a single node, which cannot be split over two pages, so
            // running out of room between them is an error and not a page break.
            if (previous != nullptr && previous->key == w->key) {
                *error = "main.txt: the entries of one key do not fit a page at " + keyText(*w);
                return false;
            }
            pages.emplace_back();
            used = 0;
            // The cost must be taken again because the prefix nodes are repeated on the new page:
            // the ABC that added 14 bytes after AB takes 6 * 3 + 1 + 7 = 26 here.
            delta = addedBytes(*w, nullptr);
        }
        pages.back().push_back(w);
        used += delta;
    }
    // An empty source leaves the initial page unused. Dropping it means that each page left has a
    // last word, which packMain reads for the index.
    if (pages.back().empty()) pages.pop_back();
    return true;
}

bool packMain(const LexiconSource& source, Image& image, PackCounts* counts, std::string* error) {
    const Words words = sortedWords(source.main);
    std::vector<Words> pages;
    if (!assignPages(words, pages, error)) return false;
    if (pages.size() > static_cast<size_t>(kMainWordPages)) {
        *error = "main.txt: the words need " + std::to_string(pages.size()) + " pages, more than " +
                 std::to_string(kMainWordPages) + " (the last of the " + std::to_string(kMainPages) +
                 " pages stays free so that the search turns back from it to the last words)";
        return false;
    }
    std::vector<uint8_t>& data = image[kSectionMainPages];
    std::vector<uint8_t>& index = image[kSectionMainIndex];
    // Four index bytes belong to a page. The slots past the words become 0xFFFF pairs, which keeps
    // the index in ascending order to its end for any real character below that value.
    for (size_t i = pages.size() * 4; i < index.size(); ++i) index[i] = 0xFF;
    // A page past the words holds one node above every character, so that
    // the walk of that page turns back to the last page (which may end in a
    // one-character word below the input's first two characters).
    for (size_t p = pages.size(); p < static_cast<size_t>(kMainPages); ++p) {
        writeBe16(&data[p * kMainPageBytes], kMainSentinel);
    }
    for (size_t p = 0; p < pages.size(); ++p) {
        const auto trie = buildTrie(pages[p]);
        size_t bytes = 0;
        for (const auto& child : trie->children) bytes += subtreeBytes(*child, kMainLayout);
        std::vector<uint8_t> page(kMainPageBytes, 0);
        // The size test must come first, since writeMainNodes writes without looking at the end of
        // the buffer. The message also covers a node whose offset or entry count does not fit its
        // field.
        if (bytes > page.size() || !writeMainNodes(trie->children, page, 0)) {
            *error = "main.txt: page " + std::to_string(p) + " overflows";
            return false;
        }
        std::copy(page.begin(), page.end(), data.begin() + static_cast<long>(p * kMainPageBytes));
        // The index holds the first two characters of a page's last word, an upper bound for the
        // page. Neighbouring pages can carry the same pair when a run of words spans them.
        const WordEntry& last = *pages[p].back();
        writeBe16(&index[p * 4], last.key[0]);
        writeBe16(&index[p * 4 + 2], last.key.size() > 1 ? last.key[1] : 0);
    }
    counts->mainPages = static_cast<int>(pages.size());
    counts->mainEntries = words.size();
    for (size_t i = 0; i < words.size(); ++i) {
        // Equal keys are adjacent after sorting, so a comparison with the word before counts
        // distinct keys. The counter is incremented from the zero that packLexicon sets.
        if (i == 0 || words[i - 1]->key != words[i]->key) ++counts->mainWords;
    }
    return true;
}

// One bucket per first character; `offsets` receives each entry's offset
// inside its bucket and `bucketOf` its bucket number.
bool packBuckets(const std::vector<WordEntry>& entries, const char* file, int buckets, std::vector<uint8_t>& data,
                 std::vector<uint8_t>& keys, int* used, std::map<const WordEntry*, size_t>* offsets,
                 std::map<const WordEntry*, int>* bucketOf, std::string* error) {
    const Words words = sortedWords(entries);
    std::vector<Words> groups;
    for (const WordEntry* w : words) {
        if (w->reading.size() > static_cast<size_t>(kMaxEntryMorae)) {
            *error = std::string(file) + ": reading too long for " + keyText(*w);
            return false;
        }
        // Sorting has brought equal first characters together, so a change of first character is
        // enough to open a new bucket. Buckets come out in ascending order of that character.
        if (groups.empty() || groups.back().front()->key[0] != w->key[0]) groups.emplace_back();
        groups.back().push_back(w);
    }
    if (groups.size() > static_cast<size_t>(buckets)) {
        *error = std::string(file) + ": " + std::to_string(groups.size()) + " first characters, more than " +
                 std::to_string(buckets) + " buckets";
        return false;
    }
    fillFfff(keys, groups.size());
    for (size_t b = 0; b < groups.size(); ++b) {
        const size_t base = b * kBucketBytes;
        // Buckets are written straight into the section, without a buffer between, so this test
        // keeps a large one from running into the next.
        if (bucketBytes(groups[b]) > static_cast<size_t>(kBucketBytes)) {
            *error = std::string(file) + ": the bucket of " + keyText(*groups[b].front()) + " exceeds " +
                     std::to_string(kBucketBytes) + " bytes";
            return false;
        }
        const auto trie = buildTrie(groups[b]);
        // `base` is passed twice: first as the place to write, then as the origin that the
        // recorded offsets are measured from.
        if (!writeBucketNodes(trie->children, data, base, offsets, base)) {
            *error =
                std::string(file) + ": an offset or count does not fit in the bucket of " + keyText(*groups[b].front());
            return false;
        }
        writeBe16(&keys[b * 2], groups[b].front()->key[0]);
        if (bucketOf != nullptr) {
            for (const WordEntry* w : groups[b]) (*bucketOf)[w] = static_cast<int>(b);
        }
    }
    *used = static_cast<int>(groups.size());
    return true;
}

// Table D: the readings of lexicon B, grouped by their first two codes, one
// group a bucket; the groups with the most references are kept.
struct Reference {
    const WordEntry* word;
    int bucket;
    size_t offset;
};

// Two bytes for key length and bucket, two for the offset, then the key itself at two bytes a
// character. A two-character key takes 8 bytes.
size_t referenceBytes(const Reference& r) { return 4 + 2 * r.word->key.size(); }

struct ReadingNode {
    uint8_t code = 0;
    std::vector<Reference> refs;
    std::vector<std::unique_ptr<ReadingNode>> children;
};

// Looks for the largest list at any one node, not the total, because the 4-bit count limits a
// single node.
size_t mostReferences(const ReadingNode& n) {
    size_t most = n.refs.size();
    for (const auto& c : n.children) most = std::max(most, mostReferences(*c));
    return most;
}

size_t readingSubtree(const ReadingNode& n) {
    size_t bytes = 4;
    for (const Reference& r : n.refs) bytes += referenceBytes(r);
    for (const auto& c : n.children) bytes += readingSubtree(*c);
    return bytes;
}

bool writeReadingNodes(const std::vector<std::unique_ptr<ReadingNode>>& nodes, std::vector<uint8_t>& out, size_t at) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        const ReadingNode& n = *nodes[i];
        size_t self = 4;
        for (const Reference& r : n.refs) self += referenceBytes(r);
        const size_t whole = readingSubtree(n);
        const size_t child = n.children.empty() ? 0 : self;
        const size_t sibling = i + 1 < nodes.size() ? whole : 0;
        // The node header has the bucket trie's 8-bit child, 4-bit count and 12-bit sibling
        // fields, with a one-byte code in place of the character.
        if (child > 0xFF || sibling > 0xFFF || n.refs.size() > 15) return false;
        out[at] = n.code;
        out[at + 1] = static_cast<uint8_t>(child);
        out[at + 2] = static_cast<uint8_t>((n.refs.size() << 4) | (sibling >> 8));
        out[at + 3] = static_cast<uint8_t>(sibling);
        size_t e = at + 4;
        for (const Reference& r : n.refs) {
            // Key length and bucket number share two bytes as 4 and 12 bits. A two-character key
            // in bucket 260 (0x104) gives 0x21, 0x04. Lengths above 15 are left out by packTableD
            // before they get here.
            out[e] = static_cast<uint8_t>((r.word->key.size() << 4) | (r.bucket >> 8));
            out[e + 1] = static_cast<uint8_t>(r.bucket);
            writeBe16(&out[e + 2], static_cast<uint16_t>(r.offset));
            for (size_t k = 0; k < r.word->key.size(); ++k) writeBe16(&out[e + 4 + 2 * k], r.word->key[k]);
            e += referenceBytes(r);
        }
        if (!writeReadingNodes(n.children, out, at + self)) return false;
        at += whole;
    }
    return true;
}

using PairKey = std::pair<uint8_t, uint8_t>;  // first two codes, each plus one (0: none)

// Unlike buildTrie this searches all children and inserts a new one at its sorted place, so the
// references may come in any order. Those with the same reading keep the order in which they came.
std::unique_ptr<ReadingNode> buildReadingTrie(const std::vector<Reference>& refs) {
    auto root = std::make_unique<ReadingNode>();
    for (const Reference& r : refs) {
        ReadingNode* node = root.get();
        for (const uint8_t code : r.word->reading) {
            auto it = std::find_if(node->children.begin(), node->children.end(),
                                   [&](const auto& c) { return c->code == code; });
            if (it == node->children.end()) {
                auto child = std::make_unique<ReadingNode>();
                child->code = code;
                it = node->children.insert(std::upper_bound(node->children.begin(), node->children.end(), code,
                                                            [](uint8_t v, const auto& c) { return v < c->code; }),
                                           std::move(child));
            }
            node = it->get();
        }
        node->refs.push_back(r);
    }
    return root;
}

bool packTableD(const std::map<const WordEntry*, size_t>& offsets, const std::map<const WordEntry*, int>& bucketOf,
                Image& image, PackCounts* counts, std::string* error) {
    std::map<PairKey, std::vector<Reference>> groups;
    for (const auto& [word, offset] : offsets) {
        // An empty reading has no first code to group by, and a key of more than 15 characters
        // does not fit the 4-bit length of a reference. Such words stay in lexicon B without a
        // reference here.
        if (word->reading.empty() || word->key.size() > 15) continue;
        // A one-mora reading has its own bucket, its second index byte 0.
        const PairKey key{static_cast<uint8_t>(word->reading[0] + 1),
                          static_cast<uint8_t>(word->reading.size() > 1 ? word->reading[1] + 1 : 0)};
        groups[key].push_back({word, bucketOf.at(word), offset});
    }
    // Keep the fullest groups; within a group the references in reading order
    // while they fit the bucket.
    std::vector<std::pair<PairKey, std::vector<Reference>>> chosen;
    for (auto& [key, refs] : groups) {
        // The source line breaks ties between equal readings, so the entry listed earlier is tried
        // first when space or the count of 15 runs out.
        std::stable_sort(refs.begin(), refs.end(), [](const Reference& a, const Reference& b) {
            return a.word->reading != b.word->reading ? a.word->reading < b.word->reading : a.word->line < b.word->line;
        });
        std::vector<Reference> fitted;
        for (const Reference& r : refs) {
            fitted.push_back(r);
            const auto trie = buildReadingTrie(fitted);
            size_t bytes = 0;
            for (const auto& c : trie->children) bytes += readingSubtree(*c);
            // Each reference is added on trial, the trie is rebuilt and measured, and the
            // reference is taken back if it breaks a limit. The loop goes on after a refusal, so a
            // later one can still get in if it shares more nodes, has a shorter key or ends at a
            // less crowded node.
            if (bytes > static_cast<size_t>(kTableDBucketBytes) || mostReferences(*trie) > 15) fitted.pop_back();
        }
        if (!fitted.empty()) chosen.emplace_back(key, std::move(fitted));
    }
    // Groups come out of the map in key order and the sort is stable, so among groups of equal
    // size the lower pair is kept when the list is cut. Size here means references that fitted,
    // not those found.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    if (chosen.size() > static_cast<size_t>(kTableDBuckets)) chosen.resize(kTableDBuckets);
    // Puts the kept groups back in order of their code pair, since bucket and index positions are
    // taken from this list.
    std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint8_t>& data = image[kSectionTableD];
    std::vector<uint8_t>& index = image[kSectionTableDIndex];
    fillFfff(index, chosen.size());
    for (size_t b = 0; b < chosen.size(); ++b) {
        std::vector<uint8_t> bucket(kTableDBucketBytes, 0);
        const auto trie = buildReadingTrie(chosen[b].second);
        // The fitting loop measured bytes and counts but not the one-byte child offset, so a node
        // with many long references can still be refused here.
        if (!writeReadingNodes(trie->children, bucket, 0)) {
            *error = "table D: a reference count or offset does not fit";
            return false;
        }
        std::copy(bucket.begin(), bucket.end(), data.begin() + static_cast<long>(b * kTableDBucketBytes));
        index[b * 2] = chosen[b].first.first;
        index[b * 2 + 1] = chosen[b].first.second;
        counts->tableDReferences += chosen[b].second.size();
    }
    counts->tableDBuckets = static_cast<int>(chosen.size());
    return true;
}

// Table E and the Latin-word table: sorted records in groups of 1000
// bytes. The Latin-word scan reaches every record only when a group starts
// at every new first character; table E's reads the group before as well,
// so its groups fill up (`perCharacter` false).
bool packGroups(const std::vector<WordEntry>& entries, const char* file, int groups, bool perCharacter,
                std::vector<uint8_t>& data, std::vector<uint8_t>& index, int* used, std::string* error) {
    const Words words = sortedWords(entries);
    // -1 means that no group is open. The first record then opens group 0, and an empty table ends
    // with `used` at 0 and an index full of 0xFFFF.
    int group = -1;
    size_t at = 0;
    SjisChar first = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const WordEntry& w = *words[i];
        // Four leading bytes, the key, the reading and three closing bytes. Three characters with
        // four reading codes make 4 + 6 + 4 + 3 = 17. The length is stored in one byte, hence the
        // limit of 255.
        const size_t length = 4 + 2 * w.key.size() + w.reading.size() + 3;
        if (length > 255 || w.key.size() > 17) {
            *error = std::string(file) + ": record too long for " + keyText(w);
            return false;
        }
        // Drops a record that repeats the key and reading of the one just before it, keeping the
        // earlier in source order even if accent or class differ. Words are sorted by key alone,
        // so repeats with another reading between them both stay.
        if (i > 0 && words[i - 1]->key == w.key && words[i - 1]->reading == w.reading) continue;
        // The closing 0 byte must stay inside the group.
        if (group < 0 || (perCharacter && w.key[0] != first) ||
            at - static_cast<size_t>(group) * kGroupBytes + length + 1 > static_cast<size_t>(kGroupBytes)) {
            ++group;
            if (group >= groups) {
                *error = std::string(file) + ": the records need more than " + std::to_string(groups) + " groups";
                return false;
            }
            at = static_cast<size_t>(group) * kGroupBytes;
            first = w.key[0];
            // The index names the first character of the group's first record. Without
            // `perCharacter` a group may run on into other characters, and one character may head
            // several groups.
            writeBe16(&index[group * 2], first);
        }
        data[at] = static_cast<uint8_t>(length);
        data[at + 1] = static_cast<uint8_t>(w.key.size());
        data[at + 2] = static_cast<uint8_t>(w.reading.size());
        data[at + 3] = w.accent;
        for (size_t k = 0; k < w.key.size(); ++k) writeBe16(&data[at + 4 + 2 * k], w.key[k]);
        size_t r = at + 4 + 2 * w.key.size();
        std::copy(w.reading.begin(), w.reading.end(), data.begin() + static_cast<long>(r));
        r += w.reading.size();
        data[r] = w.wordClass;
        data[r + 1] = w.info0;
        data[r + 2] = w.info1;
        at += length;
    }
    *used = group + 1;
    fillFfff(index, static_cast<size_t>(*used));
    return true;
}

bool packFold(const LexiconSource& source, Image& image, PackCounts* counts, std::string* error) {
    std::vector<FoldPair> pairs = source.fold;
    std::sort(pairs.begin(), pairs.end(), [](const FoldPair& a, const FoldPair& b) { return a.variant < b.variant; });
    // Sorting by variant has made duplicates neighbours. A variant must be unique because it can
    // fold to one standard character only.
    for (size_t i = 1; i < pairs.size(); ++i) {
        if (pairs[i].variant == pairs[i - 1].variant) {
            *error = "fold.txt: a variant is listed twice";
            return false;
        }
    }
    if (pairs.size() > static_cast<size_t>(kFoldPairs)) {
        *error = "fold.txt: more than " + std::to_string(kFoldPairs) + " pairs";
        return false;
    }
    std::vector<uint8_t>& variants = image[kSectionFoldVariants];
    std::vector<uint8_t>& standards = image[kSectionFoldStandards];
    std::vector<uint8_t>& groups = image[kSectionFoldGroups];
    fillFfff(variants, pairs.size());
    fillFfff(standards, pairs.size());
    // A group is a lead byte followed by a count of its variants. Pairs are sorted, so a group's
    // pairs lie together and begin at the sum of the counts before it: after counts of 3 and 5,
    // the third group begins at pair 8.
    int group = -1;
    for (size_t i = 0; i < pairs.size(); ++i) {
        writeBe16(&variants[i * 2], pairs[i].variant);
        writeBe16(&standards[i * 2], pairs[i].standard);
        const uint8_t lead = static_cast<uint8_t>(pairs[i].variant >> 8);
        if (group < 0 || groups[group * 2] != lead) {
            if (++group >= kFoldGroups) {
                *error = "fold.txt: variants with more than " + std::to_string(kFoldGroups) + " lead bytes";
                return false;
            }
            groups[group * 2] = lead;
        }
        // Checked before the increment, because the count is a single byte and would wrap to 0 at
        // 256.
        if (groups[group * 2 + 1] == 255) {
            *error = "fold.txt: more than 255 variants with one lead byte";
            return false;
        }
        ++groups[group * 2 + 1];
    }
    // Marks the unused groups by their lead byte alone; their counts stay 0 from the initial fill.
    for (int g = group + 1; g < kFoldGroups; ++g) groups[g * 2] = 0xFF;
    counts->foldPairs = pairs.size();
    return true;
}

bool packFeatures(const LexiconSource& source, Image& image, std::string* error) {
    std::vector<uint8_t>& rows = image[kSectionFeatures];
    std::vector<bool> seen(kFeatureClasses, false);
    for (const FeatureRow& row : source.features) {
        // wordClass is used as an index without a check, so it must already be below
        // kFeatureClasses. Classes that are not listed keep a row of zeros, which packEndings
        // takes as free.
        if (seen[row.wordClass]) {
            *error = "features.txt: class " + std::to_string(row.wordClass) + " is listed twice";
            return false;
        }
        seen[row.wordClass] = true;
        std::copy(row.bytes, row.bytes + 4, rows.begin() + row.wordClass * kFeatureBytes);
    }
    if (rows[0] == 0 && rows[1] == 0 && rows[2] == 0 && rows[3] == 0) {
        *error = "features.txt: the row of class 0 must not be zero";
        return false;
    }
    return true;
}

void writeImage(Image& image, std::vector<uint8_t>* out) {
    out->clear();
    out->insert(out->end(), kLexiconMagic, kLexiconMagic + 4);
    // Numbers are stored high byte first whatever the host's byte order: put32 of 0x00012345 gives
    // 00 01 23 45.
    const auto put16 = [&](uint16_t v) {
        out->push_back(static_cast<uint8_t>(v >> 8));
        out->push_back(static_cast<uint8_t>(v));
    };
    const auto put32 = [&](uint32_t v) {
        put16(static_cast<uint16_t>(v >> 16));
        put16(static_cast<uint16_t>(v));
    };
    put16(kLexiconVersion);
    put16(kSectionLast);
    // Section offsets count from the start of the image, so the first lies just past header and
    // directory. The header constants must agree with what is pushed here: 4 magic bytes and two
    // 16-bit numbers, then 12 bytes for a directory entry.
    uint32_t offset = static_cast<uint32_t>(kLexiconHeaderBytes + kSectionLast * kLexiconDirectoryEntryBytes);
    for (uint16_t id = 1; id <= kSectionLast; ++id) {
        put16(id);
        put16(0);
        put32(offset);
        put32(static_cast<uint32_t>(image[id].size()));
        offset += static_cast<uint32_t>(image[id].size());
    }
    // Must run through the ids in the same order as the directory loop, since the offsets there
    // were summed in that order. An empty section adds no bytes and shares its offset with the
    // next.
    for (uint16_t id = 1; id <= kSectionLast; ++id) out->insert(out->end(), image[id].begin(), image[id].end());
}

template <size_t N> void appendRows(const std::vector<std::array<uint8_t, N>>& rows, std::vector<uint8_t>& out) {
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
}

// The ending tables and their rows; every number a record names must exist.
bool packEndings(const EndingSource& endings, Image& image, std::string* error) {
    for (int t = 0; t < 2; ++t) {
        for (const gen::EndingEntry& e : endings.table[t]) {
            // Rows are numbered from 1. With three rows listed, accent codes and phrase rows 1 to
            // 3 pass, while the two masks may also be 0.
            if (e.compatibilityMask > endings.compatibility.size() || e.costMask > endings.cost.size() ||
                e.accentCode < 1 || e.accentCode > endings.accentCodes.size() || e.phraseRow < 1 ||
                e.phraseRow > endings.phraseRows.size()) {
                *error = "endings.txt: an ending names a mask, accent code or phrase row that is not listed";
                return false;
            }
        }
        // An empty table has to be skipped, because an empty result from packEndingTable is taken
        // as failure below.
        if (endings.table[t].empty()) continue;
        std::vector<uint8_t> table = gen::packEndingTable(endings.table[t], error);
        if (table.empty()) {
            *error = "endings.txt: " + *error;
            return false;
        }
        image[static_cast<uint16_t>(kSectionEndingTable1 + t)] = std::move(table);
    }
    appendRows(endings.compatibility, image[kSectionEndingMasks]);
    appendRows(endings.cost, image[kSectionEndingCostMasks]);
    appendRows(endings.accentCodes, image[kSectionAccentCodes]);
    appendRows(endings.phraseRows, image[kSectionPhraseRows]);
    // Ending classes share the feature table with features.txt. This has to come after
    // packFeatures, which copies its rows in without looking for earlier ones; a row with any
    // nonzero byte counts as taken.
    std::vector<uint8_t>& rows = image[kSectionFeatures];
    for (const FeatureRow& row : endings.classes) {
        uint8_t* at = rows.data() + row.wordClass * kFeatureBytes;
        if (at[0] != 0 || at[1] != 0 || at[2] != 0 || at[3] != 0) {
            *error = "endings.txt: ending class " + std::to_string(row.wordClass) + " already has a row";
            return false;
        }
        std::copy(row.bytes, row.bytes + 4, at);
    }
    return true;
}

}  // namespace

// Measures the words as one unbroken trie with no page limit, so the result may exceed a page. It
// sorts for itself, so `entries` can be in any order.
size_t mainRunBytes(const std::vector<WordEntry>& entries) {
    const Words words = sortedWords(entries);
    size_t bytes = 0;
    for (size_t i = 0; i < words.size(); ++i) bytes += addedBytes(*words[i], i == 0 ? nullptr : words[i - 1]);
    return bytes;
}

// Uses the same page assignment as packMain, so the count agrees with the packed image. It is 0
// for no entries and -1 when the words cannot be laid out; the limit of kMainWordPages is not
// applied here.
int mainPagesNeeded(const std::vector<WordEntry>& entries) {
    std::vector<Words> pages;
    std::string error;
    if (!assignPages(sortedWords(entries), pages, &error)) return -1;
    return static_cast<int>(pages.size());
}

// Builds the trie and adds up its top-level subtrees, leaving out the root, which takes no space.
// The words must be sorted by key, as buildTrie does not merge separated prefixes.
size_t mainPageBytes(const std::vector<const WordEntry*>& sortedWords) {
    const auto trie = buildTrie(sortedWords);
    size_t bytes = 0;
    for (const auto& child : trie->children) bytes += subtreeBytes(*child, kMainLayout);
    return bytes;
}

// Also the size test of packBuckets, so it must use the layout that writeBucketNodes writes. It
// needs words sorted by key.
size_t bucketBytes(const std::vector<const WordEntry*>& sortedWords) {
    const auto trie = buildTrie(sortedWords);
    size_t bytes = 0;
    for (const auto& child : trie->children) bytes += subtreeBytes(*child, kBucketLayout);
    return bytes;
}

// Packs without endings and units: their sections get no content, and the feature table holds the
// rows of features.txt alone.
bool packLexicon(const LexiconSource& source, std::vector<uint8_t>* out, PackCounts* counts, std::string* error) {
    return packLexicon(source, EndingSource(), {}, out, counts, error);
}

bool packLexicon(const LexiconSource& source, const EndingSource& endings, const std::vector<UnitEntry>& units,
                 std::vector<uint8_t>* out, PackCounts* counts, std::string* error) {
    *counts = PackCounts();
    // Packing happens in this local image, and `out` is not touched before writeImage, so a
    // failure leaves the caller's bytes as they were. `counts` is reset at the start and may be
    // partly filled by then.
    Image image;
    // Both maps are keyed by the address of an entry in source.lexiconB and carry its place from
    // packBuckets to packTableD. Lexicon C passes null for them, as no table refers to its
    // entries.
    std::map<const WordEntry*, size_t> offsets;
    std::map<const WordEntry*, int> bucketOf;
    if (!packMain(source, image, counts, error)) return false;
    if (!packBuckets(source.lexiconB, "lexb.txt", kLexiconBBuckets, image[kSectionLexiconB],
                     image[kSectionLexiconBKeys], &counts->lexiconBBuckets, &offsets, &bucketOf, error)) {
        return false;
    }
    counts->lexiconBWords = source.lexiconB.size();
    if (!packBuckets(source.lexiconC, "lexc.txt", kLexiconCBuckets, image[kSectionLexiconC],
                     image[kSectionLexiconCKeys], &counts->lexiconCBuckets, nullptr, nullptr, error)) {
        return false;
    }
    counts->lexiconCEntries = source.lexiconC.size();
    if (!packTableD(offsets, bucketOf, image, counts, error)) return false;
    int used = 0;
    if (!packGroups(source.tableE, "tablee.txt", kTableEGroups, false, image[kSectionTableE],
                    image[kSectionTableEIndex], &used, error)) {
        return false;
    }
    counts->tableERecords = source.tableE.size();
    if (!packGroups(source.latin, "latin.txt", kLatinGroups, true, image[kSectionLatin], image[kSectionLatinIndex],
                    &counts->latinGroups, error)) {
        return false;
    }
    counts->latinWords = source.latin.size();
    if (!packFold(source, image, counts, error) || !packFeatures(source, image, error) ||
        !packEndings(endings, image, error)) {
        return false;
    }
    counts->endings[0] = endings.table[0].size();
    counts->endings[1] = endings.table[1].size();
    if (!units.empty()) {
        // An empty result means failure, with the message left in `error`. The test sits inside
        // the check for units because having none is allowed.
        image[kSectionUnits] = packUnitTable(units, error);
        if (image[kSectionUnits].empty()) return false;
    }
    counts->units = units.size();
    writeImage(image, out);
    return true;
}

}  // namespace dic::lex
