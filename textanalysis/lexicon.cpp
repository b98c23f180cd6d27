/*
 * Turns a packed lexicon image into lookup tables and answers the searches that need only those
 * tables. Registration checks each fixed-size section, points the tables into the image without
 * copying it, then derives the group record lists, the fold runs and the index from them. Searches
 * later use these derived parts to skip data that cannot match, and fall back to slower scans
 * where a derived part is absent or its order does not hold. The image must therefore stay in
 * memory, unchanged, as long as the tables are used.
 */
#include "textanalysis/lexicon.h"

#include <cstring>

#include "syslayer/byteorder.h"
#include "textanalysis/lexiconindex.h"

namespace dic {

size_t lexiconSectionSize(uint16_t section) {
    switch (section) {
    case kSectionMainPages: return static_cast<size_t>(kMainPages) * kMainPageBytes;
    case kSectionMainIndex: return kMainIndexEntries * 4;
    case kSectionLexiconB: return kLexiconBBuckets * kBucketBytes;
    case kSectionLexiconC: return kLexiconCBuckets * kBucketBytes;
    case kSectionLexiconBKeys:
    case kSectionLexiconCKeys: return kBucketKeySlots * 2;
    case kSectionTableD: return kTableDBuckets * kTableDBucketBytes;
    case kSectionTableDIndex: return kTableDIndexSlots * 2;
    case kSectionTableE: return kTableEGroups * kGroupBytes;
    case kSectionLatin: return kLatinGroups * kGroupBytes;
    case kSectionTableEIndex:
    case kSectionLatinIndex: return kGroupIndexSlots * 2;
    case kSectionFoldVariants:
    case kSectionFoldStandards: return kFoldPairs * 2;
    case kSectionFoldGroups: return kFoldGroups * 2;
    case kSectionFeatures: return kFeatureClasses * kFeatureBytes;
    // Sections of their own length end up here too; findLexiconBlock reports their real length.
    default: return 0;
    }
}

bool findLexiconBlock(const uint8_t* image, size_t size, uint16_t id, const uint8_t** data, size_t* length) {
    *data = nullptr;
    *length = 0;
    if (image == nullptr || size < kLexiconHeaderBytes || std::memcmp(image, kLexiconMagic, 4) != 0 ||
        readBe16(image + 4) != kLexiconVersion) {
        return false;
    }
    const size_t count = readBe16(image + 6);
    // Dividing keeps the whole directory inside the image without a product that could overflow;
    // the subtraction cannot wrap because the size was checked above.
    if (count > (size - kLexiconHeaderBytes) / kLexiconDirectoryEntryBytes) return false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = image + kLexiconHeaderBytes + i * kLexiconDirectoryEntryBytes;
        if (readBe16(entry) != id) continue;
        // Both fields are 32 bits wide, so their 64-bit sum cannot wrap past the bounds check.
        const uint64_t offset = endian::read32be(entry + 4);
        const uint64_t bytes = endian::read32be(entry + 8);
        if (offset + bytes > size) return false;
        *data = image + offset;
        *length = static_cast<size_t>(bytes);
        return true;
    }
    return false;
}

bool findLexiconSection(const uint8_t* image, size_t size, uint16_t id, const uint8_t** data) {
    size_t length = 0;
    if (findLexiconBlock(image, size, id, data, &length) && length == lexiconSectionSize(id)) return true;
    *data = nullptr;
    return false;
}

uint32_t groupRecordPair(const uint8_t* record) {
    // Characters start at byte 4, two bytes each, and byte 1 counts them: 0x8260 followed by
    // 0x8261 gives 0x82608261, while 0x8260 alone gives 0x82600000.
    const uint32_t second = record[1] >= 2 ? readBe16(record + 6) : 0;
    return static_cast<uint32_t>(readBe16(record + 4)) << 16 | second;
}

void indexGroupRecords(const uint8_t* group, GroupRecords* records) {
    GroupRecords r;
    int offset = 0;
    uint32_t previous = 0;
    r.sorted = true;
    r.pairsSorted = true;
    while (offset + 4 <= kGroupBytes && group[offset] != 0) {
        const uint8_t* record = group + offset;
        const int length = record[0];
        const int n = record[1];
        // The smallest record that passes has one character and a zero third byte: 4 + 2 + 0 + 3 =
        // 9 bytes. That bounds the count at 111 for a 1000-byte group, within the offsets array. A
        // malformed record ends the list, and the end offset stays at its start.
        if (length < 4 + 2 * n + record[2] + 3 || offset + length > kGroupBytes || n == 0) break;
        const uint32_t pair = groupRecordPair(record);
        if ((pair >> 16) < (previous >> 16)) r.sorted = false;
        if (pair < previous) r.pairsSorted = false;
        if ((pair & 0xFFFF) == 0) r.zeroSeconds = true;
        previous = pair;
        r.offsets[r.count++] = static_cast<uint16_t>(offset);
        offset += length;
    }
    r.pairsSorted = r.pairsSorted && r.sorted;
    r.end = static_cast<uint16_t>(offset);
    *records = r;
}

namespace {

template <typename PairAt> int searchStart(const GroupRecords& records, PairAt&& pairAt, SjisChar c, SjisChar next) {
    // Without first-character order no record can be skipped, so the search starts at offset 0. A
    // group that was not indexed takes this path as well.
    if (!records.sorted) return 0;
    if (records.count == 0) return records.end;
    // A group whose records all sort below the key is passed over whole
    // (unless a one-character record of c may come first).
    const uint32_t last = pairAt(records.count - 1);
    if ((last >> 16) < c) return records.end;
    // With pairs (5,0) and (5,3), the key (5,7) lies above the last pair, yet the one-character
    // record (5,0) can still match it; the zeroSeconds test keeps such a group from being skipped.
    if (records.pairsSorted && !records.zeroSeconds && last < (static_cast<uint32_t>(c) << 16 | next)) {
        return records.end;
    }
    // The first record not below `key` among [low, count).
    const auto lowerBound = [&](int low, uint32_t key, uint32_t mask) {
        int high = records.count;
        // Records before low are below the key and those from high on are not, so the two meet at
        // the answer, or at count when every record is below.
        while (low < high) {
            const int mid = (low + high) / 2;
            if ((pairAt(mid) & mask) < key) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low;
    };
    // The records before the first one not below c are passed over unread.
    const int first = lowerBound(0, static_cast<uint32_t>(c) << 16, 0xFFFF0000u);
    if (first == records.count) return records.end;
    const uint32_t pair = pairAt(first);
    // So are those of c whose second character is below `next`, unless a
    // one-character record, which matches any key of c, comes first.
    if (!records.pairsSorted || (pair >> 16) != c || (pair & 0xFFFF) == 0) return records.offsets[first];
    // Starting from the first record of c, the pairs (5,2), (5,4), (5,9) with next = 4 give the
    // second one. If nothing is left, the end offset makes the search read no record.
    const int start = lowerBound(first, static_cast<uint32_t>(c) << 16 | next, 0xFFFFFFFFu);
    return start < records.count ? records.offsets[start] : records.end;
}

}  // namespace

int findMainPage(const LexiconTables& tables, SjisChar c1, SjisChar c2) {
    if (tables.index != nullptr) {
        const int page = tables.index->main.findPage(tables, c1, c2);
        // A negative page means the index has no answer for this pair, and the binary search
        // decides.
        if (page >= 0) return page;
    }
    int lo = 0;
    for (int hi = kMainIndexEntries; lo < hi;) {
        const int mid = (lo + hi) / 2;
        const SjisChar e1 = tables.mainIndexFirst(mid);
        // The second character only breaks ties on the first: among the entries (5,2), (5,9),
        // (7,1), the pair (5,4) lands on index 1, the first entry not below it.
        if (e1 > c1 || (e1 == c1 && tables.mainIndexSecond(mid) >= c2)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

int groupSearchStart(const uint8_t* group, const GroupRecords& records, SjisChar c, SjisChar next) {
    return searchStart(
        records, [&](int i) { return groupRecordPair(group + records.offsets[i]); }, c, next);
}

// Needs one pair for each indexed record; the group's bytes are not read at all, unlike in the
// overload above.
int groupSearchStart(const GroupRecords& records, const uint32_t* pairs, SjisChar c, SjisChar next) {
    return searchStart(
        records, [&](int i) { return pairs[i]; }, c, next);
}

namespace {

// Where the variants of each lead byte start, as the groups are read in
// order: a lead's run is the first group of that lead before any group of
// a higher one.
void indexFoldGroups(LexiconTables& t) {
    t.foldTotal = 0;
    for (int g = 0; g < kFoldGroups; ++g) t.foldTotal += t.foldGroups[g * 2 + 1];
    for (unsigned lead = 0; lead < 256; ++lead) {
        int first = 0;
        for (int g = 0; g < kFoldGroups; ++g) {
            const unsigned groupLead = t.foldGroups[g * 2];
            const int count = t.foldGroups[g * 2 + 1];
            if (groupLead > lead) break;
            if (groupLead < lead) {
                // Groups of lower leads push the start along: with groups (0x88, 3) and (0x89, 5),
                // lead 0x89 starts at 3 with 5 variants. Lead 0x8A finds no group, so its count
                // stays 0 and foldCharacter leaves its characters alone.
                first += count;
                continue;
            }
            t.foldFirst[lead] = static_cast<uint16_t>(first);
            t.foldCount[lead] = static_cast<uint8_t>(count);
            break;
        }
    }
}

}  // namespace

bool registerLexiconPages(LexiconTables* tables, const uint8_t* image, size_t size) {
    // Filled locally and copied out only once complete, so a bad section cannot leave the caller
    // with half a table.
    LexiconTables t;
    // Section ids start at 1, so element 0 is unused.
    const uint8_t* s[kSectionCount + 1] = {};
    for (uint16_t id = 1; id <= kSectionCount; ++id) {
        if (!findLexiconSection(image, size, id, &s[id])) {
            *tables = LexiconTables();
            return false;
        }
    }
    for (int k = 0; k < kMainPages; ++k) t.mainPages[k] = s[kSectionMainPages] + k * kMainPageBytes;
    t.mainIndex = s[kSectionMainIndex];
    for (int k = 0; k < kLexiconBBuckets; ++k) t.lexiconB[k] = s[kSectionLexiconB] + k * kBucketBytes;
    t.lexiconBKeys = s[kSectionLexiconBKeys];
    for (int k = 0; k < kLexiconCBuckets; ++k) t.lexiconC[k] = s[kSectionLexiconC] + k * kBucketBytes;
    t.lexiconCKeys = s[kSectionLexiconCKeys];
    for (int k = 0; k < kTableDBuckets; ++k) t.tableD[k] = s[kSectionTableD] + k * kTableDBucketBytes;
    t.tableDIndex = s[kSectionTableDIndex];
    t.tableE = s[kSectionTableE];
    t.tableEIndex = s[kSectionTableEIndex];
    for (int k = 0; k < kLatinGroups; ++k) t.latin[k] = s[kSectionLatin] + k * kGroupBytes;
    t.latinIndex = s[kSectionLatinIndex];
    for (int k = 0; k < kTableEGroups; ++k) indexGroupRecords(t.tableE + k * kGroupBytes, &t.tableERecords[k]);
    for (int k = 0; k < kLatinGroups; ++k) indexGroupRecords(t.latin[k], &t.latinRecords[k]);
    t.foldVariants = s[kSectionFoldVariants];
    t.foldStandards = s[kSectionFoldStandards];
    t.foldGroups = s[kSectionFoldGroups];
    t.features = s[kSectionFeatures];
    // Reads the fold group pointer, so it must follow the assignments above.
    indexFoldGroups(t);
    // Comes last because it is derived from the filled tables. The index pointer is still null
    // during this call, so a lookup on these tables searches them directly.
    t.index = buildLexiconIndex(t);
    *tables = t;
    return true;
}

SjisChar foldCharacter(const LexiconTables& tables, SjisChar c) {
    if (tables.index != nullptr && !tables.index->folding.has(c)) return c;
    if (c == 0 || tables.foldGroups == nullptr) return c;
    // Kana and most symbols lie below the first variant.
    if (c < readBe16(tables.foldVariants)) return c;
    const int total = tables.foldTotal;
    // A zero total would put the last variant's offset before the table, and one above kFoldPairs
    // would put it past the section.
    if (total == 0 || total > kFoldPairs) return c;
    if (c < readBe16(tables.foldVariants) || c > readBe16(tables.foldVariants + (total - 1) * 2)) return c;
    const int first = tables.foldFirst[c >> 8];
    const int count = tables.foldCount[c >> 8];
    if (count == 0 || first + count > total) return c;
    // Checking the ends of the lead byte's run spares the scan for characters outside it.
    if (c < readBe16(tables.foldVariants + first * 2) || c > readBe16(tables.foldVariants + (first + count - 1) * 2)) {
        return c;
    }
    for (int i = first; i < first + count; ++i) {
        const SjisChar variant = readBe16(tables.foldVariants + i * 2);
        // Variants ascend within a run, so a larger one proves c is absent: with 0x8940 and
        // 0x8950, the character 0x8948 stops at the second and comes back unchanged.
        if (variant > c) return c;
        if (variant == c) return readBe16(tables.foldStandards + i * 2);
    }
    return c;
}

}  // namespace dic
