// The lattice build of one piece: for each position where a word may start,
// the hits of every source appended to the candidate array in a fixed order,
// and the readers of words that no lexicon holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textanalysis/alpharules.h"
#include "textanalysis/connectionrules.h"
#include "textanalysis/inflection.h"
#include "textanalysis/kepthits.h"
#include "textanalysis/latinreadings.h"
#include "textanalysis/latticebuilder.h"
#include "textanalysis/sentencebuffer.h"
#include "textanalysis/unittable.h"

namespace dic {

// Start marks of the sentence positions.
enum StartMark : uint8_t {
    kMarkNone = 0,
    kMarkWordEnds = 1,
    kMarkPassStart = 2,
    kMarkNumberEnds = 3,
};

inline constexpr uint8_t kClassStartNode = 0;
inline constexpr uint8_t kClassNoReading = 9;
inline constexpr uint8_t kClassUnlisted = 117;
inline constexpr uint8_t kClassSingleKana = 122;
inline constexpr uint8_t kClassNumber = 124;
inline constexpr uint8_t kClassUnit = 125;
inline constexpr uint8_t kClassGiven = 126;

class UserDictAccess;

class MorphLattice {
public:
    static constexpr int kPositions = SentenceBuffer::kPieceSlots + 1;
    static constexpr int kNumberCodes = 16;
    static constexpr int kUnitResults = 3;
    static constexpr int kHypotheses = 15;
    static constexpr int kMaxKatakanaMorae = 24;

    MorphLattice(const SentenceBuffer& sentence, LatticeBuilder& lookups, EndingSearch& endings,
                 OverflowReadings& overflow, const UnitTable& units)
        : sentence_(sentence), lookups_(lookups), endings_(endings), overflow_(overflow), units_(&units) {}

    // Builds the lattice of the current piece; 0 (the user dictionary's
    // lookup allocates nothing and cannot fail). The overflow readings
    // belong to the sentence: the caller clears them.
    int build();

    uint8_t startMark(int position) const { return marks_[position]; }
    void setStartMark(int position, uint8_t mark) { marks_[position] = mark; }
    // The given-reading byte of a position (0, 1, 2) and, for 1, its word.
    void setGiven(int position, uint8_t byte, const GivenWord* word);
    void clearGiven();
    void setSpellOut(bool on) {
        spellOut_ = on;
        lookups_.setSpellOut(on);
    }
    void setNumberMode(int mode) { numberMode_ = mode; }
    // The engine's user-dictionary access; its active dictionary is asked first.
    void setUserDictionary(const UserDictAccess* access) { userDict_ = access; }
    void setUnits(const UnitTable& units) { units_ = &units; }
    // The rules that read Latin-letter words (null: every letter by its name).
    void setAlphaRules(const AlphaRules* rules) { latinReadings_.reset(rules); }

    int count() const { return count_; }
    const MorphCandidate& candidate(int i) const { return lookups_.candidate(i); }
    LatticeView view() const { return {&lookups_.candidate(0), count_, &overflow_}; }

private:
    struct Position;
    bool buildPosition(int i);
    KeptHits::Key keptHitsKey() const;
    int keptOrSearched(int slot, int i);
    int searchSources(int slot, int i, const GivenWord* given);
    bool soundChangeAfterKanji(int i) const;
    int writeStartNode(int slot, int i);
    int numberStep(int slot, int i);
    int givenFilter(int from, int n, const GivenWord& given);
    int givenCandidate(int slot, int i, const GivenWord& given);
    // Marks the end positions of [from, from + n); false when the array is full.
    bool markReachable(int from, int n);
    int compose(int slot, int i);
    int fallbacks(int slot, int i, int base, int n, bool* katakanaSkipped);
    int katakanaReading(int i, uint8_t* out, int limit, int* taken, int* accent) const;
    int singleKanaReading(int i, uint8_t* out, int* taken) const;
    int katakanaWord(int slot, int i);
    int singleKana(int slot, int i);
    int singleLetter(int slot, int i);
    int noReading(int slot, int i);
    int unitWords(int slot, int i);
    bool properWord(const MorphCandidate& c) const;
    SjisChar charAt(int i) const { return i >= 0 && i < sentence_.pieceLength() ? sentence_.charAt(i) : 0; }
    int classAt(int i) const { return i >= 0 && i < sentence_.pieceLength() ? sentence_.classAt(i) : kClassNone; }
    MorphCandidate& slot(int s) { return lookups_.candidate(s); }
    void place(MorphCandidate& c, int start) const;

    const SentenceBuffer& sentence_;
    LatticeBuilder& lookups_;
    EndingSearch& endings_;
    OverflowReadings& overflow_;
    const UnitTable* units_;
    UnitIndex unitIndex_;
    const UserDictAccess* userDict_ = nullptr;
    LatinReadings latinReadings_;
    KeptHits keptHits_;
    static_assert(KeptHits::kPositions == kPositions);
    uint8_t marks_[kPositions] = {};
    uint8_t given_[kPositions] = {};
    const GivenWord* givenWords_[kPositions] = {};
    bool spellOut_ = false;
    int numberMode_ = 0;
    int count_ = 0;
    SjisChar repetition_ = 0;
    bool hasRepetition_ = false;
    bool afterPunctuation_ = false;
};

}  // namespace dic
