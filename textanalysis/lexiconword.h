// The main lexicon's entries of one whole word, for callers that hold the
// word's characters rather than a sentence position to search from.
#pragma once

#include <cstdint>

#include "textanalysis/charutil.h"
#include "textanalysis/lexicon.h"

namespace dic {

// The entries of a word: `count` entries from `first`, each 4 bytes plus its
// reading (the lexicon-entry layout), none reaching past `end`.
struct MainLexiconWord {
    const uint8_t* first = nullptr;
    const uint8_t* end = nullptr;
    int count = 0;
};

// The entries stored for exactly the `n` characters of `key`; count 0 when
// the main lexicon holds no such word.
MainLexiconWord findMainLexiconWord(const LexiconTables& tables, const SjisChar* key, int n);

}  // namespace dic
