/*
 * Scores the Latin-word rules against a list of words whose readings are known. readHeldOut turns
 * tab-separated lines into Loanword records, writeHeldOut writes the same three columns, and
 * measureRules reads each spelling by the rules and compares the mora codes with the dictionary's
 * by edit distance. Errors and morae are summed over the list, so long words weigh more in the
 * mora error than short ones.
 */
#include "textanalysis/gen/alphameasure.h"

#include <algorithm>
#include <fstream>

#include "textanalysis/gen/sourcetext.h"

namespace dic::lex {

namespace {

// Keeps a single row of the distance table: until it is overwritten, row[j] still belongs to the
// previous i, and diagonal saves the previous row's entry for j - 1. For {1,2,3} against {1,3} the
// row goes 0 1 2, then 1 0 1, then 2 1 1, then 3 2 1, so the distance is 1.
int editDistance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

}  // namespace

void writeHeldOut(std::ostream& out, const std::string& header, const std::vector<Loanword>& words) {
    out << header;
    for (const Loanword& w : words) out << w.spelling << '\t' << w.pron << '\t' << w.accent << '\n';
}

bool readHeldOut(const std::string& path, std::vector<Loanword>* out, std::string* error) {
    out->clear();
    return readSourceLines(path, error, [&](std::string_view line, int, std::string* message) {
        const std::vector<std::string_view> f = splitTabs(line);
        Loanword w;
        const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
        if (f.size() != 3 || f[0].empty() || f[0].size() > 16 || !std::all_of(f[0].begin(), f[0].end(), letter)) {
            *message = "expected spelling, pronunciation and accent";
            return false;
        }
        w.spelling = std::string(f[0]);
        w.pron = std::string(f[1]);
        if (!parseNumber(f[2], 10, 99, &w.accent) || !loanwordReading(w.pron, &w.reading)) {
            *message = "bad pronunciation or accent";
            return false;
        }
        out->push_back(std::move(w));
        return true;
    });
}

AlphaFigures measureRules(const std::vector<Loanword>& words, const AlphaRules& rules, std::ostream* misses) {
    AlphaFigures f;
    for (const Loanword& w : words) {
        uint8_t codes[kAlphaMaxMorae];
        int accent = 0;
        const int n = readLatinKey(w.spelling.c_str(), rules, codes, kAlphaMaxMorae, &accent);
        // A failed reading becomes an empty one, so its distance is the full length of the
        // expected reading.
        const std::vector<uint8_t> read(codes, codes + std::max(n, 0));
        ++f.words;
        f.morae += static_cast<int>(w.reading.size());
        f.refused += n <= 0;
        const int distance = editDistance(read, w.reading);
        f.errors += distance;
        if (distance == 0) {
            ++f.exact;
            f.accents += accent == w.accent;
        } else if (misses != nullptr) {
            std::string spelled;
            codesToSpelling(read, &spelled);
            std::string expected;
            codesToSpelling(w.reading, &expected);
            *misses << w.spelling << '\t' << expected << '\t' << spelled << '\n';
        }
    }
    return f;
}

}  // namespace dic::lex
