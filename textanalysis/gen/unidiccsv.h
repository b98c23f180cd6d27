// Reads the rows of the dictionary's lexicon CSV: surface, left and right
// ids, cost, then the 29 features its dicrc names; fields holding a comma
// are quoted.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace dic::lex {

enum UnidicColumn : int {
    kColSurface = 0,
    kColCost = 3,
    kColPos1 = 4,
    kColPos2,
    kColPos3,
    kColPos4,
    kColCType,
    kColCForm,
    kColLForm,
    kColLemma,
    kColOrth,
    kColPron,
    kColOrthBase,
    kColPronBase,
    kColGoshu,
    kColIType,
    kColIForm,  // the initial change: 基本形, 濁音形, 半濁音形
    kColAType = 28,
    kColAConType,
    kColAModType,
    kUnidicColumns = 33,
};

// Whether a row is an ordinary noun suffix (接尾辞-名詞的-一般: 冊, 人 ニン),
// which the dictionary keeps apart from its counters even where it counts.
inline bool isNounSuffixRow(const std::vector<std::string>& f) {
    return f[kColPos1] == "接尾辞" && f[kColPos2] == "名詞的" && f[kColPos3] == "一般";
}

// How a counter's aConType joins the accent of the number before it (its
// first value): C2 and C3 put it on the counter's first mora, C4 leaves the
// whole unaccented, the others keep it at the number's end.
enum class CounterAccentJoin { kCounterFirstMora, kUnaccented, kNumberEnd };
CounterAccentJoin counterAccentJoin(std::string_view aConType);

// Splits one line into fields; false with a message for an unterminated
// quote, text after a closing quote or a wrong number of fields.
bool splitUnidicLine(std::string_view line, std::vector<std::string>* fields, std::string* error);

// Hands every non-empty row of the CSV to `row` (a final CR dropped); stops
// at the first row that does not split or that `row` refuses, with "line N: "
// before the message. *rows counts the rows handed over.
bool forEachUnidicRow(std::istream& csv,
                      const std::function<bool(const std::vector<std::string>& fields, std::string* error)>& row,
                      size_t* rows, std::string* error);

}  // namespace dic::lex
