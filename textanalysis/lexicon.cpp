#include "textanalysis/lexicon.h"

#include <cstring>

#include "syslayer/byteorder.h"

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
    default: return 0;
    }
}

bool findLexiconSection(const uint8_t* image, size_t size, uint16_t id, const uint8_t** data) {
    *data = nullptr;
    if (image == nullptr || size < kLexiconHeaderBytes || std::memcmp(image, kLexiconMagic, 4) != 0 ||
        readBe16(image + 4) != kLexiconVersion) {
        return false;
    }
    const size_t count = readBe16(image + 6);
    if (count > (size - kLexiconHeaderBytes) / kLexiconDirectoryEntryBytes) return false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = image + kLexiconHeaderBytes + i * kLexiconDirectoryEntryBytes;
        if (readBe16(entry) != id) continue;
        const uint64_t offset = endian::read32be(entry + 4);
        const uint64_t length = endian::read32be(entry + 8);
        if (offset + length > size || length != lexiconSectionSize(id)) return false;
        *data = image + offset;
        return true;
    }
    return false;
}

bool findLexiconBlock(const uint8_t* image, size_t size, uint16_t id, const uint8_t** data, size_t* length) {
    *data = nullptr;
    *length = 0;
    if (image == nullptr || size < kLexiconHeaderBytes || std::memcmp(image, kLexiconMagic, 4) != 0 ||
        readBe16(image + 4) != kLexiconVersion) {
        return false;
    }
    const size_t count = readBe16(image + 6);
    if (count > (size - kLexiconHeaderBytes) / kLexiconDirectoryEntryBytes) return false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = image + kLexiconHeaderBytes + i * kLexiconDirectoryEntryBytes;
        if (readBe16(entry) != id) continue;
        const uint64_t offset = endian::read32be(entry + 4);
        const uint64_t bytes = endian::read32be(entry + 8);
        if (offset + bytes > size) return false;
        *data = image + offset;
        *length = static_cast<size_t>(bytes);
        return true;
    }
    return false;
}

bool registerLexiconPages(LexiconTables* tables, const uint8_t* image, size_t size) {
    LexiconTables t;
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
    t.foldVariants = s[kSectionFoldVariants];
    t.foldStandards = s[kSectionFoldStandards];
    t.foldGroups = s[kSectionFoldGroups];
    t.features = s[kSectionFeatures];
    *tables = t;
    return true;
}

SjisChar foldCharacter(const LexiconTables& tables, SjisChar c) {
    if (c == 0 || tables.foldGroups == nullptr) return c;
    // Kana and most symbols lie below the first variant.
    if (c < readBe16(tables.foldVariants)) return c;
    int total = 0;
    for (int g = 0; g < kFoldGroups; ++g) total += tables.foldGroups[g * 2 + 1];
    if (total == 0 || total > kFoldPairs) return c;
    if (c < readBe16(tables.foldVariants) || c > readBe16(tables.foldVariants + (total - 1) * 2)) return c;
    const unsigned lead = c >> 8;
    int first = 0;
    for (int g = 0; g < kFoldGroups; ++g) {
        const unsigned groupLead = tables.foldGroups[g * 2];
        const int count = tables.foldGroups[g * 2 + 1];
        if (groupLead > lead) return c;
        if (groupLead < lead) {
            first += count;
            continue;
        }
        if (count == 0 || first + count > total) return c;
        if (c < readBe16(tables.foldVariants + first * 2) ||
            c > readBe16(tables.foldVariants + (first + count - 1) * 2)) {
            return c;
        }
        for (int i = first; i < first + count; ++i) {
            const SjisChar variant = readBe16(tables.foldVariants + i * 2);
            if (variant > c) return c;
            if (variant == c) return readBe16(tables.foldStandards + i * 2);
        }
        return c;
    }
    return c;
}

}  // namespace dic
