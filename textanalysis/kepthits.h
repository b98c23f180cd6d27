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

    // The hits kept for `position`, or null; *count gets their number.
    const MorphCandidate* find(int position, int* count) const;
    // Keeps a copy of the position's hits; without room they are not kept.
    void keep(int position, const MorphCandidate* hits, int count);

private:
    void forget();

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
