#include "textanalysis/gen/counterletters.h"

#include <algorithm>
#include <set>

#include "textanalysis/gen/unidiccsv.h"

namespace dic::lex {

namespace {

// The numbers a fConType alternative changes, by the change: 'S' the
// geminate form (一 いっ), 'W' the native reading (四 よ), 'G' the other
// reading of 七 and 九 (しち, く), 'D' a native reading with an added
// geminate (四 よっ). Number letters: digits, j 十, h 百.
struct NumberChanges {
    std::set<char> geminate;
    std::map<char, std::string> forms;
};

NumberChanges parseFirstAlternative(const std::string& field) {
    NumberChanges out;
    if (field.empty() || field == "*") return out;
    std::string first = field.substr(0, field.find(','));
    // A leading letter is the form of the numbers not listed.
    size_t k = 1;
    while (k < first.size()) {
        const char number = first[k++];
        std::string form;
        while (k < first.size() && first[k] >= 'A' && first[k] <= 'Z') form += first[k++];
        out.forms[number] = form;
        if (form == "S") out.geminate.insert(number);
    }
    return out;
}

// The final-change row whose geminate columns (1, 6, 8, 十, 百) match the
// set best: exact first, else the row sharing the most with the fewest
// extras.
char geminateRow(const std::set<char>& g) {
    struct Row {
        char letter;
        std::set<char> numbers;
    };
    static const Row kRows[] = {
        {'f', {'6', '8', 'j', 'h'}}, {'g', {'1', '6', '8', 'j', 'h'}},
        {'h', {'1', '8', 'j'}},      {'i', {'6', 'j', 'h'}},
        {'j', {'1', 'j'}},           {'k', {'j'}},
    };
    char best = 'a';
    int bestScore = 0;
    for (const Row& r : kRows) {
        int shared = 0;
        for (char c : g) shared += r.numbers.count(c) ? 1 : 0;
        const int extra = static_cast<int>(r.numbers.size()) - shared;
        const int score = shared * 4 - extra * 3;
        if (shared > 0 && score > bestScore) {
            best = r.letter;
            bestScore = score;
        }
    }
    return best;
}

char finalRow(const NumberChanges& c) {
    if (!c.geminate.empty()) return geminateRow(c.geminate);
    auto form = [&](char n) {
        const auto it = c.forms.find(n);
        return it == c.forms.end() ? std::string() : it->second;
    };
    const bool sevenNine = form('7') == "G" || form('9') == "G";
    const std::string four = form('4');
    if (four == "D") return 'd';
    if (four == "G") return 'e';
    if (!four.empty() && four[0] == 'W') return sevenNine ? 'c' : 'b';
    return 'a';
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The cheapest row of a form of the counter (same spelling and sound-change
// type), or -1.
int formCost(const std::vector<CounterRow>& rows, const CounterRow& base, const char* form) {
    int best = -1;
    for (const CounterRow& r : rows) {
        if (r.orth == base.orth && r.iType == base.iType && r.iForm == form && (best < 0 || r.cost < best))
            best = r.cost;
    }
    return best;
}

// A voiced form this much dearer than the p form is one the text hardly
// uses: such a counter takes p after ん too (分 さんぷん, 歩 さんぽ; 本
// さんぼん, 杯 さんばい stay below, at about 1000).
constexpr int kRareVoicedForm = 1500;

// The initial-change row: a counter with voiced and p forms takes p after
// a geminate and is voiced after ん, unless its voiced form is rare, when
// it takes p after both; voiced-only counters are voiced after 三 千 万;
// p-only ones take p throughout.
char initialRow(const CounterRow& row, const NumberChanges& c, const std::vector<CounterRow>& rows) {
    if (row.iForm != "基本形") return 'a';
    if (endsWith(row.iType, "混合")) {
        const int voiced = formCost(rows, row, "濁音形");
        const int p = formCost(rows, row, "半濁音形");
        if (voiced >= 0 && p >= 0 && voiced - p >= kRareVoicedForm) return 'b';
        return c.geminate.count('1') ? 'c' : 'd';
    }
    if (endsWith(row.iType, "半濁")) return 'b';
    if (endsWith(row.iType, "濁")) return 'e';
    return 'a';
}

// By aConType (counterAccentJoin); a loanword keeps its own accent.
char accentMode(const CounterRow& row) {
    if (row.goshu == "外") {
        const char a = row.aType.empty() ? '*' : row.aType[0];
        return a >= '1' && a <= '9' ? a : '*';
    }
    switch (counterAccentJoin(row.aConType)) {
    case CounterAccentJoin::kCounterFirstMora: return '1';
    case CounterAccentJoin::kUnaccented: return '*';
    case CounterAccentJoin::kNumberEnd: return '0';
    }
    return '0';
}

const CounterRow* cheapest(const std::vector<CounterRow>& rows, const UnitRecord& unit) {
    const CounterRow* best = nullptr;
    for (const CounterRow& r : rows) {
        if (r.orth == unit.key && r.pron == unit.pron && (best == nullptr || r.cost < best->cost)) best = &r;
    }
    return best;
}

// A key that also counts days with the native reading カ (fConType D):
// after 四 its other readings become カ as well (四日 よっか).
bool countsDays(const std::vector<CounterRow>& rows) {
    return std::any_of(rows.begin(), rows.end(),
                       [](const CounterRow& r) { return r.pron == "カ" && r.fConType == "D"; });
}

}  // namespace

std::string counterLettersFor(const UnitRecord& unit, const std::vector<CounterRow>& rows) {
    const CounterRow* row = cheapest(rows, unit);
    if (row == nullptr) return "0aaa";
    const NumberChanges changes = parseFirstAlternative(row->fConType);
    std::string out;
    out += accentMode(*row);
    if (countsDays(rows)) {
        out += 'd';
        out += unit.pron == "カ" ? 'a' : 'g';
        out += 'l';
        return out;
    }
    out += finalRow(changes);
    out += initialRow(*row, changes, rows);
    out += row->goshu == "外" ? 'n' : 'a';
    return out;
}

std::string counterLettersTable(const std::vector<UnitRecord>& units,
                                const std::map<std::string, std::vector<CounterRow>>& rowsByKey) {
    static const std::vector<CounterRow> kNoRows;
    std::string out =
        "// Generated by textanalysis_counterletters from the UniDic 3.1.1 lexicon and units.txt; do not edit.\n"
        "// unit number, letters: accent mode, final-change row, initial-change row, accent row\n";
    std::vector<UnitRecord> sorted = units;
    std::sort(sorted.begin(), sorted.end(),
              [](const UnitRecord& a, const UnitRecord& b) { return a.number < b.number; });
    for (const UnitRecord& u : sorted) {
        const auto it = rowsByKey.find(u.key);
        const std::string letters = counterLettersFor(u, it == rowsByKey.end() ? kNoRows : it->second);
        out += "{" + std::to_string(u.number) + ", \"" + letters + "\"},  // " + u.key + " " + u.pron + "\n";
    }
    return out;
}

}  // namespace dic::lex
