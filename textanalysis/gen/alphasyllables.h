// The rule rows of the Latin-word reader as the generator handles them, the
// syllable set (set 2) keyed by the romanisation that set 1 writes, and the
// writer of a rule set as pools and offsets.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace dic::lex {

struct AlphaRule {
    std::string pattern;
    std::string output;
    std::string rest;
    int priority = 0;
    int mode = 0;
};

// Set 2: every romanised syllable to its mora code as three characters
// (row digits, vowel digit or '$'), longest patterns first.
std::vector<AlphaRule> syllableRules();

// The romanisation of mora codes that set 2 reads back to the same codes;
// false for a code no syllable writes.
bool codesToSpelling(const std::vector<uint8_t>& codes, std::string* out);

// The same romanisation, mora by mora (the places where a rule's output may
// begin or end: between morae, and between a consonant and its vowel).
bool codesToMorae(const std::vector<uint8_t>& codes, std::vector<std::string>* out);

// Checks a rule set for rows the reader cannot use; a message per fault.
std::vector<std::string> validateRules(const std::vector<AlphaRule>& rules);

// Writes the set as C++ definitions named k<Name>Patterns, k<Name>Outputs,
// k<Name>Rests, k<Name>PatternOffsets, ..., k<Name>Priorities, k<Name>Modes.
void writeRuleSet(std::ostream& out, const std::string& name, const std::string& header,
                  const std::vector<AlphaRule>& rules);

}  // namespace dic::lex

#include "textanalysis/alpharules.h"

namespace dic::lex {

// A rule set packed into owned pools with its index, usable by the
// run-time reader.
class PackedRuleSet {
public:
    explicit PackedRuleSet(const std::vector<AlphaRule>& rules);
    PackedRuleSet(const PackedRuleSet&) = delete;
    PackedRuleSet& operator=(const PackedRuleSet&) = delete;
    const AlphaRuleSet& set() const { return set_; }

private:
    std::string patterns_, outputs_, rests_;
    std::vector<uint16_t> patternOffsets_, outputOffsets_, restOffsets_;
    std::vector<int16_t> priorities_, modes_;
    std::vector<uint32_t> leadOffsets_;
    std::vector<uint16_t> leadRules_;
    std::vector<uint32_t> leadFollowing_;
    AlphaRuleSet set_;
};

}  // namespace dic::lex
