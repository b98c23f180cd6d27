// The lexicon sources' hits kept by the rest of the piece they were searched
// on, across pieces and the lattice rebuilds of a piece: the sources read
// nothing before their position, and text repeats its words and phrase
// endings, so about half of the positions of a text meet a rest met before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "textanalysis/inflection.h"
#include "textanalysis/morphcandidate.h"

namespace dic {

class SentenceBuffer;

class SuffixHits {
public:
    static constexpr int kPositions = 64;
    // A power of two; two ways per set, the more recent first.
    static constexpr int kSets = 8192;
    static constexpr int kWays = 2;
    // What the kept hits and their keys may take before all are forgotten.
    static constexpr size_t kHitCapacity = size_t{1} << 16;
    static constexpr size_t kCodeCapacity = size_t{1} << 17;

    // Everything the hits depend on besides the text. The caller sets the
    // piece where they depend on more (a user dictionary, which may change
    // between pieces). The ending tables are held by value: their owner
    // may change them in place.
    struct Key {
        uint32_t pieceSerial = 0;
        const void* lexicon = nullptr;
        EndingTables endings;
        const void* endingLexicon = nullptr;
        int endingTable = 0;
        const void* userDictionary = nullptr;
        bool spellOut = false;

        bool operator==(const Key&) const = default;
    };

    // Forgets every hit kept under another key.
    void use(const Key& key);

    // Reads the current piece's rests when they are not read yet.
    void readPiece(const SentenceBuffer& sentence);

    // The hits kept for the rest of the piece from `position`, or null;
    // *count gets their number. Their place fields are those of the
    // search that made them.
    const MorphCandidate* find(int position, int* count) const;
    // Keeps a copy of the hits of the rest from `position`.
    void keep(int position, const MorphCandidate* hits, int count);

private:
    struct Slot {
        uint64_t hash;
        uint32_t codesFrom;
        uint32_t hitsFrom;
        uint8_t length;  // characters; 0: empty
        uint8_t count;
    };

    void forget();
    bool allocate();
    const Slot* findSlot(int position) const;

    Key key_;
    bool valid_ = false;
    // The current piece: a code per character (character and class) and
    // the hash of each rest; a piece whose classes do not fit is not kept.
    uint32_t pieceSerial_ = 0;
    bool pieceRead_ = false;
    bool pieceKept_ = false;
    int length_ = 0;
    uint32_t codes_[kPositions] = {};
    uint64_t hashes_[kPositions] = {};
    // kSets * kWays slots, made on first use; without them nothing is kept.
    std::unique_ptr<Slot[]> slots_;
    bool allocationFailed_ = false;
    // The codes of the pieces whose rests are kept, each piece's once (a
    // rest's codes end its piece's), and the kept hits, one after another;
    // when either is full, everything is forgotten.
    std::unique_ptr<uint32_t[]> keptCodes_;
    size_t codesUsed_ = 0;
    int64_t pieceCodesAt_ = -1;  // the current piece's codes in keptCodes_; -1: not there
    std::vector<MorphCandidate> hits_;
};

}  // namespace dic
