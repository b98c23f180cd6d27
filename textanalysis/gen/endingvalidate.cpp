/*
 * Checks the ending tables and the unit table of a lexicon image and counts their records. The
 * sections are first located and gathered into one EndingTables, which the checker and the ending
 * search then share. For each of the two tables the trie is walked node by node, collecting its
 * records with their full spellings, and only then is each matchable record looked up again
 * through EndingSearch. The unit table is scanned last, as a flat run of records. The first
 * failure stops the work and leaves its message in the error string.
 */
#include "textanalysis/gen/endingvalidate.h"

#include <memory>
#include <vector>

#include "textanalysis/charutil.h"
#include "textanalysis/inflection.h"
#include "textanalysis/sentencebuffer.h"

namespace dic::lex {

namespace {

constexpr int kUnitMaxMorae = 9;
constexpr int kMaxKeyDepth = 32;

// From 253 up a code passes whatever its low bits; below that its low three bits must be 0 to 4,
// so 12 passes and 13 does not. The test for kNoReading comes first so that neither rule can let
// it through.
bool validMora(uint8_t code) {
    if (code == kNoReading) return false;
    return code >= 253 || (code & 7) <= 4;
}

// A section of whole rows; an absent or empty section counts 0.
bool rowsOf(const uint8_t* image, size_t size, uint16_t id, size_t rowBytes, const uint8_t** data, int* count) {
    size_t length = 0;
    *data = nullptr;
    *count = 0;
    if (!findLexiconBlock(image, size, id, data, &length)) return false;
    // Records name their rows in a byte or less, hence the limit of 255 rows. A trailing partial
    // row fails the whole section.
    if (length % rowBytes != 0 || length / rowBytes > 255) return false;
    *count = static_cast<int>(length / rowBytes);
    return true;
}

// A piece holding exactly `key`, for the ending search.
struct KeyText {
    explicit KeyText(const std::vector<SjisChar>& key) {
        for (const SjisChar c : key) {
            bytes.push_back(static_cast<uint8_t>(c >> 8));
            bytes.push_back(static_cast<uint8_t>(c));
        }
        buffer.setText(bytes.data(), bytes.size());
        buffer.cutNextPiece();
    }
    // Declared before the buffer and so destroyed after it; the text stays in place for as long as
    // the buffer exists.
    std::vector<uint8_t> bytes;
    SentenceBuffer buffer;
};

// One ending met on the walk: its spelling from the root down, its offset from the table's start,
// and a pointer into the image, which must outlive it.
struct Record {
    std::vector<SjisChar> key;
    int offset = 0;
    const uint8_t* bytes = nullptr;
};

class EndingChecker {
public:
    EndingChecker(const EndingTables& tables, const LexiconTables& lexicon, std::string* error)
        : tables_(tables), lexicon_(lexicon), error_(error) {}

    // Walks the top-level chain once from the first index entry; every index
    // entry must point at a top-level node of its own character.
    bool table(int t, std::vector<Record>* records) {
        const uint8_t* data = tables_.table[t];
        int start = 0;
        // Both 0 and 0xFFFF mean an empty slot. The first filled one has to lead to the head of
        // the top-level chain, since nodes before it would not be walked and a slot pointing at
        // them would fail below.
        for (int slot = 1; slot < kEndingIndexSlots && start == 0; ++slot) {
            const int at = readBe16(data + 2 * slot);
            if (at != 0 && at != 0xFFFF) start = at;
        }
        if (start == 0) return fail(t, "the index names no node");
        std::vector<SjisChar> key;
        std::vector<size_t> top;
        if (!chain(t, static_cast<size_t>(start), key, records, &top)) return false;
        for (int slot = 1; slot < kEndingIndexSlots; ++slot) {
            const int at = readBe16(data + 2 * slot);
            if (at == 0 || at == 0xFFFF) continue;
            bool known = false;
            for (const size_t node : top) known = known || node == static_cast<size_t>(at);
            const SjisChar first = readBe16(data + at);
            // The slot that the node's own character calls for: 0x82A9 gives 10, and everything
            // from 0x82FF up gives the last slot.
            const int want = first >= 0x82FF ? kEndingIndexSlots - 1 : first - 0x82A0 + 1;
            if (!known || want != slot) return fail(t, "an index slot points at no node of its character");
        }
        return true;
    }

    // Every record is found again at its own length, by the search the
    // analysis runs, unless its mask lets nothing precede it.
    bool foundAgain(int t, const std::vector<Record>& records, size_t* count) {
        for (const Record& r : records) {
            ++*count;
            // The record is already counted, so the totals include endings that are not searched
            // for.
            if (r.bytes[1] == kEndingNotMatched) continue;
            const uint8_t* mask = tables_.compatibilityMask(r.bytes[4]);
            bool any = false;
            // A record without a mask is treated like one whose mask is all zero: an error in the
            // first table, merely skipped in the second.
            for (int b = 0; mask != nullptr && b < kMaskBytes; ++b) any = any || mask[b] != 0;
            if (!any) {
                if (t == 0) return fail(t, "an ending that nothing may precede");
                continue;
            }
            auto text = std::make_unique<KeyText>(r.key);
            auto search = std::make_unique<EndingSearch>(text->buffer, tables_, lexicon_);
            const int n = search->matchEndings(Mask::all(), 0, 0, t, 0);
            bool hit = false;
            for (int i = 0; i < n; ++i) {
                const EndingResult& e = search->result(i);
                // Both must agree: the offset tells apart records that share a spelling, and the
                // length rules out a match on only part of the key.
                hit = hit || (e.recordOffset == r.offset && e.length == r.key.size());
            }
            if (!hit) return fail(t, "the search misses an ending record");
            if (t == 0 && (r.bytes[3] & kEndingStandsAlone) != 0 && search->endingClass(r.bytes) < 0) {
                return fail(t, "an ending standing as a word has no class among 128-179");
            }
        }
        return true;
    }

private:
    bool fail(int t, const char* what) {
        *error_ = "ending table " + std::to_string(t + 1) + ": " + what;
        return false;
    }

    bool record(int t, const uint8_t* r, size_t room) {
        // The room is tested before the length byte is read, and it covers the whole fixed head,
        // so the field checks below stay inside the table.
        if (room < static_cast<size_t>(kEndingRecordHead) + 1 || r[0] <= kEndingRecordHead || r[0] > room) {
            return fail(t, "a record runs past its table or has no reading");
        }
        if (r[1] < 1 || r[1] > 112) return fail(t, "an ending number outside 1-112");
        // The selector adds one to the second table's code numbers.
        const int code = r[2] + t;
        // The zero test looks at the stored byte, because in the second table a stored 0 would
        // become code 1 and pass the lookup.
        if (r[2] < 1 || tables_.accentCode(code) == nullptr) return fail(t, "a record names no accent code");
        // The upper two bits of this byte are flags and take no part in the row number.
        if (tables_.phraseRow(r[3] & 0x3F) == nullptr) return fail(t, "a record names no phrase-feature row");
        if (r[4] != 0 && tables_.compatibilityMask(r[4]) == nullptr) return fail(t, "a record names no mask");
        if (r[5] != 0 && tables_.costMask(r[5]) == nullptr) return fail(t, "a record names no cost mask");
        for (int k = kEndingRecordHead; k < r[0]; ++k) {
            if (!validMora(r[k])) return fail(t, "a reading holds an impossible mora code");
        }
        return true;
    }

    // The sibling chain from `at` and the subtrees below it; `top` receives
    // the offsets of the chain's nodes.
    bool chain(int t, size_t at, std::vector<SjisChar>& key, std::vector<Record>* records, std::vector<size_t>* top) {
        const uint8_t* data = tables_.table[t];
        const size_t size = tables_.size[t];
        // Each level of recursion adds one character to the key, so this also bounds the recursion
        // on a damaged table.
        if (key.size() >= static_cast<size_t>(kMaxKeyDepth)) return fail(t, "a key deeper than any ending");
        SjisChar previous = 0;
        for (;;) {
            if (at < static_cast<size_t>(kEndingTrieStart) || at + kEndingNodeBytes > size) {
                return fail(t, "a node lies outside the trie");
            }
            const uint8_t* node = data + at;
            const SjisChar c = readBe16(node);
            if (top != nullptr) top->push_back(at);
            // Strictly rising characters also rule out the same character twice in one chain.
            if (c <= previous || !isHiragana(c)) return fail(t, "siblings out of order or not hiragana");
            previous = c;
            key.push_back(c);
            size_t end = at + kEndingNodeBytes;
            for (int k = 0; k < (node[3] >> 4); ++k) {
                if (!record(t, data + end, size - end)) return false;
                // The key is copied because the walk goes on changing the shared one. The length
                // byte was checked by record(), so the step below cannot pass the table's end.
                records->push_back({key, static_cast<int>(end), data + end});
                end += data[end];
            }
            if (node[2] != 0) {
                // Child offsets count from the node's third byte and must land past its last
                // record; 0 means no children.
                if (at + 2 + node[2] < end) return fail(t, "a child offset points into its node");
                if (!chain(t, at + 2 + node[2], key, records, nullptr)) return false;
            }
            key.pop_back();
            // Twelve bits counted from the node's fourth byte: a low nibble of 1 followed by 0x29
            // gives 297, so the sibling starts 300 bytes after this node.
            const size_t sibling = static_cast<size_t>(((node[3] & 0x0F) << 8) | node[4]);
            if (sibling == 0) return true;
            // Refusing short distances makes each step go forward, so the loop must end.
            if (at + 3 + sibling <= at + kEndingNodeBytes) return fail(t, "a sibling offset points into its node");
            at += 3 + sibling;
        }
    }

    const EndingTables& tables_;
    const LexiconTables& lexicon_;
    std::string* error_;
};

// Walks the records from front to back, each found by the lengths in the one before it. An empty
// table passes with a count of 0.
bool units(const uint8_t* data, size_t size, size_t* count, std::string* error) {
    SjisChar previous = 0;
    for (size_t at = 0; at < size;) {
        if (at + 4 > size) {
            *error = "unit table: a record cut short";
            return false;
        }
        const int keyLength = data[at + 2];
        const int readingLength = data[at + 3];
        // The key length counts two-byte characters, the reading length single bytes: a key of 2
        // and a reading of 4 make a record of 4 + 4 + 4 = 12 bytes.
        const size_t next = at + 4 + 2 * static_cast<size_t>(keyLength) + static_cast<size_t>(readingLength);
        if (keyLength == 0 || readingLength == 0 || readingLength > kUnitMaxMorae || next > size) {
            *error = "unit table: a malformed record";
            return false;
        }
        const SjisChar first = readBe16(data + at + 4);
        // Equal first characters may follow one another; only a step back fails.
        if (first < previous) {
            *error = "unit table: records out of first-character order";
            return false;
        }
        previous = first;
        for (int k = 0; k < readingLength; ++k) {
            if (!validMora(data[at + 4 + 2 * keyLength + k])) {
                *error = "unit table: a reading holds an impossible mora code";
                return false;
            }
        }
        ++*count;
        at = next;
    }
    return true;
}

}  // namespace

// An image with neither ending table passes with zero counts, and its unit table is not looked at.
// Once either is present, both tables, the four row sections and the unit table are all required.
bool validateEndings(const uint8_t* image, size_t size, const LexiconTables& lexicon, EndingCounts* counts,
                     std::string* error) {
    *counts = EndingCounts();
    EndingTables tables;
    const uint8_t* data = nullptr;
    size_t length = 0;
    const bool any = findLexiconBlock(image, size, kSectionEndingTable1, &data, &length) ||
                     findLexiconBlock(image, size, kSectionEndingTable2, &data, &length);
    if (!any) return true;
    for (int t = 0; t < 2; ++t) {
        if (!findLexiconBlock(image, size, static_cast<uint16_t>(kSectionEndingTable1 + t), &tables.table[t],
                              &tables.size[t]) ||
            tables.size[t] <= static_cast<size_t>(kEndingTrieStart) || tables.size[t] > 0xFFFF) {
            *error = "ending table " + std::to_string(t + 1) + ": missing, empty or past 16-bit offsets";
            return false;
        }
    }
    if (!rowsOf(image, size, kSectionEndingMasks, kMaskBytes, &tables.compatibilityMasks, &tables.compatibilityCount) ||
        !rowsOf(image, size, kSectionEndingCostMasks, kMaskBytes, &tables.costMasks, &tables.costCount) ||
        !rowsOf(image, size, kSectionAccentCodes, kAccentCodeBytes, &tables.accentCodes, &tables.accentCount) ||
        !rowsOf(image, size, kSectionPhraseRows, kPhraseRowBytes, &tables.phraseRows, &tables.phraseCount)) {
        *error = "endings: a mask, accent-code or phrase-row section is missing or not whole rows";
        return false;
    }
    // The checker keeps references, so the tables must be filled in before any check runs and must
    // stay alive throughout.
    EndingChecker checker(tables, lexicon, error);
    for (int t = 0; t < 2; ++t) {
        std::vector<Record> records;
        // The order matters: the search runs only on a table whose offsets and row numbers have
        // passed the walk, and it needs the records collected there.
        if (!checker.table(t, &records) || !checker.foundAgain(t, records, &counts->records[t])) return false;
    }
    if (!findLexiconBlock(image, size, kSectionUnits, &data, &length)) {
        *error = "unit table: missing";
        return false;
    }
    return units(data, length, &counts->units, error);
}

}  // namespace dic::lex
