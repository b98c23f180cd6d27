/*
 * Checks a packed lexicon image in two ways: it walks the stored bytes of each table for offsets,
 * order and value ranges, and it runs the run-time lookups on the stored keys to see that they
 * reach what is stored. validateLexicon registers the image's sections and drives a Checker, whose
 * steps stop at the first failure and leave a message in the shared error string. The order of
 * steps matters: the walk of lexicon B collects the entries that table D's references are checked
 * against, and the walks of the main lexicon and lexicon B collect the one-character keys that the
 * closing kanji count needs. The ending tables are checked last by validateEndings.
 */
#include "textanalysis/gen/lexvalidate.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "textanalysis/gen/endingvalidate.h"
#include "textanalysis/jistables.h"
#include "textanalysis/latticebuilder.h"
#include "textanalysis/lexicon.h"
#include "textanalysis/sentencebuffer.h"

namespace dic::lex {

namespace {

using Chars = std::vector<SjisChar>;

// One word end met on a walk: the characters on the path from the root, and how many entries hang
// on that node. hasReading turns true once at least one of those entries has a reading of nonzero
// length.
struct StoredKey {
    Chars chars;
    int entries = 0;
    bool hasReading = false;
};

// Renders a key as hex codes for error messages, so {0x8A77, 0x8D5A} becomes "8A77 8D5A". An empty
// key gives an empty string, which is why pop_back is guarded.
std::string show(const Chars& key) {
    std::string text;
    char buf[8];
    for (const SjisChar c : key) {
        std::snprintf(buf, sizeof buf, "%04X ", c);
        text += buf;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

// Below 253 the low three bits may only run from 0 to 4: 12 (8 + 4) passes, 13 (8 + 5) does not.
// Codes from 253 up would fail that test, since 253 & 7 is 5, so they are accepted first.
// kNoReading is refused whatever its bits are.
bool validCode(uint8_t code) {
    if (code == kNoReading) return false;
    if (code >= 253) return true;
    return (code & 7) <= 4;
}

// Checks `count` entries from `at` inside `limit`; returns the end or 0.
size_t checkEntries(const uint8_t* base, size_t at, int count, size_t limit, bool* reading, std::string* error) {
    for (int e = 0; e < count; ++e) {
        // The four fixed bytes must fit before the length nibble is read; the reading, whose size
        // depends on that nibble, gets its own test below.
        if (at + 4 > limit) {
            *error = "an entry runs past its page or bucket";
            return 0;
        }
        // One byte holds both numbers: 0x25 means accent 2 and 5 morae, so the entry takes 4 + 5 =
        // 9 bytes.
        const int length = base[at] & 0x0F;
        const int accent = base[at] >> 4;
        if (at + 4 + length > limit) {
            *error = "a reading runs past its page or bucket";
            return 0;
        }
        if (base[at + 1] >= kFeatureClasses) {
            *error = "an entry's class is past the feature table";
            return 0;
        }
        // An accent of 0 and one equal to the length both pass; only a value above the number of
        // morae is refused.
        if (accent > length) {
            *error = "an entry's accent lies past its reading";
            return 0;
        }
        for (int k = 0; k < length; ++k) {
            if (!validCode(base[at + 4 + k])) {
                *error = "an entry's reading holds an impossible mora code";
                return 0;
            }
        }
        // The flag is only ever raised, so a caller that checks a key's entries one by one gathers
        // the answer over all of them. The caller must start it at false.
        if (length > 0) *reading = true;
        at += 4 + length;
    }
    // Zero can stand for failure because the callers pass a position behind a node header, so a
    // real end is above 0.
    return at;
}

// Walks the siblings from `at` of a main-lexicon page.
bool walkMain(const uint8_t* page, size_t at, Chars& prefix, std::vector<StoredKey>* keys, std::string* error) {
    SjisChar previous = 0;
    for (bool first = true;; first = false) {
        // The six header bytes must lie on the page before they are read. The depth test comes
        // before the push, so a key has at most 62 characters and the recursion stays bounded.
        if (at + 6 > static_cast<size_t>(kMainPageBytes) || prefix.size() >= 62) {
            *error = "a node lies past its page or too deep";
            return false;
        }
        const SjisChar c = readBe16(page + at);
        // Strictly rising siblings also rule out duplicates. Together with recording a word before
        // descending to its children, this makes `keys` come out in ascending order, which main()
        // relies on when it takes the last key as the page's greatest.
        if (c < 0x8140 || (!first && c <= previous)) {
            *error = "siblings out of order or a node without a character";
            return false;
        }
        previous = c;
        const bool terminal = (page[at + 2] & 0x80) != 0;
        // The child offset has 7 high bits in steps of 16 plus a full byte: bytes 0x83 0x10 mean a
        // word end with its child 3 * 16 + 16 = 64 bytes on. Offsets count from the start of the
        // node, and 0 means no child.
        const size_t child = (page[at + 2] & 0x7F) * 16u + page[at + 3];
        const size_t sibling = readBe16(page + at + 4);
        size_t end = at + 6;
        prefix.push_back(c);
        if (terminal) {
            if (at + 7 > static_cast<size_t>(kMainPageBytes) || page[at + 6] == 0) {
                *error = "a word end without entries";
                return false;
            }
            // The entry count is a byte of its own behind the header, so the entries start at at +
            // 7. `end` then moves past them, and the offset tests below measure against it.
            StoredKey key{prefix, page[at + 6], false};
            end = checkEntries(page, at + 7, page[at + 6], kMainPageBytes, &key.hasReading, error);
            if (end == 0) return false;
            keys->push_back(key);
        }
        // Such a node would be a dead end: a path that spells no word.
        if (!terminal && child == 0) {
            *error = "a node ends no word and has no child";
            return false;
        }
        if (child != 0) {
            // Child and sibling offsets must both land at or behind the end of this node. Each
            // step therefore moves forward on the page, so the walk cannot loop, and a node cannot
            // overlap the entries of the one that leads to it.
            if (at + child < end) {
                *error = "a child offset points into its own node";
                return false;
            }
            if (!walkMain(page, at + child, prefix, keys, error)) return false;
        }
        prefix.pop_back();
        if (sibling == 0) return true;
        if (at + sibling < end) {
            *error = "a sibling offset points into the node";
            return false;
        }
        at += sibling;
    }
}

// Walks the siblings from `at` of a lexicon B or C bucket; `offsets` gets
// the entry offsets of each key.
bool walkBucket(const uint8_t* bucket, size_t at, Chars& prefix, std::vector<StoredKey>* keys,
                std::map<size_t, std::pair<Chars, std::vector<uint8_t>>>* offsets, std::string* error) {
    SjisChar previous = 0;
    for (bool first = true;; first = false) {
        if (at + 5 > static_cast<size_t>(kBucketBytes) || prefix.size() >= 62) {
            *error = "a node lies past its bucket or too deep";
            return false;
        }
        const SjisChar c = readBe16(bucket + at);
        if (c < 0x8140 || (!first && c <= previous)) {
            *error = "siblings out of order or a node without a character";
            return false;
        }
        previous = c;
        // A bucket node has a five-byte header with no word-end bit: a nonzero entry count marks a
        // word. The count shares a byte with the top of the sibling offset, so bytes 0x21 0x2C
        // mean 2 entries and a sibling 0x12C = 300 bytes on. The child offset is a single byte and
        // reaches at most 255.
        const size_t child = bucket[at + 2];
        const int count = bucket[at + 3] >> 4;
        const size_t sibling = ((bucket[at + 3] & 0x0F) << 8) | bucket[at + 4];
        prefix.push_back(c);
        size_t end = at + 5;
        if (count > 0) {
            StoredKey key{prefix, count, false};
            size_t e = at + 5;
            for (int i = 0; i < count; ++i) {
                // Entries are checked one at a time because the start of each is needed: table D
                // designates a lexicon-B entry by its bucket and this offset.
                const size_t next = checkEntries(bucket, e, 1, kBucketBytes, &key.hasReading, error);
                if (next == 0) return false;
                if (offsets != nullptr) {
                    (*offsets)[e] = {prefix, std::vector<uint8_t>(bucket + e + 4, bucket + e + 4 + (bucket[e] & 0x0F))};
                }
                e = next;
            }
            end = e;
            keys->push_back(key);
        } else if (child == 0) {
            *error = "a node ends no word and has no child";
            return false;
        }
        if (child != 0) {
            if (at + child < end) {
                *error = "a child offset points into its own node";
                return false;
            }
            if (!walkBucket(bucket, at + child, prefix, keys, offsets, error)) return false;
        }
        prefix.pop_back();
        if (sibling == 0) return true;
        if (at + sibling < end) {
            *error = "a sibling offset points into the node";
            return false;
        }
        at += sibling;
    }
}

bool allZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// Index slots are two bytes wide and 0xFFFF marks a free one, so no stored key may have that
// value.
bool slotIsFree(const uint8_t* slots, int k) { return readBe16(slots + 2 * k) == 0xFFFF; }

// A sentence buffer holding exactly `key` as its piece, for the lookups.
class KeyPiece {
public:
    // Feeds the key through the same cutting that real text goes through. ok() is true only if the
    // piece has the key's length and the same characters in the same places; a key that is cut
    // short or altered could not be looked up as a whole.
    explicit KeyPiece(const Chars& key) {
        for (const SjisChar c : key) {
            bytes_.push_back(static_cast<uint8_t>(c >> 8));
            bytes_.push_back(static_cast<uint8_t>(c));
        }
        buffer_.setText(bytes_.data(), bytes_.size());
        buffer_.cutNextPiece();
        ok_ = buffer_.pieceLength() == static_cast<int>(key.size());
        for (size_t i = 0; ok_ && i < key.size(); ++i) ok_ = buffer_.charAt(static_cast<int>(i)) == key[i];
    }
    bool ok() const { return ok_; }
    const SentenceBuffer& buffer() const { return buffer_; }

private:
    // Declared before buffer_, which was given a pointer into it, so it is also destroyed after
    // it.
    std::vector<uint8_t> bytes_;
    SentenceBuffer buffer_;
    bool ok_ = false;
};

// Holds what the steps share. `tables` is a reference, so the tables must outlive the checker.
// `overflow` is handed to each lookup and cleared before it, and `readingKeys` grows during main()
// and the pass over lexicon B.
struct Checker {
    const LexiconTables& tables;
    ValidationCounts* counts;
    std::string* error;
    OverflowReadings overflow;
    std::set<Chars> readingKeys;  // one-character keys with a reading

    // Returns false so that a check can end with `return fail(...)`. The message may be built from
    // *error itself, as the callers that add a page or bucket number do, because it is complete
    // before the assignment.
    bool fail(const std::string& message) {
        *error = message;
        return false;
    }

    // Runs `search` on a piece of `key` and counts its hits of full length.
    template <typename Search>
    bool found(const Chars& key, int want, uint16_t kind, const char* table, Search&& search) {
        KeyPiece piece(key);
        if (!piece.ok()) return fail(std::string(table) + ": key " + show(key) + " cannot form a piece");
        overflow.clear();
        auto builder = std::make_unique<LatticeBuilder>(piece.buffer(), overflow, tables);
        const int hits = search(*builder);
        int full = 0;
        for (int i = 0; i < hits; ++i) {
            // A lookup may also return shorter words at the start of the piece, or hits of another
            // source, so only candidates that span the whole key and carry the expected source
            // kind count. The test is a lower bound: more hits than `want` are accepted.
            const MorphCandidate& c = builder->candidate(i);
            if (c.surfaceLength == key.size() && c.sourceKind == kind) ++full;
        }
        if (full < want) {
            return fail(std::string(table) + ": the lookup finds " + std::to_string(full) + " of " +
                        std::to_string(want) + " entries of " + show(key));
        }
        return true;
    }

    // Hits of `length` characters of the main lexicon at the start of `text`.
    bool foundPrefix(const Chars& text, size_t length, int want) {
        KeyPiece piece(text);
        if (!piece.ok()) return fail("main lexicon: " + show(text) + " cannot form a piece");
        overflow.clear();
        auto builder = std::make_unique<LatticeBuilder>(piece.buffer(), overflow, tables);
        const int hits = builder->searchMainLexicon(0, 0, 0);
        int full = 0;
        for (int i = 0; i < hits; ++i) {
            if (builder->candidate(i).surfaceLength == length && builder->candidate(i).sourceKind == kSourceMain)
                ++full;
        }
        if (full < want)
            return fail("main lexicon: the lookup misses " + show(Chars(text.begin(), text.begin() + 1)) + " before " +
                        show(Chars(text.begin() + 1, text.end())));
        return true;
    }

    // Checks the pages against their index, then looks up each stored key. Pages must be filled
    // from 0 without a gap, and the words must rise strictly across page borders as well as within
    // a page, so a key cannot occur on two pages.
    bool main() {
        std::vector<StoredKey> all;
        int usedPages = 0;
        for (int p = 0; p < kMainPages; ++p) {
            const uint8_t* page = tables.mainPages[p];
            // An unused page is the sentinel followed by zeros, and both halves of its index entry
            // must be 0xFFFF. Since usedPages does not move here, a filled page after an empty one
            // fails the contiguity test.
            if (readBe16(page) == kMainSentinel && allZero(page + 2, kMainPageBytes - 2)) {
                if (tables.mainIndexFirst(p) != 0xFFFF || tables.mainIndexSecond(p) != 0xFFFF) {
                    return fail("main lexicon: empty page " + std::to_string(p) + " has an index entry");
                }
                continue;
            }
            if (p != usedPages) return fail("main lexicon: the used pages are not contiguous from 0");
            ++usedPages;
            std::vector<StoredKey> keys;
            Chars prefix;
            if (!walkMain(page, 0, prefix, &keys, error))
                return fail("main lexicon page " + std::to_string(p) + ": " + *error);
            if (keys.empty()) return fail("main lexicon: page " + std::to_string(p) + " holds no word");
            const Chars& last = keys.back().chars;
            // The index holds the first two characters of the page's last word, with 0 as the
            // second when the word has only one: 8A77 8D5A gives the pair (8A77, 8D5A), and 8A77
            // alone gives (8A77, 0).
            if (tables.mainIndexFirst(p) != last[0] || tables.mainIndexSecond(p) != (last.size() > 1 ? last[1] : 0)) {
                return fail("main lexicon: index entry " + std::to_string(p) + " differs from its page's last word");
            }
            // Only whole keys are compared, so words that share their first two characters may
            // still continue on the next page.
            if (!all.empty() && !(all.back().chars < keys.front().chars)) {
                return fail("main lexicon: page " + std::to_string(p) + " does not sort after the page before");
            }
            all.insert(all.end(), keys.begin(), keys.end());
        }
        for (int k = kMainPages; k < kMainIndexEntries; ++k) {
            if (tables.mainIndexFirst(k) != 0xFFFF || tables.mainIndexSecond(k) != 0xFFFF) {
                return fail("main lexicon: index entry " + std::to_string(k) + " is past the pages");
            }
        }
        for (const StoredKey& key : all) {
            counts->mainEntries += static_cast<size_t>(key.entries);
            // Kept for kanji(), which runs after all tables are checked.
            if (key.chars.size() == 1 && key.hasReading) readingKeys.insert(key.chars);
            if (!found(key.chars, key.entries, kSourceMain, "main lexicon",
                       [](LatticeBuilder& b) { return b.searchMainLexicon(0, 0, 0); })) {
                return false;
            }
            // A one-character word is also found before any following character.
            if (key.chars.size() == 1) {
                // With a character behind it, the input sorts above the index pair (word, 0) of a
                // page that ends with the one-character word, so the search starts from a later
                // page and must still find the word. The two followers are the first and last
                // codes of the JIS X 0208 kanji, to try both ends of the range.
                for (const SjisChar next : {SjisChar(0x889F), SjisChar(0xEAA4)}) {
                    Chars text = key.chars;
                    text.push_back(next);
                    if (!foundPrefix(text, 1, key.entries)) return false;
                }
            }
        }
        counts->mainKeys = all.size();
        return true;
    }

    // Lexicon B or C; `entries` receives every entry of B by (bucket, offset).
    bool buckets(const uint8_t* const* data, const uint8_t* keys, int bucketCount, bool isB,
                 std::map<std::pair<int, size_t>, std::pair<Chars, std::vector<uint8_t>>>* entries, size_t* keyCount) {
        const char* name = isB ? "lexicon B" : "lexicon C";
        // Counts the filled slots at the front. The loop after it demands that the remaining slots
        // are free, including those past bucketCount, so a key cannot hide behind a gap.
        int used = 0;
        while (used < bucketCount && !slotIsFree(keys, used)) ++used;
        for (int k = used; k < kBucketKeySlots; ++k) {
            if (!slotIsFree(keys, k))
                return fail(std::string(name) + ": key slot " + std::to_string(k) + " follows a free slot");
        }
        // Strictly rising keys mean that one first character owns one bucket; its words cannot be
        // split over two.
        for (int b = 1; b < used; ++b) {
            if (readBe16(keys + 2 * b) <= readBe16(keys + 2 * (b - 1)))
                return fail(std::string(name) + ": keys out of order");
        }
        for (int b = 0; b < bucketCount; ++b) {
            if (b >= used) {
                if (!allZero(data[b], kBucketBytes)) return fail(std::string(name) + ": data in an unused bucket");
                continue;
            }
            std::vector<StoredKey> stored;
            std::map<size_t, std::pair<Chars, std::vector<uint8_t>>> offsets;
            Chars prefix;
            if (!walkBucket(data[b], 0, prefix, &stored, isB ? &offsets : nullptr, error)) {
                return fail(std::string(name) + " bucket " + std::to_string(b) + ": " + *error);
            }
            const SjisChar first = readBe16(keys + 2 * b);
            for (const StoredKey& key : stored) {
                // The bucket's key is the only record of which character it serves, so a word that
                // starts with another character would not be reached through it.
                if (key.chars[0] != first) return fail(std::string(name) + ": a word in the bucket of another kanji");
                if (!isB) {
                    // The lookup keeps a fixed number of results per node; entries beyond that
                    // would be stored but lost.
                    if (key.entries > LatticeBuilder::kLexiconCEntriesPerNode) {
                        return fail("lexicon C: more readings for " + show(key.chars) + " than the lookup keeps");
                    }
                    continue;
                }
                const int cls = characterClass(key.chars[0]);
                if (cls != kClassKanji && cls != kClassDigit)
                    return fail("lexicon B: " + show(key.chars) + " starts with no kanji");
                if (key.chars.size() == 1 && key.hasReading) readingKeys.insert(key.chars);
                if (!found(key.chars, key.entries, kSourceLexiconB, name,
                           [](LatticeBuilder& lb) { return lb.searchLexiconB(0, 0); })) {
                    return false;
                }
            }
            // Lexicon C returns its hits through lexiconCResult and not as candidates, so found()
            // cannot count them. The test is the same otherwise: at least as many results of the
            // key's full length as the key has entries.
            if (!isB) {
                for (const StoredKey& key : stored) {
                    KeyPiece piece(key.chars);
                    overflow.clear();
                    auto builder = std::make_unique<LatticeBuilder>(piece.buffer(), overflow, tables);
                    const int results = builder->searchLexiconC(0);
                    int full = 0;
                    for (int i = 0; i < results; ++i) {
                        if (builder->lexiconCResult(i).characters == key.chars.size()) ++full;
                    }
                    if (!piece.ok() || full < key.entries)
                        return fail("lexicon C: the lookup misses " + show(key.chars));
                }
            }
            // Offsets are only unique within a bucket, so the bucket number joins the key. For
            // lexicon C the map is empty and nothing is added.
            for (auto& [offset, entry] : offsets) (*entries)[{b, offset}] = entry;
            *keyCount += stored.size();
        }
        return true;
    }

    // Checks table D, which leads from a reading to entries of lexicon B. `lexiconB` must already
    // hold the entries gathered by buckets(), or each reference would look dangling.
    bool tableD(const std::map<std::pair<int, size_t>, std::pair<Chars, std::vector<uint8_t>>>& lexiconB) {
        int used = 0;
        while (used < kTableDBuckets && !slotIsFree(tables.tableDIndex, used)) ++used;
        for (int k = used; k < kTableDIndexSlots; ++k) {
            if (!slotIsFree(tables.tableDIndex, k)) return fail("table D: index slot follows a free slot");
        }
        for (int b = 1; b < used; ++b) {
            // Both index bytes are compared as one big-endian number, so buckets are ordered by
            // the first mora and then by the second.
            if (readBe16(tables.tableDIndex + 2 * b) <= readBe16(tables.tableDIndex + 2 * (b - 1))) {
                return fail("table D: index out of order");
            }
        }
        for (int b = 0; b < kTableDBuckets; ++b) {
            const uint8_t* bucket = tables.tableD[b];
            if (b >= used) {
                if (!allZero(bucket, kTableDBucketBytes)) return fail("table D: data in an unused bucket");
                continue;
            }
            std::vector<uint8_t> path;
            if (!walkD(bucket, 0, b, path, lexiconB)) return false;
        }
        return true;
    }

    // Walks a trie keyed by mora codes; `path` is the reading spelled so far. Its nodes have
    // four-byte headers: the code, the child offset, the reference count in a high nibble, and a
    // 12-bit sibling offset.
    bool walkD(const uint8_t* bucket, size_t at, int b, std::vector<uint8_t>& path,
               const std::map<std::pair<int, size_t>, std::pair<Chars, std::vector<uint8_t>>>& lexiconB) {
        // Lies below every code, so the first sibling passes the order test without a special
        // case.
        int previous = -1;
        for (;;) {
            if (at + 4 > static_cast<size_t>(kTableDBucketBytes) ||
                path.size() >= static_cast<size_t>(kMaxEntryMorae)) {
                return fail("table D: a node lies past its bucket or too deep");
            }
            const uint8_t code = bucket[at];
            if (!validCode(code) || static_cast<int>(code) <= previous) return fail("table D: siblings out of order");
            previous = code;
            const size_t child = bucket[at + 1];
            const int refs = bucket[at + 2] >> 4;
            const size_t sibling = ((bucket[at + 2] & 0x0F) << 8) | bucket[at + 3];
            path.push_back(code);
            // The index stores codes plus one, which leaves 0 free to mean that there is no second
            // mora: a bucket for readings that begin with codes 9 and 16 has the bytes 10 and 17.
            // Since siblings rise strictly and must equal this value, a bucket has just one node
            // at the first level.
            if (path.size() <= 2) {
                const uint8_t want = path.size() == 1 ? tables.tableDIndex[b * 2] : tables.tableDIndex[b * 2 + 1];
                if (static_cast<uint8_t>(code + 1) != want)
                    return fail("table D: a key outside its bucket's index pair");
            }
            size_t end = at + 4;
            for (int r = 0; r < refs; ++r) {
                if (end + 4 > static_cast<size_t>(kTableDBucketBytes))
                    return fail("table D: a reference runs past its bucket");
                // A reference is four bytes and then the spelling: bytes 0x20 0x05 mean 2
                // characters and bucket 5, the next two bytes give the entry's offset there, and
                // the whole takes 4 + 2 * 2 = 8 bytes.
                const int n = bucket[end] >> 4;
                const int lexBucket = ((bucket[end] & 0x0F) << 8) | bucket[end + 1];
                const size_t offset = readBe16(bucket + end + 2);
                if (end + 4 + 2 * n > static_cast<size_t>(kTableDBucketBytes)) {
                    return fail("table D: a spelling runs past its bucket");
                }
                const auto it = lexiconB.find({lexBucket, offset});
                if (lexBucket >= kLexiconBBuckets || it == lexiconB.end()) {
                    return fail("table D: a reference designates no lexicon-B entry");
                }
                Chars spelling;
                for (int k = 0; k < n; ++k) spelling.push_back(readBe16(bucket + end + 4 + 2 * k));
                // The reference repeats the spelling, and the path gives the reading; both must
                // match the entry it designates. An offset that lands on a different valid entry
                // is caught here.
                if (it->second.first != spelling || it->second.second != path) {
                    return fail("table D: a reference's entry has another spelling or reading");
                }
                end += 4 + 2 * n;
                ++counts->tableDReferences;
            }
            // A one-mora reading belongs in the bucket whose second index byte is 0.
            if (refs > 0 && path.size() < 2 && tables.tableDIndex[b * 2 + 1] != 0) {
                return fail("table D: a one-mora key in a bucket of two-mora keys");
            }
            if (refs > 0) {
                // The lookup is driven by the reading in `h`, not by the text. The one-character
                // piece is there because a builder needs a buffer, and the same one serves for
                // every reading.
                ReadingHypothesis h;
                for (size_t k = 0; k < path.size(); ++k) h.codes[k] = path[k];
                h.length = static_cast<int>(path.size());
                h.characters = 1;
                KeyPiece piece(Chars{0x8A7E});
                overflow.clear();
                auto builder = std::make_unique<LatticeBuilder>(piece.buffer(), overflow, tables);
                const int hits = builder->searchTableD(h, 0, 0);
                if (hits < refs) {
                    std::string codes;
                    for (const uint8_t code : path) codes += " " + std::to_string(code);
                    return fail("table D: the lookup finds " + std::to_string(hits) + " of " + std::to_string(refs) +
                                " entries of the reading" + codes);
                }
            } else if (child == 0) {
                return fail("table D: a node ends no reading and has no child");
            }
            if (child != 0) {
                if (at + child < end) return fail("table D: a child offset points into its node");
                if (!walkD(bucket, at + child, b, path, lexiconB)) return false;
            }
            path.pop_back();
            if (sibling == 0) return true;
            if (at + sibling < end) return fail("table D: a sibling offset points into its node");
            at += sibling;
        }
    }

    // Checks table E or the Latin-word table, which share one layout: groups of records in a row,
    // each group closed by a zero length byte. Both are searched with found(), through different
    // lookups.
    bool groups(const uint8_t* const* data, const uint8_t* index, int groupCount, bool latin, size_t* records) {
        const char* name = latin ? "Latin-word table" : "table E";
        int used = 0;
        while (used < groupCount && !slotIsFree(index, used)) ++used;
        for (int k = used; k < kGroupIndexSlots; ++k) {
            if (!slotIsFree(index, k)) return fail(std::string(name) + ": index slot follows a free slot");
        }
        Chars previous;
        for (int g = 0; g < groupCount; ++g) {
            const uint8_t* group = data[g];
            if (g >= used) {
                if (!allZero(group, kGroupBytes)) return fail(std::string(name) + ": data in an unused group");
                continue;
            }
            size_t at = 0;
            for (bool first = true; group[at] != 0; first = false) {
                const size_t length = group[at];
                const size_t n = group[at + 1];
                const size_t readingLength = group[at + 2];
                // The length byte must agree with its parts: 4 header bytes, 2 per character, 1
                // per mora and 3 at the end, so 2 characters with 3 morae give 4 + 4 + 3 + 3 = 14.
                // The extra byte in the bounds test keeps room for the zero that ends the group.
                if (n == 0 || length != 4 + 2 * n + readingLength + 3 ||
                    at + length + 1 > static_cast<size_t>(kGroupBytes)) {
                    return fail(std::string(name) + ": a malformed record in group " + std::to_string(g));
                }
                Chars key;
                for (size_t k = 0; k < n; ++k) key.push_back(readBe16(group + at + 4 + 2 * k));
                if (first && readBe16(index + 2 * g) != key[0])
                    return fail(std::string(name) + ": index differs from its group");
                // `previous` carries over from group to group, so the order holds for the table as
                // a whole. Equal keys may follow one another, which lets a spelling have several
                // records.
                if (key < previous) return fail(std::string(name) + ": records out of order");
                // The class is the first of the three bytes behind the reading.
                if (group[at + 4 + 2 * n + readingLength] >= kFeatureClasses)
                    return fail(std::string(name) + ": class past the table");
                for (size_t k = 0; k < readingLength; ++k) {
                    if (!validCode(group[at + 4 + 2 * n + k]))
                        return fail(std::string(name) + ": impossible mora code");
                }
                previous = key;
                const bool ok =
                    latin
                        ? found(key, 1, kSourceTable, name, [](LatticeBuilder& b) { return b.searchLatinWords(0, 0); })
                        : found(key, 1, kSourceTable, name, [](LatticeBuilder& b) { return b.searchTableE(0, 0); });
                if (!ok) return false;
                ++*records;
                at += length;
                if (at >= static_cast<size_t>(kGroupBytes))
                    return fail(std::string(name) + ": a group without its end");
            }
        }
        return true;
    }

    // The group list splits the variants into runs by lead byte: groups (0x88, 3) and (0x89, 2)
    // give variants 0 to 2 the lead 0x88 and variants 3 and 4 the lead 0x89. A pair of 0xFF and 0
    // is an unused group and is skipped.
    bool fold() {
        int total = 0;
        int previousLead = -1;
        for (int g = 0; g < kFoldGroups; ++g) {
            const int lead = tables.foldGroups[g * 2];
            const int count = tables.foldGroups[g * 2 + 1];
            if (lead == 0xFF && count == 0) continue;
            if (lead <= previousLead || count == 0) return fail("folding table: groups out of order or empty");
            // The counts are not yet known to fit, so the loop also stops at kFoldPairs to stay
            // inside the variant table; the sum is judged after the groups.
            for (int i = total; i < total + count && i < kFoldPairs; ++i) {
                if ((readBe16(tables.foldVariants + 2 * i) >> 8) != lead)
                    return fail("folding table: a variant in the wrong group");
            }
            previousLead = lead;
            total += count;
        }
        if (total > kFoldPairs) return fail("folding table: the groups count more than the pairs");
        std::set<SjisChar> variants;
        for (int i = 0; i < total; ++i) {
            const SjisChar v = readBe16(tables.foldVariants + 2 * i);
            if (i > 0 && v <= readBe16(tables.foldVariants + 2 * (i - 1)))
                return fail("folding table: variants out of order");
            variants.insert(v);
        }
        // A separate pass, because a standard form may equal a variant that comes later, so the
        // set must be complete first. With no standard form among the variants, folding once gives
        // the final character.
        for (int i = 0; i < total; ++i) {
            const SjisChar v = readBe16(tables.foldVariants + 2 * i);
            const SjisChar s = readBe16(tables.foldStandards + 2 * i);
            if (variants.count(s) != 0) return fail("folding table: a standard form is itself a variant");
            if (foldCharacter(tables, v) != s)
                return fail("folding table: a variant does not fold to its standard form");
        }
        return true;
    }

    // Only counts; a kanji without a reading is not an error. It needs readingKeys complete, so it
    // runs after main() and lexicon B.
    void kanji() {
        const JisTables& jis = jisTables();
        for (unsigned lead = 0x88; lead <= 0xEF; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                uint16_t u = 0;
                // The tables are indexed by lead byte in rows of 256: 0x889F is at (0x88 - 0x81) *
                // 256 + 0x9F = 1951. Leads from 0xA0 to 0xDF belong to neither table, leave u at 0
                // and are dropped by the range test.
                if (lead <= 0x9F) u = jis.tableA[(lead - 0x81) * 256 + trail];
                if (lead >= 0xE0) u = jis.tableB[(lead - 0xE0) * 256 + trail];
                // Row 1 holds 仝 among the symbols; the kanji rows start at 0x889F.
                if (u < 0x4E00 || u > 0x9FFF || ((lead << 8) | trail) < 0x889F) continue;
                const Chars key{makeChar(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail))};
                if (readingKeys.count(key) != 0) {
                    ++counts->kanjiWithReading;
                } else {
                    ++counts->kanjiWithoutReading;
                }
            }
        }
    }
};

}  // namespace

// Returns true only if every step passes. On failure *error holds the first problem met, and
// *counts, which is reset at the start, may be partly filled.
bool validateLexicon(const uint8_t* image, size_t size, ValidationCounts* counts, std::string* error) {
    *counts = ValidationCounts();
    auto tables = std::make_unique<LexiconTables>();
    if (!registerLexiconPages(tables.get(), image, size)) {
        *error = "the image header or a section is malformed";
        return false;
    }
    // The checker refers to *tables, which is declared earlier and so is destroyed later. The two
    // empty braces start `overflow` and `readingKeys`.
    auto checker = std::make_unique<Checker>(Checker{*tables, counts, error, {}, {}});
    std::map<std::pair<int, size_t>, std::pair<Chars, std::vector<uint8_t>>> lexiconB;
    // Only fills the parameter for lexicon C; buckets() collects entries for lexicon B alone.
    std::map<std::pair<int, size_t>, std::pair<Chars, std::vector<uint8_t>>> unused;
    if (!checker->main() ||
        !checker->buckets(tables->lexiconB, tables->lexiconBKeys, kLexiconBBuckets, true, &lexiconB,
                          &counts->lexiconBKeys) ||
        !checker->buckets(tables->lexiconC, tables->lexiconCKeys, kLexiconCBuckets, false, &unused,
                          &counts->lexiconCKeys) ||
        !checker->tableD(lexiconB)) {
        return false;
    }
    // Table E is one block of consecutive groups, while groups() takes a pointer to each, as the
    // Latin table already provides.
    const uint8_t* eGroups[kTableEGroups];
    for (int g = 0; g < kTableEGroups; ++g) eGroups[g] = tables->tableE + g * kGroupBytes;
    if (!checker->groups(eGroups, tables->tableEIndex, kTableEGroups, false, &counts->tableERecords) ||
        !checker->groups(tables->latin, tables->latinIndex, kLatinGroups, true, &counts->latinRecords) ||
        !checker->fold()) {
        return false;
    }
    // The row of class 0 is its first four bytes; if they are all zero, the image is refused.
    const uint8_t* f = tables->features;
    if (f[0] == 0 && f[1] == 0 && f[2] == 0 && f[3] == 0) {
        *error = "the feature row of class 0 is zero";
        return false;
    }
    checker->kanji();
    EndingCounts endings;
    // Gets the whole image as well as the registered tables. Its counts are copied only after it
    // succeeds.
    if (!validateEndings(image, size, *tables, &endings, error)) return false;
    counts->endingRecords[0] = endings.records[0];
    counts->endingRecords[1] = endings.records[1];
    counts->unitRecords = endings.units;
    return true;
}

}  // namespace dic::lex
