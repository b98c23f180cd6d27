// The held-out loanwords of the Latin-word rules and how the rules read
// them against the dictionary's readings.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "textanalysis/alpharules.h"
#include "textanalysis/gen/alphaderive.h"

namespace dic::lex {

struct AlphaFigures {
    int words = 0;
    int exact = 0;    // the same mora codes
    int refused = 0;  // no reading (a failed pass)
    int morae = 0;    // of the dictionary's readings
    int errors = 0;   // mora edit distance, summed
    int accents = 0;  // exact words whose accent matches too
    double moraError() const { return morae > 0 ? static_cast<double>(errors) / morae : 0.0; }
};

// "spelling<TAB>pronunciation<TAB>accent" lines, '#' comments.
void writeHeldOut(std::ostream& out, const std::string& header, const std::vector<Loanword>& words);
bool readHeldOut(const std::string& path, std::vector<Loanword>* out, std::string* error);

// Reads every word by the rules; `misses` (optional) gets a line per word
// not read exactly.
AlphaFigures measureRules(const std::vector<Loanword>& words, const AlphaRules& rules, std::ostream* misses);

}  // namespace dic::lex
