// An automaton built from FSM text, in word mode (words become labels, the
// index in the word set) or network mode (leafeme, word, special and empty
// arcs for the leaf graph).
#pragma once

#include <cstdint>
#include <memory>

#include "grammar/src/automata/fabase.h"
#include "grammar/src/frontends/fsmparser.h"
#include "grammar/src/support/stringset.h"

namespace grammar {

// State flags of FSM states besides the automaton's own.
inline constexpr uint8_t FSM_HAS_SPECIAL_ARC = 0x08;
inline constexpr uint8_t FSM_HAS_EPSILON_ARC = 0x40;

// Labels of network mode.
inline constexpr int32_t FSM_LABEL_LEAFEME = -3;
inline constexpr int32_t FSM_LABEL_SPECIAL = -2;
inline constexpr int32_t FSM_LABEL_WORD = 8192;

struct FsmState : FaState {
    int32_t outgoing = 0;
    int32_t incoming = 0;
    int32_t wordArcs = 0;
    int32_t cleared = 0;
    int32_t word = -1;
    Weight finalWeight = 0;

    FsmState(FaState*& head, FaState*& tail, int32_t stateId) : FaState(head, tail, stateId) {}
};

struct FsmSource {
    std::unique_ptr<FsmParser> parser;
    std::unique_ptr<Automaton> automaton;
    StringSet words{32};
    FsmState* start = nullptr;  // source of the first arc line
};

// Builds source from text (lengthBytes in the compiler string mode). 0, -60
// for malformed text, -50 without memory.
int fsmGenerate(FsmSource& source, const void* text, uint32_t lengthBytes, const SString* name, bool wordMode);

// A word label that names an extern: not negative and not below the
// grammar's word count.
inline bool fsmIsExternLabel(int32_t label, int32_t wordCount) { return label >= 0 && label >= wordCount; }

}  // namespace grammar
