// Writes the lexicon source text of textanalysis/data/ from the
// dictionary's lexicon CSV (lex_3_1.csv or a fixture of its columns) and,
// when given, the source CSV folder of a second dictionary whose costs
// rank the words as well.
//
// Usage: textanalysis_lexextract <lexicon CSV> <output folder> [<second dictionary folder>]
#include <cstdio>
#include <fstream>
#include <string>

#include "textanalysis/gen/ipadicranks.h"
#include "textanalysis/gen/lexextractor.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr,
                     "usage: textanalysis_lexextract <lexicon CSV> <output folder> [<second dictionary folder>]\n");
        return 2;
    }
    std::ifstream csv(argv[1], std::ios::binary);
    if (!csv) {
        std::fprintf(stderr, "textanalysis_lexextract: %s: cannot be read\n", argv[1]);
        return 1;
    }
    std::string error;
    dic::lex::SecondDictionary second;
    size_t secondRows = 0;
    if (argc == 4 && !dic::lex::readIpadicRanks(argv[3], &second, &secondRows, &error)) {
        std::fprintf(stderr, "textanalysis_lexextract: %s\n", error.c_str());
        return 1;
    }
    dic::lex::ExtractCounts counts;
    if (!dic::lex::extractLexicon(csv, argv[2], &counts, &error, argc == 4 ? &second : nullptr)) {
        std::fprintf(stderr, "textanalysis_lexextract: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::printf(
        "%zu rows: main lexicon %zu entries of %zu keys (%zu kanji aligned from compounds), "
        "lexicon B %zu, lexicon C %zu, Latin words %zu, folding pairs %zu, endings %zu, units %zu\n",
        counts.rows, counts.mainEntries, counts.mainKeys, counts.alignedKanji, counts.lexiconB, counts.lexiconC,
        counts.latin, counts.fold, counts.endings, counts.units);
    if (argc == 4) {
        std::printf("second dictionary: %zu rows, %zu keys ranked, %zu readings ranked by them\n", secondRows,
                    second.ranks.size(), counts.secondRanked);
    }
    return 0;
}
