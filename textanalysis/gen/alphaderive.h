// Rule set 1 of the Latin-word reader, derived from the dictionary's
// loanwords whose lemma carries the English spelling: the spellings are
// aligned with the romanised readings, and the chunks that recur become
// rules beside the rows every reader has (the given rows and the letter
// names of spelled words).
#pragma once

#include <cstdint>
#include <istream>
#include <set>
#include <string>
#include <vector>

#include "textanalysis/gen/alphasyllables.h"

namespace dic::lex {

struct Loanword {
    std::string spelling;  // lower-case letters, 1 to 16
    std::string pron;      // katakana, UTF-8
    std::vector<uint8_t> reading;
    int accent = 0;
};

// One word per spelling (the cheapest row) from the goshu 外 rows whose
// lemma ends in "-<spelling>"; false with a message for a malformed line.
bool collectLoanwords(std::istream& csv, std::vector<Loanword>* out, std::string* error);

// Mora codes of a katakana pronunciation (UTF-8), at most 24; false when it
// is no katakana or longer.
bool loanwordReading(const std::string& pron, std::vector<uint8_t>* out);

// Splits `count` words, none a key of `excluded`, evenly over the sorted
// list into *heldOut; the rest go to *training.
void holdOut(const std::vector<Loanword>& words, const std::set<std::string>& excluded, size_t count,
             std::vector<Loanword>* training, std::vector<Loanword>* heldOut);

std::vector<AlphaRule> givenSpellingRules();
// Upper-case letters (spelled words) by their names; W is a given row.
std::vector<AlphaRule> letterNameRules();

// The whole of set 1, `total` rules in table order: suffix rules, then
// longer patterns before shorter ones.
std::vector<AlphaRule> spellingRules(const std::vector<Loanword>& training, size_t total);

}  // namespace dic::lex
