/*
 * Looks up the sections of a lexicon image that hold the ending, mask, accent, phrase and unit
 * tables, and checks their sizes before use. registerAnalysisTables() gathers them in local
 * structures and hands them over only when every check has passed, so callers never see a
 * half-filled set. The built-in variant does this for the compiled-in image and keeps the result
 * in two process-wide tables.
 */
#include "textanalysis/analysistables.h"

#include "textanalysis/lexicon.h"

namespace dic {

namespace {

// A section of whole rows, at least one.
bool rows(const uint8_t* image, size_t size, uint16_t id, size_t rowBytes, const uint8_t** data, int* count) {
    // The section must divide into 1 to 255 rows: with 4-byte rows, 12 bytes give a count of 3,
    // while 14 bytes are refused.
    size_t length = 0;
    if (!findLexiconBlock(image, size, id, data, &length) || length == 0 || length % rowBytes != 0 ||
        length / rowBytes > 255) {
        return false;
    }
    *count = static_cast<int>(length / rowBytes);
    return true;
}

bool table(const uint8_t* image, size_t size, uint16_t id, const uint8_t** data, size_t* length) {
    // The table must reach past the start of its trie, and its length must fit in 16 bits.
    return findLexiconBlock(image, size, id, data, length) && *length > static_cast<size_t>(kEndingTrieStart) &&
           *length <= 0xFFFF;
}

}  // namespace

bool registerAnalysisTables(const uint8_t* image, size_t size, EndingTables* endings, UnitTable* units) {
    EndingTables e;
    UnitTable u;
    const uint8_t* cost = nullptr;
    size_t costBytes = 0;
    const bool ok = table(image, size, kSectionEndingTable1, &e.table[0], &e.size[0]) &&
                    table(image, size, kSectionEndingTable2, &e.table[1], &e.size[1]) &&
                    rows(image, size, kSectionEndingMasks, kMaskBytes, &e.compatibilityMasks, &e.compatibilityCount) &&
                    findLexiconBlock(image, size, kSectionEndingCostMasks, &cost, &costBytes) &&
                    costBytes % kMaskBytes == 0 &&
                    rows(image, size, kSectionAccentCodes, kAccentCodeBytes, &e.accentCodes, &e.accentCount) &&
                    rows(image, size, kSectionPhraseRows, kPhraseRowBytes, &e.phraseRows, &e.phraseCount) &&
                    findLexiconBlock(image, size, kSectionUnits, &u.data, &u.size) && u.size > 0;
    if (!ok) {
        *endings = EndingTables();
        *units = UnitTable();
        return false;
    }
    // The cost masks alone may be empty: 0 bytes pass the remainder test and give a null pointer
    // with a count of 0.
    e.costMasks = costBytes > 0 ? cost : nullptr;
    e.costCount = static_cast<int>(costBytes / kMaskBytes);
    *endings = e;
    *units = u;
    return true;
}

namespace {

// Guarded by the engine mutex: filled once by the first engine.
EndingTables gEndings;
UnitTable gUnits;
bool gRegistered = false;

}  // namespace

bool registerBuiltinAnalysisTables() {
    if (!gRegistered) {
        // A failure leaves gRegistered false, so the next engine tries again.
        gRegistered = registerAnalysisTables(builtinLexiconImage(), builtinLexiconImageSize(), &gEndings, &gUnits);
    }
    return gRegistered;
}

const EndingTables& builtinEndings() { return gEndings; }
const UnitTable& builtinUnits() { return gUnits; }

}  // namespace dic
