// One grammar's part of the vocabulary image built from its finished
// automaton: pronunciation arcs, sorted and shared unit sequences, the
// network of nodes with pauses, silence and weighted links, and its network
// record, directory entry and word table.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "grammar/src/vocabulary/kruvoc.h"

namespace grammar {

class Automaton;
class Ldfa;

struct LdfaExternAlternative {
    std::u16string baseform;  // phone + 1 per unit
    int32_t annotation = -1;
};

struct LdfaExtern {
    int32_t id = 0;
    std::vector<uint8_t> name;  // string mode, no terminator
    std::vector<LdfaExternAlternative> alternatives;
};

struct LdfaGrammarInput {
    int32_t grammarId = 0;
    std::vector<uint8_t> name;                         // automaton's name, else the grammar's (string mode)
    const std::vector<LdfaExtern>* externs = nullptr;  // null: no extern word lists
};

// A link weight: (weight - parent) / -10,000 x crossWordPenalty / 10,000
// in 32-bit integer arithmetic, truncating.
int32_t ldfaLinkWeight(int32_t weight, int32_t parent, int32_t crossWordPenalty);

// Pronunciation arcs (word labels index the automaton's grammar terminals;
// W + e is extern e, whose alternatives each become an arc), a single final
// state in phonetic mode, units, sorting and sharing, and the network over a
// finished automaton; then appends the grammar's network record, directory
// entry and word table to image through vocAppendGrammar (image empty: a new
// image with voc's text header). Looks the words up first when the ldfa has
// no word lists. 0 or a result code: -1 missing baseforms, -43 a baseform
// without units, -58 a baseform refused, -63 stopped, -50 without memory or
// when a record field overflows, -35 when image is not a vocabulary image.
int ldfaBuildGrammarVocabulary(Ldfa& ldfa, const Automaton& finished, const LdfaGrammarInput& input,
                               const VocSettings& voc, std::vector<uint8_t>& image,
                               const std::atomic<int>* stop = nullptr);

}  // namespace grammar
