// The rules of one set grouped by the character of the work text that their
// pattern can start at, so that a pass tries at each position only the
// rules that may match there, still in rule order. Built once per set: at
// compile time for the built-in sets, when a set is packed for the others.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dic {

inline constexpr int kAlphaLeadBuckets = 256;

// What an '@' in a pattern matches: a consonant or the end mark.
constexpr bool isAlphaConsonantOrEnd(char c) {
    for (const char* p = "bcdfgjklmnpstvz#"; *p != '\0'; ++p) {
        if (*p == c) return true;
    }
    return false;
}

// Whether rule k may match at a character `c`: a suffix rule ('!' and more)
// and a lone '!' at any, an '@' lead at a consonant or the end mark, any
// other lead only at itself; an empty pattern never matches.
constexpr bool alphaLeadAdmits(const char* patterns, const uint16_t* offsets, int k, int c) {
    if (offsets[k + 1] == offsets[k]) return false;
    const char lead = patterns[offsets[k]];
    if (lead == '!') return true;
    if (lead == '@') return isAlphaConsonantOrEnd(static_cast<char>(c));
    return static_cast<unsigned char>(lead) == c;
}

// Rule k's buckets, each passed to `visit` in increasing order.
template <typename Visit>
constexpr void forEachAlphaBucket(const char* patterns, const uint16_t* offsets, int k, Visit visit) {
    if (offsets[k + 1] == offsets[k]) return;
    const char lead = patterns[offsets[k]];
    if (lead != '!' && lead != '@') {
        visit(static_cast<unsigned char>(lead));
        return;
    }
    for (int c = 0; c < kAlphaLeadBuckets; ++c) {
        if (alphaLeadAdmits(patterns, offsets, k, c)) visit(c);
    }
}

// What rule k's pattern needs at the second and third character it
// matches: the characters (bits 8-15 and 0-7) under a mask (bits 16-31)
// that is 0 where any may stand; 0 for a suffix rule, which is matched at
// the end mark instead.
constexpr uint32_t alphaFollowing(const char* patterns, const uint16_t* offsets, int k) {
    const int length = offsets[k + 1] - offsets[k];
    const char* pattern = patterns + offsets[k];
    if (length == 0 || pattern[0] == '!') return 0;
    auto literal = [&](int i) -> uint32_t {
        if (i >= length || pattern[i] == '@' || pattern[i] == '!') return 0;
        return static_cast<unsigned char>(pattern[i]);
    };
    const uint32_t need = literal(1) << 8 | literal(2);
    const uint32_t mask = (literal(1) != 0 ? 0xFF00u : 0) | (literal(2) != 0 ? 0xFFu : 0);
    return mask << 16 | need;
}

// Entries the index of `rules` rules needs.
constexpr size_t alphaIndexEntries(const char* patterns, const uint16_t* offsets, int rules) {
    size_t n = 0;
    for (int k = 0; k < rules; ++k) forEachAlphaBucket(patterns, offsets, k, [&n](int) { ++n; });
    return n;
}

// Fills `bucketOffsets` (kAlphaLeadBuckets + 1: bucket c spans entries
// bucketOffsets[c] to bucketOffsets[c + 1]) and `entries`
// (alphaIndexEntries of them) with rule numbers in rule order, and
// `following`, beside the entries, with each entry's alphaFollowing.
constexpr void buildAlphaIndex(const char* patterns, const uint16_t* offsets, int rules, uint32_t* bucketOffsets,
                               uint16_t* entries, uint32_t* following) {
    for (int c = 0; c <= kAlphaLeadBuckets; ++c) bucketOffsets[c] = 0;
    for (int k = 0; k < rules; ++k) forEachAlphaBucket(patterns, offsets, k, [&](int c) { ++bucketOffsets[c + 1]; });
    for (int c = 0; c < kAlphaLeadBuckets; ++c) bucketOffsets[c + 1] += bucketOffsets[c];
    uint32_t fill[kAlphaLeadBuckets] = {};
    for (int c = 0; c < kAlphaLeadBuckets; ++c) fill[c] = bucketOffsets[c];
    for (int k = 0; k < rules; ++k) {
        const uint32_t follows = alphaFollowing(patterns, offsets, k);
        forEachAlphaBucket(patterns, offsets, k, [&](int c) {
            following[fill[c]] = follows;
            entries[fill[c]++] = static_cast<uint16_t>(k);
        });
    }
}

}  // namespace dic
