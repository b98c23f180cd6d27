// Chooses the lexicon source text of textanalysis/data/ from the rows of
// the dictionary's lexicon CSV.
#pragma once

#include <cstddef>
#include <istream>
#include <map>
#include <string>

#include "textanalysis/gen/ipadicranks.h"

namespace dic::lex {

struct ExtractCounts {
    size_t rows = 0;
    size_t mainEntries = 0;
    size_t mainKeys = 0;
    size_t alignedKanji = 0;  // kanji read by alignment with compounds
    size_t secondRanked = 0;  // readings ranked by the second dictionary
    size_t lexiconB = 0;
    size_t lexiconC = 0;
    size_t latin = 0;
    size_t fold = 0;
    size_t endings = 0;  // records of the first ending table
    size_t units = 0;
};

// Reads the CSV and writes main.txt, lexb.txt, lexc.txt, latin.txt,
// fold.txt, features.txt, endings.txt and units.txt into `folder` (table E
// has a generator of its own, textanalysis_symbols). False with
// "line N: message" for a malformed row, or when a file cannot be written.
// `second`, when given, holds a second dictionary's ranks and words
// (ipadicranks.h).
bool extractLexicon(std::istream& csv, const std::string& folder, ExtractCounts* counts, std::string* error,
                    const SecondDictionary* second = nullptr);

}  // namespace dic::lex
