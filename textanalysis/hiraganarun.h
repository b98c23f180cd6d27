// The re-reading of a finished sentence's runs of one-character hiragana
// phrases: the lexicon could not split such a run, so it is read again from
// its end through the second ending table as one word followed by a chain
// of endings, and the run's phrases are replaced by that one candidate.
#pragma once

#include <cstdint>
#include <vector>

#include "textanalysis/charutil.h"
#include "textanalysis/inflection.h"
#include "textanalysis/lexicon.h"
#include "textanalysis/phrasebuilder.h"
#include "textanalysis/phrasereader.h"
#include "textanalysis/sentencebuffer.h"

namespace dic {

// One character of a chosen phrase, as the sentence buffer gave it.
struct PhraseChar {
    SjisChar c = 0;
    uint8_t charClass = 0;
    int16_t textPosition = 0;
    int32_t secondPosition = 0;
};

// The characters each phrase record of the sentence covers, by pool slot:
// the pieces they came from are gone when the sentence is finished.
class PhraseTexts {
public:
    PhraseTexts();
    void clear();
    void set(int slot, const PhraseChar* chars, int count);
    // The characters of `slot` (none for a slot never set).
    const PhraseChar* chars(int slot, int* count) const;

private:
    std::vector<PhraseChar> chars_;
    int first_[kPhraseReadingSlots];
    int count_[kPhraseReadingSlots];
    // The slots given a count since the last clear: a sentence sets few of them.
    std::vector<int16_t> setSlots_;
};

// The phrase list of a sentence: its first and last record (kNoPhrase when
// empty), linked through the records' `next`.
struct PhraseChain {
    int head = kNoPhrase;
    int last = kNoPhrase;
};

class HiraganaRunReader {
public:
    static constexpr int kMaxRunMorae = 25;
    static constexpr int kMaxRunCharacters = 25;
    static constexpr int kMaxChains = 16;
    static constexpr int kMaxRunCopy = 694;

    HiraganaRunReader(const LexiconTables& lexicon, const EndingTables& endings, PhraseReader& reader,
                      PhraseReadingPool& pool, OverflowReadings& overflow);
    HiraganaRunReader(const HiraganaRunReader&) = delete;
    HiraganaRunReader& operator=(const HiraganaRunReader&) = delete;

    // Re-reads every run of the chain once; a run that cannot be re-read
    // ends the pass and keeps its phrases.
    void reread(PhraseChain* chain, PhraseTexts* texts, PhraseCounters* counters);

private:
    struct Run {
        int first = kNoPhrase;
        int last = kNoPhrase;
        int before = kNoPhrase;  // the record before the run
        PhraseChar chars[kMaxRunCopy];
        int length = 0;
    };
    struct Chain {
        int result = -1;  // the ending next to the word
        int characters = 0;
        int endings = 0;
    };
    struct WordKind {
        uint8_t wordClass = 0;
        uint16_t accent = 0;
    };

    int findStart(const PhraseChain& chain, int* before) const;
    bool collectRun(int start, int before, const PhraseChain& chain, const PhraseTexts& texts, Run* run) const;
    Chain bestChain(const Run& run);
    WordKind wordKindOf(const Run& run, int wordLength, const Chain& chain, int morae) const;
    bool buildCandidate(const Run& run, const Chain& chain, PhraseCandidate* out) const;
    bool replace(const Run& run, const PhraseCandidate& candidate, PhraseChain* chain, PhraseTexts* texts,
                 PhraseCounters* counters);

    const LexiconTables& lexicon_;
    const EndingTables& endings_;
    PhraseReader& reader_;
    PhraseReadingPool& pool_;
    OverflowReadings& overflow_;  // the reader's
    SentenceBuffer scratch_;      // the run in reverse order
    EndingSearch search_;
    Run run_;
};

}  // namespace dic
