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
    // The spellings (UTF-8) of the first table's endings.
    std::set<std::string> endingKeys() const;
    size_t endingCount() const;
    size_t unitCount() const;

private:
    struct Form {
        std::string key;  // UTF-8 hiragana
        std::string pron;
        int cost = 0;
        std::string cForm;
        std::string aConType;     // the dictionary's accent combination type
        std::vector<int> types;   // what it follows when not what its number does (a suffix: its types)
        std::vector<int> costly;  // of them, those that make it costly
    };
    void suffixRow(const std::vector<std::string>& f, int number, int type);
    void kahenRow(const std::vector<std::string>& f, int cost);
    std::vector<std::pair<int, Form>> chosenEndings() const;
    void countingRow(const std::vector<std::string>& f, int cost, bool changedForm);

    // (number, key, pron) of conjugation suffixes -> rows seen per type.
    std::map<std::tuple<int, std::string, std::string>, std::map<int, int>> suffixes_;
    // 来's stem types -> the cost and reading of their cheapest bare row;
    // (number, key, pron, stem reading) of its suffixes.
    std::map<int, std::pair<int, std::string>> kahenStems_;
    std::set<std::tuple<int, std::string, std::string, std::string>> kahenSuffixes_;
    // (role, conjugation form, voiced after a sound change) -> key -> the
    // cheapest row's form.
    std::map<std::tuple<size_t, std::string, bool>, std::map<std::string, Form>> words_;
    // (key, pron) -> (group: counter suffix, counting noun suffix, noun; key length; cheapest cost).
    using CounterRank = std::tuple<int, int, int>;
    std::map<std::pair<std::string, std::string>, CounterRank> counters_;
    // counters_ and the noun suffixes that count.
    std::map<std::pair<std::string, std::string>, CounterRank> allCounters() const;
    // The (key, pron) of counters that count with native numerals.
    std::set<std::pair<std::string, std::string>> nativeCounters_;
    // One-kanji Sino-Japanese noun suffixes (冊 サツ, 人 ニン): (key, pron)
    // -> cheapest cost; the pronunciations of the nouns for the number of
    // them (冊 -> 冊数 サッスー), by the suffix's key.
    std::map<std::pair<std::string, std::string>, int> nounSuffixes_;
    std::map<std::string, std::set<std::string>> numberNouns_;
};

}  // namespace dic::lex
