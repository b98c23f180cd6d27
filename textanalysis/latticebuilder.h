// The morpheme lattice of the current piece: the candidate array and the
// lookups that fill it from the compiled-in lexicons.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textanalysis/charutil.h"
#include "textanalysis/lexicon.h"
#include "textanalysis/morphcandidate.h"
#include "textanalysis/sentencebuffer.h"

namespace dic {

// The word whose reading the input gives, at a position in given-reading mode.
struct GivenWord {
    const SjisChar* spelling = nullptr;
    int length = 0;  // characters
    const uint8_t* reading = nullptr;
    int readingLength = 0;
    uint8_t accent = 255;
};

// A reading hypothesis of the kana composition, looked up in table D.
struct ReadingHypothesis {
    uint8_t codes[kMaxEntryMorae + 1] = {};
    int length = 0;      // mora codes
    int characters = 0;  // characters covered from the start position
    bool beganWithKatakana = false;
};

struct LexiconCResult {
    uint8_t reading[kMaxEntryMorae] = {};
    uint8_t readingLength = 0;
    uint8_t characters = 0;
};

class LatticeBuilder {
public:
    static constexpr int kLexiconCResults = 10;
    static constexpr int kLexiconCEntriesPerNode = 5;

    LatticeBuilder(const SentenceBuffer& sentence, OverflowReadings& overflow, const LexiconTables& tables)
        : sentence_(sentence), overflow_(overflow), tables_(&tables) {}

    // Each search appends its hits from `slot` on and returns their number.
    int searchMainLexicon(int slot, int position, int folded);
    int searchLexiconB(int slot, int position);
    int searchLexiconC(int position);  // fills lexiconCResult()
    int searchTableD(const ReadingHypothesis& hypothesis, int position, int slot);
    int searchTableE(int slot, int position);
    int searchLatinWords(int slot, int position);

    MorphCandidate& candidate(int slot) { return candidates_[slot]; }
    const MorphCandidate& candidate(int slot) const { return candidates_[slot]; }
    const LexiconCResult& lexiconCResult(int i) const { return lexiconC_[i]; }
    const LexiconTables& tables() const { return *tables_; }
    void setTables(const LexiconTables& tables) {
        tables_ = &tables;
        keptTables_ = nullptr;
    }

    // Given-reading mode for the position being built (null: off).
    void setGivenWord(const GivenWord* given) { given_ = given; }
    void setSpellOut(bool on) { spellOut_ = on; }

private:
    struct PageWalk {
        int hits = 0;
        bool earlierPages = false;
        int depth = 1;
    };
    // The main-lexicon walks of a piece are the same each time its lattice
    // is built again: the nodes whose entries a walk emitted are kept per
    // start position and folding, and emitted again without the walk.
    struct EmitCall {
        const uint8_t* page = nullptr;
        int16_t node = 0;
        int16_t last = 0;  // the position of the node's character
        uint8_t depth = 0;
        uint8_t hiragana = 0;
    };
    struct KeptWalk {
        int16_t first = 0;
        int16_t count = -1;  // -1: not kept
    };
    static constexpr int kKeptCalls = 512;

    SjisChar inputAt(int position, bool folded) const;
    bool foldingChanges(int position);
    bool spellingMatches(int position, int length) const;
    int findMainPage(SjisChar c1, SjisChar c2) const;
    PageWalk walkPage(int page, int slot, int position, bool folded);
    int emitMainEntries(const uint8_t* page, int node, int depth, int hiragana, int slot, int last, int start);
    int walkMainLexicon(int slot, int position, bool folded);
    // Drops what was kept for another piece or other tables.
    void syncKept();
    // The kept walk of (position, folded), or null; drops the kept walks of another piece.
    const KeptWalk* keptWalk(int position, bool folded);
    // Writes one candidate from a lexicon entry; false when it was dropped.
    bool fillFromEntry(int slot, const uint8_t* entry, int surface, int hiragana, int start, uint16_t kind);
    template <typename Visit> void walkBucket(const uint8_t* bucket, int position, bool folded, Visit&& visit) const;
    // `pairs`: the records' first two characters, or null to read them.
    int searchGroups(const uint8_t* group, const GroupRecords& records, const uint32_t* pairs, int slot, int position,
                     const SjisChar* key, int keyLength, bool latin);
    // Writes one candidate from a table E or Latin-word record; false when it was dropped.
    bool fillFromRecord(int slot, const uint8_t* record, int position);
    // searchGroups for Latin words over a group whose records are in the
    // order of their characters.
    int searchOrderedGroup(const uint8_t* group, const GroupRecords& records, int slot, int position,
                           const SjisChar* key, int keyLength);
    void fillPosition(MorphCandidate& c, int start) const;
    // The searches past their first checks, which most positions fail.
    int lexiconBHits(int slot, int position);
    int tableEHits(int slot, int position);
    int latinWordHits(int slot, int position);

    const SentenceBuffer& sentence_;
    OverflowReadings& overflow_;
    const LexiconTables* tables_;
    const GivenWord* given_ = nullptr;
    bool spellOut_ = false;
    MorphCandidate candidates_[kCandidateSlots];
    LexiconCResult lexiconC_[kLexiconCResults];
    int lexiconCCount_ = 0;
    static constexpr int kFoldingUnknown = -2;
    KeptWalk kept_[SentenceBuffer::kPieceSlots][2] = {};
    int keptEnd_ = 0;                    // the positions below hold every kept walk
    int lastFolding_ = kFoldingUnknown;  // the last position of the piece whose character folds, or -1
    EmitCall keptCalls_[kKeptCalls];
    int keptCallCount_ = 0;
    uint32_t keptSerial_ = 0;
    const LexiconTables* keptTables_ = nullptr;
    bool recording_ = false;
    bool recordFull_ = false;
};

}  // namespace dic
