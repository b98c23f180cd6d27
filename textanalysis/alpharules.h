// The two rewrite passes that read a Latin-letter word: spelling to a
// kana-like romanisation with an accent mark, then romanisation to mora
// codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dic {

// One ordered rule table: three string pools (patterns, outputs, rests)
// with 16-bit start offsets, one more than there are rules, so that rule k
// spans offsets[k] to offsets[k + 1].
struct AlphaRuleSet {
    const char* patterns = nullptr;
    const char* outputs = nullptr;
    const char* rests = nullptr;
    const uint16_t* patternOffsets = nullptr;
    const uint16_t* outputOffsets = nullptr;
    const uint16_t* restOffsets = nullptr;
    const int16_t* priorities = nullptr;
    const int16_t* modes = nullptr;
    int offsetCount = 0;  // rules + 1
    // Optional index (alpharuleindex.h): the rules that may match at a work
    // text character c are leadRules[leadOffsets[c]] to
    // leadRules[leadOffsets[c + 1]]. Without it a pass tries every rule.
    // leadFollowing, beside leadRules, holds what a rule's pattern needs at
    // the next two characters (alphaFollowing), a quick reject.
    const uint32_t* leadOffsets = nullptr;
    const uint16_t* leadRules = nullptr;
    const uint32_t* leadFollowing = nullptr;

    int rules() const { return offsetCount > 0 ? offsetCount - 1 : 0; }
};

// Set 1 (spelling to romanisation) and set 2 (romanisation to mora codes).
struct AlphaRules {
    AlphaRuleSet spelling;
    AlphaRuleSet syllables;
};

// The compiled-in rule sets (constant data).
const AlphaRules& builtinAlphaRules();

enum AlphaResult : int {
    kAlphaOk = 0,
    kAlphaNoRule = 16,
    kAlphaTooLong = 20,
};

inline constexpr int kAlphaMaxInput = 26;
inline constexpr int kAlphaMaxMorae = 24;
// Pass 2 writes three characters per mora; pass 1's saved suffixes may
// follow. Room for both, and the end of the string.
inline constexpr int kAlphaOutputCapacity = kAlphaMaxMorae * 3 + 64;

// One rewrite pass over `input` (NUL-terminated). `accent` carries the
// accent position: in, a position in the input or -1; out, a position in
// `output`. Returns 0, 16 when no rule matches at some point, 20 when the
// input is longer than 26 characters or the output would not fit.
int applyRules(const char* input, const AlphaRuleSet& set, int* accent, char* output, size_t capacity);

// Reads a key of 1 to 16 Latin letters (either case) by both passes. Writes
// up to `capacity` mora codes; returns their number, or -(result) when a
// pass fails or the reading has more than `capacity` morae. `accent` gets
// the accent (mora count from 1).
int readLatinKey(const char* key, const AlphaRules& rules, uint8_t* codes, int capacity, int* accent);

}  // namespace dic
