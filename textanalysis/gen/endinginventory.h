// The ending inventory and the unit table, chosen from the rows of the
// dictionary's lexicon CSV: the conjugation suffixes of verbs and
// adjectives, the forms of the auxiliaries and the particles, each under
// the ending number of its role, and the counters.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "textanalysis/gen/endingdata.h"

namespace dic::lex {

class EndingExtractor {
public:
    // One CSV row (fields as splitUnidicLine gives them).
    void row(const std::vector<std::string>& f, int cost);
    // The text of endings.txt.
    std::string endingsText() const;
    // The text of units.txt.
    std::string unitsText() const;
    size_t endingCount() const;
    size_t unitCount() const;

private:
    struct Form {
        std::string key;  // UTF-8 hiragana
        std::string pron;
        int cost = 0;
    };
    void suffixRow(const std::vector<std::string>& f, int number);
    std::vector<std::pair<int, Form>> chosenEndings() const;

    // (number, key, pron) of conjugation suffixes -> rows seen.
    std::map<std::tuple<int, std::string, std::string>, int> suffixes_;
    // number -> key -> the cheapest row's form.
    std::map<int, std::map<std::string, Form>> words_;
    // (key, pron) -> (0 for a counter suffix, else 1; key length; cheapest cost).
    using CounterRank = std::tuple<int, int, int>;
    std::map<std::pair<std::string, std::string>, CounterRank> counters_;
};

}  // namespace dic::lex
