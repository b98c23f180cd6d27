// Writes data/counterletters.inc, the counter letters of the units in
// data/units.txt, from the counter rows of the dictionary's lexicon CSV.
//
// Usage: textanalysis_counterletters <lex_3_1.csv> <data folder>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "textanalysis/gen/counterletters.h"
#include "textanalysis/gen/unidiccsv.h"

namespace {

using dic::lex::CounterRow;
using dic::lex::UnitRecord;

// Positions in the vector that splitUnidicLine fills, counted from 0.
constexpr int kColIType = 17;
constexpr int kColIForm = 18;
constexpr int kColFConType = 22;

// Appends one record per line and ignores columns after the third. A line that ends right after
// the second tab is refused, because getline then finds nothing left to extract for the
// pronunciation.
bool readUnitRecords(const std::string& path, std::vector<UnitRecord>* out) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        UnitRecord u;
        std::string number;
        if (!std::getline(fields, number, '\t') || !std::getline(fields, u.key, '\t') ||
            !std::getline(fields, u.pron, '\t')) {
            return false;
        }
        u.number = std::stoi(number);
        out->push_back(u);
    }
    return true;
}

// Groups the rows by spelling, so all forms and readings of one key end up in the same list, as
// the letter derivation needs them together.
bool readCounterRows(const std::string& path, std::map<std::string, std::vector<CounterRow>>* out, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::string line;
    std::vector<std::string> f;
    // The noun suffixes that count (冊, 人 ニン) have no counter rows: their
    // suffix rows stand in, for the keys that have no counter row.
    std::map<std::string, std::vector<CounterRow>> suffixRows;
    while (std::getline(in, line)) {
        if (!dic::lex::splitUnidicLine(line, &f, error)) return false;
        const bool counter = f[dic::lex::kColPos3] == "助数詞" || f[dic::lex::kColPos3] == "助数詞可能";
        // A row that passes both tests is filed as a counter, because the counter flag alone
        // chooses the map below.
        if (!counter && !dic::lex::isNounSuffixRow(f)) continue;
        CounterRow r;
        r.orth = f[dic::lex::kColOrth];
        r.pron = f[dic::lex::kColPron];
        r.iType = f[kColIType];
        r.iForm = f[kColIForm];
        r.fConType = f[kColFConType];
        r.aConType = f[dic::lex::kColAConType];
        r.aType = f[dic::lex::kColAType];
        r.goshu = f[dic::lex::kColGoshu];
        r.cost = std::stoi(f[dic::lex::kColCost]);
        (counter ? *out : suffixRows)[r.orth].push_back(r);
    }
    // This has to wait until the whole file is read, as a key's counter row may come after its
    // suffix rows. try_emplace leaves an existing key alone: a key with one counter row and three
    // suffix rows keeps just the counter row.
    for (auto& [key, rows] : suffixRows) out->try_emplace(key, std::move(rows));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: textanalysis_counterletters <lex_3_1.csv> <data folder>\n");
        return 2;
    }
    const std::string folder = argv[2];
    std::vector<UnitRecord> units;
    if (!readUnitRecords(folder + "/units.txt", &units)) {
        std::fprintf(stderr, "textanalysis_counterletters: cannot read %s/units.txt\n", folder.c_str());
        return 1;
    }
    std::map<std::string, std::vector<CounterRow>> rows;
    std::string error;
    if (!readCounterRows(argv[1], &rows, &error)) {
        std::fprintf(stderr, "textanalysis_counterletters: %s\n", error.c_str());
        return 1;
    }
    // The text is complete before the output is opened, because opening truncates it; a failed
    // read above returns with the former table still in place.
    const std::string text = dic::lex::counterLettersTable(units, rows);
    std::ofstream out(folder + "/counterletters.inc", std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings out write errors that buffering would hide until the destructor, and it
    // also reports a failed open.
    if (!out.flush()) {
        std::fprintf(stderr, "textanalysis_counterletters: cannot write %s/counterletters.inc\n", folder.c_str());
        return 1;
    }
    std::printf("counter letters: %zu units\n", units.size());
    return 0;
}
