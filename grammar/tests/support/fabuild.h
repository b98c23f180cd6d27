// Building small automata in tests.
#pragma once

#include <memory>
#include <vector>

#include "grammar/src/automata/fabase.h"
#include "grammar/src/model/cfggen.h"

namespace grammar {

// A grammar holding the words w0, w1, ... (so labels print and count).
inline std::unique_ptr<CfgGrammar> wordGrammar(int words, int weightMode = 0, bool bnf = false) {
    auto g = std::make_unique<CfgGrammar>(nullptr, nullptr);
    for (int i = 0; i < words; ++i) g->terminals.add(SString::fromSbcs(("w" + std::to_string(i)).c_str()));
    g->weightMode = weightMode;
    if (bnf) g->kindFlags |= KIND_BNF;
    return g;
}

// n states 0..n-1 appended to the automaton.
inline std::vector<FaState*> addStates(Automaton& a, int n) {
    std::vector<FaState*> s;
    for (int i = 0; i < n; ++i) s.push_back(a.newState(i));
    return s;
}

// Appends an arc at the end of the state's list.
inline void appendArc(Automaton& a, FaState* from, int32_t label, FaState* to, Weight w = 0, int32_t tag = FA_NO_TAG) {
    FaArc* last = from->arcsTail;
    from->addArc(label, tag, w, to, a);
    if (last == nullptr) return;
    FaArc* added = from->arcs;
    from->arcs = added->next;
    added->next = nullptr;
    last->next = added;
    from->arcsTail = added;
}

}  // namespace grammar
