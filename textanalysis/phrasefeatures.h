// The feature bytes of an accent phrase that the junctions between phrases
// are judged by: the junction features of a candidate (features A of a
// read phrase) and features B.
#pragma once

#include <cstdint>

#include "textanalysis/connectionrules.h"
#include "textanalysis/inflection.h"
#include "textanalysis/lexicon.h"
#include "textanalysis/phrasebuilder.h"

namespace dic {

// A word that may close a phrase without an ending.
bool canEndBare(const FeatureRow& row);

enum class FeatureUse {
    kCandidate,  // the junction features of a candidate
    kReading,    // features A of a read phrase
};

// The four bytes (cleared here) over the words from `firstWord`. For a
// reading, *refusedEnd tells that the last word may not end the phrase on
// its accent.
void junctionBytes(const PhraseCandidate& phrase, int firstWord, const LexiconTables& lexicon, FeatureUse use,
                   uint8_t features[4], bool* refusedEnd);

// The ending feature rule of ending `number` on features A; true when the
// ending marks the phrase for the ending row rule of features B.
bool applyEndingFeature(uint8_t features[4], int number);

// Features B (six bytes, cleared here): the bare rule without endings, else
// the phrase row of the last ending with the ending row rule.
void phraseFeaturesB(const PhraseCandidate& phrase, int firstWord, const LexiconTables& lexicon,
                     const EndingTables& endings, int selector, uint8_t features[6]);

}  // namespace dic
