// The lexicon sources' hits at the positions of one piece, kept across the
// piece's lattice rebuilds: the analyser builds the lattice again from its
// kept ends, and what the lexicons hold at a position does not depend on the
// rest of the lattice.
#pragma once

#include <cstdint>
#include <memory>

#include "textanalysis/morphcandidate.h"

namespace dic {

class KeptHits {
public:
    static constexpr int kPositions = 64;

    // Everything the hits depend on besides the position.
    struct Key {
        uint32_t pieceSerial = 0;
        const void* lexicon = nullptr;
        const void* endings = nullptr;
        const void* endingLexicon = nullptr;
        int endingTable = 0;
        const void* userDictionary = nullptr;
        bool spellOut = false;

        bool operator==(const Key&) const = default;
    };

    // Forgets the hits kept under another key.
    void use(const Key& key);

    // Both run at every searched position of every build: they are inline.
    // The hits kept for `position`, or null; *count gets their number.
    const MorphCandidate* find(int position, int* count) const {
        if (!valid_ || position < 0 || position >= kPositions || spans_[position].from < 0) return nullptr;
        *count = spans_[position].count;
        return store_.get() + spans_[position].from;
    }
    // Keeps a copy of the position's hits; without room they are not kept.
    void keep(int position, const MorphCandidate* hits, int count) {
        if (!valid_ || position < 0 || position >= kPositions || spans_[position].from >= 0) return;
        if ((store_ == nullptr && !allocate()) || count < 0 || used_ + count > kCandidateSlots) return;
        // A few hits each: copied in place rather than through a library call.
        MorphCandidate* to = store_.get() + used_;
        for (int k = 0; k < count; ++k) to[k] = hits[k];
        spans_[position] = {static_cast<int16_t>(used_), static_cast<int16_t>(count)};
        used_ += count;
    }

private:
    void forget();
    // Makes the store on first use; false without it.
    bool allocate();

    struct Span {
        int16_t from = -1;  // -1: none kept
        int16_t count = 0;
    };

    Key key_;
    bool valid_ = false;
    Span spans_[kPositions];
    // Made on first use; without it nothing is kept.
    std::unique_ptr<MorphCandidate[]> store_;
    bool allocationFailed_ = false;
    int used_ = 0;
};

}  // namespace dic
