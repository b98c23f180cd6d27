// Working form of a grammar's leafeme automaton while its network is built:
// per state the pronunciation arcs in list order, each seen through its
// unit array.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "grammar/src/vocabulary/ldfa.h"

namespace grammar {

class Automaton;
struct LdfaExtern;

inline constexpr uint8_t LDFA_WORD_CLASS_TARGET = 0x10;
inline constexpr uint8_t LDFA_WORD_CLASS_SOURCE = 0x20;

struct LdfaWorkState {
    std::vector<LdfaStateArc> arcs;
    bool final = false;
    bool deleted = false;
    uint8_t flags = 0;
};

struct LdfaWork {
    std::vector<LdfaWorkState> states;
    int32_t start = 0;
    int32_t words = 0;        // W: extern e is label W + e
    int32_t finalStates = 0;  // before the phonetic merge
    const std::atomic<int>* stop = nullptr;
    const Automaton* automaton = nullptr;
    bool stopped() const;
};

// States and arcs of the finished automaton in list order (word = label).
void ldfaWorkFromAutomaton(const Automaton& automaton, LdfaWork& work);
// Phonetic networks end in one final state.
void ldfaSingleFinalState(LdfaWork& work, int32_t wordClassLabel);
// Each word arc becomes one arc per pronunciation, each extern arc one per
// alternative (less log10 of their number); arcs without any are dropped.
// 0, or -58 when an alternative cannot be interned.
int ldfaPronunciationArcs(Ldfa& ldfa, LdfaWork& work, const std::vector<LdfaExtern>* externs);
// Points every arc at its units, then sorts and shares each state's arcs.
// 0 or -63 when stopped.
int ldfaShareArcs(const Ldfa& ldfa, LdfaWork& work);

}  // namespace grammar
