// The accent rules of a phrase reading: words grouped into accent units by
// the compound rules, and the last unit combined with the endings by their
// accent codes.
#pragma once

#include <cstdint>

#include "textanalysis/phrasereader.h"

namespace dic {

// What the unit rules read of a word.
struct UnitWord {
    int category = 0;  // AccentCategory
    int accent = 0;
    int morae = 0;
    int16_t position = 0;
    uint8_t flags = 0;     // WordFlag
    uint8_t lastMora = 0;  // of its reading; kNoReading when it has none
};

// Groups `n` words into at most kAccentUnits units; returns their number
// (0 only without words). Every word's morae count in some unit.
int accentUnits(const UnitWord* words, int n, AccentUnit* units);

struct EndingAccent {
    int morae = 0;
    int wordClass = 0;  // 0, 1 or 2 by the ending's reading
    uint8_t code[3] = {};
    int16_t position = 0;
};

// The tail kinds of the last word.
inline constexpr int kTailPlain = 0;
inline constexpr int kTailOne = 1;
inline constexpr int kTailKind2 = 2;

struct CombinedEndings {
    AccentUnit first;                  // the last unit with the endings that joined it
    AccentUnit further[kAccentUnits];  // the units the other endings start
    int furtherCount = 0;
};

// Combines the last unit (`last`, whose first mora is codes[unitStart])
// with the endings; `codes` is the phrase's reading. Sets `first`, the
// count and the further units it counts.
void combineEndings(const AccentUnit& last, const EndingAccent* endings, int n, int tailKind, int endKind,
                    const uint8_t* codes, int codeCount, int unitStart, CombinedEndings* out);

}  // namespace dic
