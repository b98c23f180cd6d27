// The three log tables of the weight arithmetic computed from their
// formulas, and labeler blocks that carry them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace grammar {

// S[0] is -log10(0): the tables store this finite stand-in, large enough to
// mark "no difference" yet small enough that x - S[0] stays in 32 bits for
// every weight a grammar produces.
inline constexpr int32_t kLogSubInfinity = 900000000;

struct FormulaLogTables {
    std::vector<int32_t> m;  // M[i] = round(1e8 log10((i + 100) / 100)), i = 0..900
    std::vector<int32_t> a;  // A[k] = round(1e8 log10(1 + 10^(k / 1000))), k = 0..8000
    std::vector<int32_t> s;  // S[k] = round(-1e8 log10(1 - 10^(-k / 1000))), S[0] stand-in
};

FormulaLogTables makeFormulaLogTables();

// A labeler block: 40 header words (the table lengths in words 20 to 22 and
// their byte offsets in words 37 to 39, little-endian), then M, A and S.
// A length other than -1 is written in place of the real one (damaged blocks).
std::vector<uint8_t> makeLabelerBlock(const FormulaLogTables& tables, int32_t mLength = -1, int32_t aLength = -1,
                                      int32_t sLength = -1);

// Sets a 32-bit little-endian word of a block.
void putWordLe(std::vector<uint8_t>& block, size_t word, uint32_t value);

// Installs formula tables into the weight arithmetic (once per process).
void installFormulaLogTables();

}  // namespace grammar
