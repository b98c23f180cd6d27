// The counter letters of the unit table, derived from the dictionary's
// sound-change fields of its counters: how the number before a counter
// changes its end (fConType), whether the counter's first mora has voiced
// or p forms (iType), and its accent joining (aConType, or for loanwords
// its own accent).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace dic::lex {

// The fields of one counter row that the letters come from.
struct CounterRow {
    std::string orth;
    std::string pron;
    std::string iType;     // e.g. ホ混合, カ濁, フ半濁, *
    std::string iForm;     // 基本形, 濁音形, 半濁音形, *
    std::string fConType;  // e.g. B1S6SjShS,B1S8SjShS
    std::string aConType;  // e.g. C3
    std::string aType;     // the counter's own accent, e.g. 3
    std::string goshu;     // 漢, 和, 外, ...
    int cost = 0;
};

struct UnitRecord {
    int number = 0;
    std::string key;
    std::string pron;
};

// Four letters: accent mode, final-change row, initial-change row, accent
// row. `rows` holds every counter row of the unit's key.
std::string counterLettersFor(const UnitRecord& unit, const std::vector<CounterRow>& rows);

// The generated table text: one "{unit, "letters"}," line per unit.
std::string counterLettersTable(const std::vector<UnitRecord>& units,
                                const std::map<std::string, std::vector<CounterRow>>& rowsByKey);

}  // namespace dic::lex
