// Accent-phrase readings: the chosen phrase candidate split into phrases of
// at most 25 morae, each read into a record with its mora codes, accent
// units, ending segments, word entries and junction features.
#pragma once

#include <cstdint>
#include <memory>

#include "textanalysis/inflection.h"
#include "textanalysis/lexicon.h"
#include "textanalysis/morphcandidate.h"
#include "textanalysis/numberwords.h"
#include "textanalysis/phrasebuilder.h"
#include "textanalysis/slotpool.h"

namespace dic {

class SentenceBuffer;
struct NumberGroup;

inline constexpr int kPhraseReadingSlots = 707;
inline constexpr int kNoPhrase = kPhraseReadingSlots;
inline constexpr int kAccentUnits = 15;
inline constexpr int kWordEntries = 15;

// Phrase-end kinds.
enum PhraseEndKind : uint8_t {
    kEndRunsOn = 1,
    kEndTag = 2,
    kEndComma = 3,  // also no sentence mark
    kEndFullStop = 4,
    kEndQuestion = 5,
    kEndExclamation = 6,
};

// Word types of the word entries.
inline constexpr uint8_t kWordTypeEnding = 9;
inline constexpr uint8_t kWordTypeOuterEnding = 10;
inline constexpr uint8_t kWordTypeNone = 255;

struct AccentUnit {
    uint8_t morae = 0;
    uint8_t accent = 0;  // the mora after which the pitch falls, 0 for none
    int16_t position = -1;
};

struct WordEntry {
    int16_t startMora = 0;
    uint8_t type = kWordTypeNone;
};

struct PhraseReading {
    int16_t next = kNoPhrase;  // the following record of the sentence
    int16_t slot = kNoPhrase;
    uint8_t lastEnding = 0;
    uint8_t endKind = kEndRunsOn;
    uint8_t morae = 0;
    uint16_t length = 0;
    uint8_t hiraganaCount = 0;
    uint8_t type = 0;
    uint8_t firstWord = 0;
    uint8_t unitCount = 0;
    AccentUnit units[kAccentUnits];
    uint8_t segmentCount = 0;
    AccentUnit segments[kAccentUnits];  // the units the endings start
    uint8_t codes[kMaxPhraseMorae] = {};
    uint8_t featuresA[4] = {};
    uint8_t featuresB[6] = {};
    int32_t positionValue = 0;
    uint8_t wordCount = 0;
    WordEntry words[kWordEntries];
};

using PhraseReadingPool = SlotPool<PhraseReading, kPhraseReadingSlots>;

// How the piece the candidate belongs to ends.
struct PhraseEnd {
    bool reachesEnd = false;  // the candidate runs to the end of the piece
    char mark = '\0';         // the piece's mark: '\0', '.', ',', '?', '!' or '`'
};

// The records one call made, in order, chained by `next`.
struct PhraseRun {
    int first = kNoPhrase;
    int last = kNoPhrase;
    int count = 0;
};

struct PhraseCounters {
    int words = 0;
    int morae = 0;
};

// The last word of the next phrase among words [firstWord, lastWord] of a
// candidate with `estimate` morae, or -1 when there is no split point.
using SplitPointRule = int (*)(const PhraseCandidate& candidate, int firstWord, int lastWord, int estimate);

// Reads a phrase's number words (and the unit words after them) into
// groups; 0, or -1 when they cannot be read.
using NumberWordsReader = int (*)(const CandidateWord* words, int count, const OverflowReadings& overflow,
                                  NumberGroups* out, const NumberOptions& options);

// The accent category of a class row.
enum AccentCategory : uint8_t {
    kCategoryPrefix = 2,
    kCategorySuffix = 3,
    kCategoryFour = 4,
    kCategorySeven = 7,
    kCategoryEight = 8,
    kCategoryContent = 11,
    kCategoryOther = 12,
};
int accentCategory(const FeatureRow& row);
// The word type of a class, for the word entries.
uint8_t wordTypeOfClass(int wordClass);

class PhraseReader {
public:
    PhraseReader(const SentenceBuffer& sentence, const LexiconTables& lexicon, const EndingTables& endings,
                 OverflowReadings& overflow, PhraseReadingPool& pool);
    ~PhraseReader();
    PhraseReader(const PhraseReader&) = delete;
    PhraseReader& operator=(const PhraseReader&) = delete;
    void setTables(const LexiconTables& lexicon, const EndingTables& endings) {
        lexicon_ = &lexicon;
        endings_ = &endings;
        indexClasses();
    }

    // Splits the chosen candidate and reads its phrases: 0, -1 when no
    // record or overflow reading is free, -6 for a phrase over 25 morae. On
    // success the selector is cleared; on failure the records of this call
    // are released again.
    int makePhrases(const PhraseCandidate& chosen, const PhraseEnd& end, SplitPointRule split, int* tableSelector,
                    PhraseRun* made, PhraseCounters* counters);

    // The number reader (a test seam; the module's reader by default).
    void setNumberReader(NumberWordsReader reader) { numberReader_ = reader; }
    // The number mode and the spell-out mode the lattice was built with.
    void setNumberOptions(const NumberOptions& options) { numberOptions_ = options; }

    // Reads phrase `number` of `count` into a new record appended to `run`.
    int readPhrase(int number, int count, const PhraseCandidate& phrase, const PhraseEnd& end, int selector,
                   PhraseRun* run, PhraseCounters* counters);

private:
    struct Ending;
    struct Reading;
    struct Scratch;
    // Number words stand in by their digits while a candidate is split;
    // returns the reading length of the last one.
    int standInNumbers(PhraseCandidate& work) const;
    int estimateMorae(const PhraseCandidate& work, int selector) const;
    static bool readsAsItIs(const PhraseCandidate& candidate);
    // Every field the reading uses is set: `part` may hold an earlier part.
    void splitPart(const PhraseCandidate& work, int from, int to, bool withEndings, int numberCodes,
                   PhraseCandidate& part) const;
    PhraseReading* takeRecord(PhraseRun* run);
    void releaseRun(PhraseRun* run);
    int readNumberPhrase(const PhraseCandidate& phrase, const PhraseEnd& end, bool last, int selector, PhraseRun* run,
                         PhraseCounters* counters);
    int readOrdinary(PhraseReading& r, const PhraseCandidate& phrase, bool last, const PhraseEnd& end, int selector,
                     PhraseCounters* counters);
    // `records`: those of the phrase's endings, none null.
    int writeCodes(PhraseReading& r, const PhraseCandidate& phrase, int selector, const uint8_t* const* records,
                   Ending* endings);
    void setFeatures(PhraseReading& r, const PhraseCandidate& phrase, int selector);
    void finishEndings(PhraseReading& r, const PhraseCandidate& phrase, const Ending* endings, int wordMorae);
    int readLeadingGroups(const PhraseCandidate& phrase, int from, const NumberGroups& groups, PhraseRun* run,
                          PhraseCounters* counters, PhraseCandidate* rest);
    bool replaceNumberWords(PhraseCandidate& phrase, int from, int to, const NumberGroup& group);
    bool setSubwordReading(CandidateWord& w, const uint8_t* codes, int n);
    const uint8_t* wordReading(const CandidateWord& w) const;
    const uint8_t* record(int selector, uint16_t offset) const;
    void indexClasses();

    const SentenceBuffer& sentence_;
    const LexiconTables* lexicon_;
    const EndingTables* endings_;
    OverflowReadings& overflow_;
    PhraseReadingPool& pool_;
    NumberWordsReader numberReader_;
    NumberOptions numberOptions_;
    // What a word of each class reads as, from the lexicon's rows once.
    struct ClassReading {
        uint8_t category = 0;  // accentCategory
        uint8_t wordType = 0;  // wordTypeOfClass
    };
    static constexpr int kClasses = 256;
    ClassReading classes_[kClasses];
    // The working arrays of a reading, kept so that only the entries used are set up.
    std::unique_ptr<Scratch> scratch_;
};

}  // namespace dic
