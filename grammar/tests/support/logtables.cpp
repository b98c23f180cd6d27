/*
 * Computes three fixed-point log tables, packs them into a labeler block and hands the block to
 * the weight arithmetic. installFormulaLogTables runs the whole chain: formulas to tables, tables
 * to bytes, bytes to warithInit. The stages can also be called singly, which lets a test build a
 * block with altered lengths.
 */
#include "grammar/tests/support/logtables.h"

#include <cmath>

#include "grammar/src/support/warith.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

int32_t roundWeight(long double v) { return int32_t(std::llround(v * 100000000.0L)); }

}  // namespace

FormulaLogTables makeFormulaLogTables() {
    FormulaLogTables t;
    t.m.resize(WARITH_M_SIZE);
    // For example, i = 100 gives log10(2), stored as 30103000.
    for (int i = 0; i < WARITH_M_SIZE; ++i) t.m[size_t(i)] = roundWeight(std::log10((i + 100) / 100.0L));
    t.a.resize(WARITH_A_SIZE);
    for (int k = 0; k < WARITH_A_SIZE; ++k)
        t.a[size_t(k)] = roundWeight(std::log10(1.0L + std::pow(10.0L, k / 1000.0L)));
    t.s.resize(WARITH_S_SIZE);
    t.s[0] = kLogSubInfinity;
    // Starts at 1 because k = 0 would take the logarithm of zero.
    for (int k = 1; k < WARITH_S_SIZE; ++k)
        t.s[size_t(k)] = roundWeight(-std::log10(1.0L - std::pow(10.0L, -k / 1000.0L)));
    return t;
}

void putWordLe(std::vector<uint8_t>& block, size_t word, uint32_t value) { endian::write32le(&block[word * 4], value); }

std::vector<uint8_t> makeLabelerBlock(const FormulaLogTables& tables, int32_t mLength, int32_t aLength,
                                      int32_t sLength) {
    constexpr size_t kHeaderWords = 40;
    const size_t words = kHeaderWords + tables.m.size() + tables.a.size() + tables.s.size();
    std::vector<uint8_t> block(words * 4, 0);
    size_t at = kHeaderWords;
    const std::vector<int32_t>* parts[3] = {&tables.m, &tables.a, &tables.s};
    const int32_t lengths[3] = {mLength, aLength, sLength};
    for (int i = 0; i < 3; ++i) {
        // An override changes only this header word; the offsets and the data still follow the
        // real table size.
        putWordLe(block, size_t(20 + i), uint32_t(lengths[i] != -1 ? lengths[i] : int32_t(parts[i]->size())));
        putWordLe(block, size_t(37 + i), uint32_t(at * 4));
        for (int32_t v : *parts[i]) putWordLe(block, at++, uint32_t(v));
    }
    return block;
}

void installFormulaLogTables() {
    // Built on the first call and kept static, so the pointer handed over stays valid after the
    // return.
    static const std::vector<uint8_t> block = makeLabelerBlock(makeFormulaLogTables());
    warithInit(block.data(), block.size());
}

}  // namespace grammar
