// The sentence analyser: takes the engine's text (with the readings the
// text gives for its words), cuts it piece by piece, and for each piece
// builds the lattice, the paths and the phrase candidates, chooses phrases
// with a look-ahead of one candidate and reads them, until a sentence is
// ready for prosody and output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "textanalysis/connectionrules.h"
#include "textanalysis/hiraganarun.h"
#include "textanalysis/inflection.h"
#include "textanalysis/morphlattice.h"
#include "textanalysis/phrasebuilder.h"
#include "textanalysis/phrasereader.h"
#include "textanalysis/prosodybuilder.h"
#include "textanalysis/sayas.h"
#include "textanalysis/sentencebuffer.h"
#include "textanalysis/zeroedarray.h"

namespace dic {

class RomImpl;
class RomSettings;

// Results of SentenceAnalyser::step.
enum StepResult : int {
    kStepContinue = 0,
    kStepInputEnd = 1,
    kStepMoreText = 2,
    kStepStopped = 5,
    kStepLatticeFailed = -20,
    kStepFailed = -8,
};

class SentenceAnalyser {
public:
    static constexpr int kKeptEnds = 3;
    static constexpr int kPerEnd = 4;

    explicit SentenceAnalyser(RomImpl& engine);
    SentenceAnalyser(const SentenceAnalyser&) = delete;
    SentenceAnalyser& operator=(const SentenceAnalyser&) = delete;

    // Starts a new analysis on the text (null: none); false when memory runs out.
    bool setText(const char* text, size_t length);
    // Continues with `text`, which starts with the unread rest (see rest()).
    bool appendText(const char* text, size_t length);
    // The part of the text not yet handed out.
    const char* rest(size_t* length) const;

    // One sentence step (StepResult); flag 1: no more text will come.
    int step(int flag);

    bool sentenceReady() const { return ready_; }
    // Tags could not be stored: the sentence goes out with all waiting tags.
    bool flushTags() const { return flushTags_; }
    // The chosen phrases of the sentence as the prosody stage reads them.
    void collectPhrases(std::vector<ProsodyPhrase>& out) const;
    // After an output: drops what was consumed, clears the sentence. True
    // when the end of the text was reached (the text is released).
    bool endOutput();
    // Drops the text, the words and every tag.
    void reset();

    SentenceBuffer& sentence() { return sentence_; }
    // The lattice and the number reader must agree: the lattice cuts a
    // number into digit runs the reader then reads.
    void setSpellOut(int mode) {
        lattice_.setSpellOut(mode != 0);
        reader_.setNumberOptions({0, mode != 0});
    }

    // The split-point rule: the word index that ends the next phrase of
    // `candidate` between `firstWord` and `lastWord`, or -1.
    static int splitPoint(const PhraseCandidate& candidate, int firstWord, int lastWord, int estimate);

private:
    // Expands the typed fields of text[from..]; text and length then name
    // the expanded text, kept in storage. False when memory runs out.
    bool expandFields(const char** text, size_t* length, size_t from, std::unique_ptr<char[]>* storage);

    struct Ends {
        int count = 0;
        int position[kKeptEnds] = {};
        int size[kKeptEnds] = {};
        int candidate[kKeptEnds][kPerEnd] = {};
    };

    int analysePiece();
    bool buildLattice();
    // Whether some kept end is a position the lattice has no words from.
    bool lacksWordsAt(const Ends& ends) const;
    bool extendLattice(const Ends& ends, int from);
    // The sets are built without their words (see WordSource).
    int buildSet(int start, PhraseCandidate* set, WordSource* sources);
    int buildFrom(int start, PhraseCandidate* set, WordSource* sources);
    void keepEnds(const PhraseCandidate* set, int count, Ends* ends) const;
    // The words of the candidates of the kept ends, which a step may read:
    // before the lattice is built again.
    void writeEndWords(PhraseCandidate* set, WordSource* sources, const Ends& ends);
    // The longest candidate (its words written), the cheapest after the last
    // one read; `known`: one of the longest, or -1.
    int longest(PhraseCandidate* set, WordSource* sources, int count, int known);
    static int longestNext(const PhraseCandidate* set, int count);
    // A candidate of the current set and the longest of its end's set after it.
    struct Pair {
        int end = 0;
        int earlier = 0;  // index in the current set
        int length = 0;
    };
    static int orderPairs(const PhraseCandidate* current, const Ends& ends, PhraseCandidate* const* endSets,
                          const int* setCount, const int* next, Pair* pairs);
    // The pair chosen, with the junction worked out for it (end -1: none).
    // The words of the candidates weighed are written from their sources.
    struct PairChoice {
        int end = -1;
        int earlier = -1;
        PhraseBuilder::JunctionLeft left;  // of current[earlier]
        JunctionScore score;               // with the longest candidate after it
    };
    PairChoice pickPair(PhraseCandidate* current, WordSource* sources, const Ends& ends,
                        PhraseCandidate* const* endSets, WordSource* const* endSources, const int* setCount,
                        const int* next) const;
    int makePhrases(const PhraseCandidate& candidate);
    // The candidate just read, for its junction with the next set: kept
    // whole, or as what the look-ahead worked out of it and of the next
    // set's candidate `joined`.
    void keepRead(const PhraseCandidate& candidate);
    void keepRead(const PairChoice& pick, int joined);
    // What the junction with the candidate read last takes off set[i].
    int joinAdjustment(const PhraseBuilder::JunctionLeft& left, const PhraseCandidate* set, int i) const;
    void closeSentence(uint8_t endType);
    // The sentence is ready: its one-kana runs are re-read first (once).
    void finishSentence();
    void recordTexts(const PhraseCandidate& candidate, const PhraseRun& run);
    void markGiven();
    void takeWaitingSpellOut();
    bool scan(const char* text, size_t length, size_t from, std::unique_ptr<char[]>* out, size_t* outLength);
    bool hasWords() const { return last_ != kNoPhrase; }
    void clearWords();

    RomImpl& engine_;
    std::unique_ptr<char[]> text_;
    size_t length_ = 0;
    size_t handedOut_ = 0;  // bytes of text_ before the sentence buffer's current text
    std::vector<uint8_t> annotations_;
    bool annotated_ = false;  // annotations_ marks some byte as given a reading
    bool ready_ = false;
    bool flushTags_ = false;

    SentenceBuffer sentence_;
    OverflowReadings overflow_;
    LatticeBuilder lookups_;
    EndingSearch endings_;
    MorphLattice lattice_;
    ConnectionRules rules_;
    PhraseBuilder builder_;
    std::unique_ptr<PhraseReadingPool> pool_;
    PhraseReader reader_;
    PhraseTexts texts_;
    bool textsKept_ = false;                               // texts_ holds something since it was last cleared
    PhraseChar recordChars_[SentenceBuffer::kPieceSlots];  // recordTexts' scratch, kept to spare its set-up
    HiraganaRunReader rereader_;
    bool finished_ = false;
    int selector_ = 0;
    PhraseCounters counters_;
    int head_ = kNoPhrase;
    int last_ = kNoPhrase;
    ZeroedArray<PhraseCandidate> sets_;  // the current set and one per kept end
    ZeroedArray<WordSource> sources_;    // of the candidates in sets_
    // The last candidate read, for the junction adjustment of the next set.
    struct LastRead {
        bool any = false;        // a candidate was read since the words were cleared
        bool leftKnown = false;  // `left` holds its side of the junction, else `candidate` is kept
        PhraseCandidate candidate;
        PhraseBuilder::JunctionLeft left;
        int joined = -1;  // the candidate of the next set whose junction is `score`
        JunctionScore score;
    };
    LastRead lastRead_;
    GivenWord given_[MorphLattice::kPositions];
    std::vector<SjisChar> givenChars_[MorphLattice::kPositions];
    SayAsExpander sayAs_;
};

}  // namespace dic
