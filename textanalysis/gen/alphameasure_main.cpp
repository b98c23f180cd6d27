// Reads the held-out loanwords by the compiled-in Latin-word rules and
// prints how many come out exactly as the dictionary reads them, and the
// mora error (edit distance over the dictionary's morae).
//
// Usage: textanalysis_alphameasure <alphaheldout.txt> [--misses]
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "textanalysis/gen/alphameasure.h"

int main(int argc, char** argv) {
    const bool misses = argc == 3 && std::strcmp(argv[2], "--misses") == 0;
    if (argc < 2 || argc > 3 || (argc == 3 && !misses)) {
        std::fprintf(stderr, "usage: textanalysis_alphameasure <alphaheldout.txt> [--misses]\n");
        return 2;
    }
    std::vector<dic::lex::Loanword> words;
    std::string error;
    if (!dic::lex::readHeldOut(argv[1], &words, &error)) {
        std::fprintf(stderr, "textanalysis_alphameasure: %s\n", error.c_str());
        return 1;
    }
    const dic::lex::AlphaFigures f =
        dic::lex::measureRules(words, dic::builtinAlphaRules(), misses ? &std::cout : nullptr);
    std::printf(
        "held-out loanwords: %d\nexact: %d (%.1f %%)\nmora error: %.1f %% (%d of %d morae)\n"
        "no reading: %d\naccent also right: %d of the exact\n",
        f.words, f.exact, f.words > 0 ? 100.0 * f.exact / f.words : 0.0, 100 * f.moraError(), f.errors, f.morae,
        f.refused, f.accents);
    return 0;
}
