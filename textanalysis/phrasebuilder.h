// Accent-phrase candidates: every word path alone or followed by a chain of
// inflectional endings, with its cost, type and junction features.
#pragma once

#include <cstdint>

#include "textanalysis/connectionrules.h"
#include "textanalysis/inflection.h"
#include "textanalysis/lexicon.h"
#include "textanalysis/morphcandidate.h"

namespace dic {

class SentenceBuffer;

inline constexpr int kPhraseCandidateSlots = 686;
inline constexpr int kPhraseWords = 10;
inline constexpr int kPhraseEndings = 15;
inline constexpr int kMaxPhraseMorae = 25;

// Candidate types.
enum PhraseType : uint8_t {
    kPhrasePlain = 0,
    kPhraseWithKana = 1,
    kPhraseKanaWord = 2,  // a longer hiragana word of a noun-like class
    kPhraseKanaEndings = 3,
    kPhraseKanaOther = 4,
    kPhraseOneKana = 5,
    kPhraseOneKanaMarked = 6,  // its class has B3.0x20
    kPhraseNumber = 9,
    kPhraseReread = 10,  // a hiragana run re-read with the second ending table
};

// Bit 7 of an ending entry's number: the outermost ending, costly.
inline constexpr uint8_t kEndingOuterCostly = 0x80;

struct CandidateWord {
    uint8_t readingLength = 0;
    uint16_t accent = 0;
    uint8_t surfaceLength = 0;
    uint8_t flags = 0;  // WordFlag
    // Up to kInlineMorae codes, or the overflow entry number for longer readings.
    uint8_t reading[kInlineMorae] = {};
    uint8_t wordClass = 0;  // or its replacement class
    int16_t textPosition = 0;
    int16_t start = 0;  // piece position
};

struct CandidateEnding {
    uint8_t number = 0;  // 7 bits and kEndingOuterCostly
    uint16_t recordOffset = 0;
    uint8_t length = 0;
    int16_t lastPosition = 0;
    int16_t textPosition = 0;

    int endingNumber() const { return number & 0x7F; }
};

struct PhraseCandidate {
    uint16_t length = 0;  // characters of the words and endings
    uint8_t cost = 0;
    uint8_t type = kPhrasePlain;
    uint8_t wordCount = 0;
    uint8_t readingLength = 0;
    uint8_t endingCount = 0;
    uint8_t hiraganaCount = 0;
    int32_t positionValue = 0;
    int16_t start = 0;  // piece position of the first word
    CandidateWord words[kPhraseWords];
    CandidateEnding endings[kPhraseEndings];

    int end() const { return start + length; }
};

// A candidate's counts and totals without its words and endings, which are
// read only up to wordCount and endingCount and so are never cleared.
inline void clearHead(PhraseCandidate& c) {
    c.length = 0;
    c.cost = 0;
    c.type = kPhrasePlain;
    c.wordCount = 0;
    c.readingLength = 0;
    c.endingCount = 0;
    c.hiraganaCount = 0;
    c.positionValue = 0;
    c.start = 0;
}

// Where the words of a candidate built without them come from: the lattice
// candidates of its path. Good while that lattice stays.
struct WordSource {
    uint16_t candidates[kPhraseWords] = {};
    bool pending = false;  // the words are not written yet
};

// The cost a junction takes off a candidate when the two join, and the
// highest bonus of a pair.
inline constexpr int kJoinAdjustment = 3;
inline constexpr int kJunctionBonus = 6;

// What the look-ahead weighs at the junction of two neighbouring candidates.
struct JunctionScore {
    bool forbidden = false;
    int adjustment = 0;  // kJoinAdjustment when the two join
    int bonus = 0;       // 0, 3 or kJunctionBonus by the junction's weight
};

// Whether a kanji standing alone refuses the っ て ending after it.
bool inSingleKanjiList(SjisChar c);

// The replacement class of an ending-class word (B1.0x01), or its own class.
uint8_t replacementClass(const LexiconTables& tables, uint8_t wordClass);

class PhraseBuilder {
public:
    PhraseBuilder(const SentenceBuffer& sentence, const LexiconTables& lexicon, const EndingTables& endings,
                  EndingSearch& search)
        : sentence_(sentence), lexicon_(&lexicon), endings_(&endings), search_(search) {
        indexClasses();
        forgetSearches();
    }
    void setTables(const LexiconTables& lexicon, const EndingTables& endings) {
        lexicon_ = &lexicon;
        endings_ = &endings;
        indexClasses();
        forgetSearches();
    }
    // The ending table the records are read from (the search's selector).
    void setTableSelector(int selector) {
        selector_ = selector != 0 ? 1 : 0;
        forgetSearches();
    }
    // A new piece starts: the ending chains found are kept for all its
    // builds (they depend on the piece's text alone), until the next call.
    // Otherwise they are kept for one build.
    void keepSearchesForPiece();

    // The candidates of the paths of the last search of `rules`, into `out` (kPhraseCandidateSlots
    // entries); returns their count. With `sources` (as many entries), the
    // words are left out and sources[i] tells where those of out[i] are:
    // most candidates are never read word by word. With `farthest` > 0 the
    // candidates that end before the `farthest` farthest ends of the set are
    // left out (they still count against the slots); the others keep their order.
    int build(const ConnectionRules& rules, const LatticeView& lattice, PhraseCandidate* out,
              WordSource* sources = nullptr, int farthest = 0);
    // The words of a candidate built with `source`, on the lattice it was built on.
    // Inline: most calls find the words written already.
    void writeWords(const LatticeView& lattice, WordSource& source, PhraseCandidate& c) const {
        if (source.pending) writePendingWords(lattice, source, c);
    }

    void junctionFeatures(uint8_t features[4], const PhraseCandidate& candidate) const;
    static void endingFeatures(uint8_t features[6], int endingNumber, uint8_t flag);
    // What the junction reads of the earlier candidate, for many later ones.
    struct JunctionLeft {
        uint8_t features[6] = {};
        int lastEnding = 0;
        bool mayClose = false;
    };
    JunctionLeft junctionLeft(const PhraseCandidate& earlier) const;
    // What the junction reads of the later candidate, for many earlier ones.
    struct JunctionRight {
        uint8_t features[4] = {};
    };
    JunctionRight junctionRight(const PhraseCandidate& later) const;
    JunctionScore junction(const JunctionLeft& earlier, const JunctionRight& later) const;
    JunctionScore junction(const JunctionLeft& earlier, const PhraseCandidate& later) const {
        return junction(earlier, junctionRight(later));
    }
    JunctionScore junction(const PhraseCandidate& earlier, const PhraseCandidate& later) const {
        return junction(junctionLeft(earlier), later);
    }

private:
    // What the words of a class give a candidate, read from the lexicon's rows once.
    struct ClassInfo {
        FeatureRow row;
        uint8_t replacement = 0;  // replacementClass()
        bool number = false;      // makes the candidate a number
        bool prefix = false;      // a path ending in it gives no candidate
        bool bare = false;        // canEndBare()
        Mask mask;                // of the endings that may follow
        uint8_t maskId = 0;       // the first class with this mask
    };
    // What a candidate takes from the chain of endings that ends in one
    // result, summed once for a search's results: chains share their inner links.
    struct ChainSums {
        bool usable = false;  // kPhraseEndings at most, every record readable
        uint8_t count = 0;
        int16_t first = 0;  // the result next to the word
        uint16_t length = 0;
        uint16_t hiragana = 0;
        int16_t morae = 0;
        int16_t peakMorae = 0;  // the most that the outermost endings of the chain add
        uint8_t cost = 0;
    };
    // The results of a search after a word and their chains.
    struct Endings {
        const EndingResult* results = nullptr;
        const ChainSums* chains = nullptr;
        int count = 0;
    };
    // The farthest distinct ends of the candidates made so far, farthest first.
    struct FarEnds {
        static constexpr int kMost = 8;
        int keep = 0;  // 0: every candidate is kept
        int count = 0;
        int ends[kMost] = {};
        // Whether a candidate ending at `end` cannot end among the kept ends of the whole set.
        bool beaten(int end) const { return keep > 0 && count == keep && end < ends[keep - 1]; }
        void add(int end);
    };
    // Calls take(endings, chain) for each candidate of the path that the set
    // keeps, in the set's order: the path's words with the chain ending in
    // result `chain` of `endings` (-1: none).
    template <typename Take> void eachCandidate(const WordPath& path, const LatticeView& lattice, Take&& take);
    int fromPath(const WordPath& path, const LatticeView& lattice, PhraseCandidate* out, WordSource* sources,
                 int count);
    // The chains after a word of class `word` at `position`.
    Endings endingsAfter(const ClassInfo& word, int position);
    // Out of line: most paths find their endings kept.
    [[gnu::noinline]] Endings searchEndings(const ClassInfo& word, int position);
    // The search's results from kept_[keptCount_] on are kept for later builds.
    void keepSearch(uint8_t maskId, int position, int found);
    // The sums of every result's chain; a result links only to earlier ones.
    void sumChains(const EndingResult* results, int count, ChainSums* chains) const;
    // The endings of the chain ending in result `last` and their totals, into `c`.
    static void addChain(const Endings& endings, int last, PhraseCandidate& c);
    void forgetSearches();
    // The counts and totals of the path's words, without the words, and where those are.
    void writeHead(const WordPath& path, const LatticeView& lattice, PhraseCandidate& c, WordSource& source) const;
    void writePendingWords(const LatticeView& lattice, WordSource& source, PhraseCandidate& c) const;
    void writeWord(const MorphCandidate& m, CandidateWord& w) const;
    void indexClasses();
    bool refusedAfterKanji(const MorphCandidate& w, const EndingResult& first) const;
    // A godan stem followed by a kana of another row (行 of 行く before わ).
    bool refusedAfterStem(const MorphCandidate& w, int end) const;
    // `first`: the lattice candidate of its first word.
    void setType(PhraseCandidate& c, const MorphCandidate& first) const;
    bool mayClose(const PhraseCandidate& c) const;
    FeatureRow rowOf(int wordClass) const { return FeatureRow::of(*lexicon_, wordClass); }
    const uint8_t* record(uint16_t offset) const;

    const SentenceBuffer& sentence_;
    const LexiconTables* lexicon_;
    const EndingTables* endings_;
    EndingSearch& search_;
    int selector_ = 0;
    static constexpr int kClasses = 256;
    ClassInfo classes_[kClasses];
    PhraseCandidate base_;   // the totals of the current path's words
    WordSource baseSource_;  // and where they are
    int made_ = 0;           // candidates of the current build, with those left out
    FarEnds far_;
    // The ending searches kept, chained by place.
    struct KeptSearch {
        uint8_t mask = 0;  // ClassInfo::maskId
        int next = -1;     // the next kept search at the same place
        int first = 0;     // in kept_
        int count = 0;
    };
    static constexpr int kKeptSearches = 256;
    static constexpr int kKeptResults = 1024;
    static constexpr int kKeptPlaces = 64;
    bool keptForPiece_ = false;
    int16_t searchesAt_[kKeptPlaces] = {};  // the last kept search there, or -1
    KeptSearch searches_[kKeptSearches];
    int searchCount_ = 0;
    EndingResult kept_[kKeptResults];
    ChainSums keptChains_[kKeptResults];
    int keptCount_ = 0;
    ChainSums searchChains_[EndingSearch::kResultSlots];  // of results not kept
};

}  // namespace dic
