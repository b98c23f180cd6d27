#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "grammar/src/automata/fabase.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/warith.h"
#include "grammar/src/vocabulary/ldfanetwork.h"
#include "grammar/src/vocabulary/ldfawork.h"

namespace grammar {

bool LdfaWork::stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed) != 0; }

void ldfaWorkFromAutomaton(const Automaton& automaton, LdfaWork& work) {
    std::unordered_map<const FaState*, int32_t> index;
    for (const FaState* s = automaton.firstState(); s != nullptr; s = s->next) index.emplace(s, int32_t(index.size()));
    work.states.assign(index.size(), {});
    work.start = 0;
    work.automaton = &automaton;
    const CfgGrammar* g = automaton.symbols();
    work.words = g != nullptr ? g->terminals.count() : 0;
    int32_t i = 0;
    for (const FaState* s = automaton.firstState(); s != nullptr; s = s->next, ++i) {
        LdfaWorkState& state = work.states[size_t(i)];
        state.final = s->isFinal();
        state.arcs.reserve(size_t(s->arcCount()));
        for (const FaArc* a = s->arcs; a != nullptr; a = a->next) {
            const auto to = index.find(a->target);
            if (to == index.end()) continue;
            LdfaStateArc arc;
            arc.word = a->label;
            arc.tag = a->tag;
            arc.weight = a->weight;
            arc.target = to->second;
            if (a->label == automaton.wordClassLabel) {
                state.flags |= LDFA_WORD_CLASS_SOURCE;
                work.states[size_t(arc.target)].flags |= LDFA_WORD_CLASS_TARGET;
            }
            state.arcs.push_back(std::move(arc));
        }
    }
}

namespace {

Weight lessLog2(Weight w) { return wrapSub(w, warithFromInt(2)); }

// The arc keeps its target and a copy of it leads to target; each weighs
// half of what the arc weighed.
void forkArc(LdfaWork& work, int32_t from, size_t index, int32_t target) {
    LdfaStateArc& arc = work.states[size_t(from)].arcs[index];
    arc.weight = lessLog2(arc.weight);
    LdfaStateArc copy = arc;
    copy.target = target;
    work.states[size_t(from)].arcs.push_back(std::move(copy));
}

// Folds the word-class arc of state `via` into the arc from..index: the
// word-class arc is removed; a state left without arcs is deleted and every
// arc into it is sent on to the class target (redirect).
void foldWordClass(LdfaWork& work, int32_t via, int32_t wordClassLabel, int32_t from, size_t& index,
                   std::vector<int32_t>& redirect) {
    LdfaWorkState& v = work.states[size_t(via)];
    v.flags &= uint8_t(~LDFA_WORD_CLASS_SOURCE);
    const auto wc =
        std::find_if(v.arcs.begin(), v.arcs.end(), [&](const LdfaStateArc& a) { return a.word == wordClassLabel; });
    const size_t at = size_t(wc - v.arcs.begin());
    // A word-class self-loop met as the arc itself has nothing to fold.
    if (wc == v.arcs.end() || (via == from && at == index)) return;
    const int32_t target = wc->target;
    v.arcs.erase(wc);
    if (via == from && at < index) --index;
    LdfaStateArc& arc = work.states[size_t(from)].arcs[index];
    if (v.arcs.empty()) {
        v.deleted = true;
        redirect[size_t(via)] = target;
        arc.target = target;
        return;
    }
    forkArc(work, from, index, target);
}

// Follows the deletions of word-class folds, at most one step per state.
int32_t resolve(const std::vector<int32_t>& redirect, int32_t state) {
    for (size_t steps = 0; redirect[size_t(state)] >= 0 && steps < redirect.size(); ++steps)
        state = redirect[size_t(state)];
    return state;
}

}  // namespace

void ldfaSingleFinalState(LdfaWork& work, int32_t wordClassLabel) {
    const int32_t merged = int32_t(work.states.size());
    work.states.emplace_back();
    work.finalStates = 0;
    for (const LdfaWorkState& s : work.states) work.finalStates += s.final ? 1 : 0;
    std::vector<int32_t> redirect(work.states.size(), -1);
    for (int32_t from = 0; from < merged; ++from) {
        // New arcs are appended and examined in turn.
        for (size_t k = 0; k < work.states[size_t(from)].arcs.size(); ++k) {
            int32_t target = resolve(redirect, work.states[size_t(from)].arcs[k].target);
            work.states[size_t(from)].arcs[k].target = target;
            if (work.states[size_t(target)].flags & LDFA_WORD_CLASS_SOURCE)
                foldWordClass(work, target, wordClassLabel, from, k, redirect);
            LdfaStateArc& arc = work.states[size_t(from)].arcs[k];
            target = arc.target;
            const LdfaWorkState& t = work.states[size_t(target)];
            if (!t.final || t.deleted) continue;
            if (t.arcs.empty()) {
                arc.target = merged;
                continue;
            }
            forkArc(work, from, k, merged);
        }
    }
    work.start = resolve(redirect, work.start);
    LdfaWorkState& start = work.states[size_t(work.start)];
    if (start.final && start.arcs.empty()) work.start = merged;
    for (int32_t i = 0; i < merged; ++i) {
        LdfaWorkState& s = work.states[size_t(i)];
        if (s.final && s.arcs.empty()) s.deleted = true;
        s.final = false;
    }
    work.states[size_t(merged)].final = true;
}

int ldfaPronunciationArcs(Ldfa& ldfa, LdfaWork& work, const std::vector<LdfaExtern>* externs) {
    // Baseform and number of every extern alternative, extern 0's first.
    std::vector<std::vector<int32_t>> alternatives;
    std::vector<int32_t> firstNumber;
    int32_t number = 0;
    if (externs != nullptr)
        for (const LdfaExtern& x : *externs) {
            firstNumber.push_back(number);
            alternatives.emplace_back();
            for (const LdfaExternAlternative& a : x.alternatives) {
                const int32_t b = ldfa.addBaseform(a.baseform);
                if (b < 0) return -58;
                alternatives.back().push_back(b);
                ++number;
            }
        }
    for (LdfaWorkState& state : work.states) {
        std::vector<LdfaStateArc> atHead;  // in insertion order: the last one ends up first
        std::vector<LdfaStateArc> kept;
        kept.reserve(state.arcs.size());
        for (LdfaStateArc& arc : state.arcs) {
            const int32_t e = arc.word - work.words;
            if (arc.word >= 0 && e >= 0) {
                // An extern without alternatives leaves no arc behind.
                if (size_t(e) >= alternatives.size() || alternatives[size_t(e)].empty()) continue;
                const std::vector<int32_t>& list = alternatives[size_t(e)];
                const std::vector<LdfaExternAlternative>& given = (*externs)[size_t(e)].alternatives;
                const Weight w =
                    list.size() == 1 ? arc.weight : wrapSub(arc.weight, warithFromInt(int32_t(list.size())));
                for (size_t k = 0; k < list.size(); ++k) {
                    LdfaStateArc a = arc;
                    a.weight = w;
                    a.baseform = list[k];
                    a.tag = firstNumber[size_t(e)] + int32_t(k);
                    a.annotation = given[k].annotation;
                    (k == 0 ? kept : atHead).push_back(std::move(a));
                }
                continue;
            }
            // Word-class, epsilon and unknown labels carry no pronunciation.
            const LdfaRun<int32_t> list = ldfa.wordBaseforms(arc.word);
            if (list.empty()) continue;
            for (size_t k = 0; k < list.size(); ++k) {
                LdfaStateArc a = arc;
                a.baseform = list[k];
                (k == 0 ? kept : atHead).push_back(std::move(a));
            }
        }
        // Sized once and the old list freed first: a word list's single
        // state holds every word.
        std::vector<LdfaStateArc>().swap(state.arcs);
        if (atHead.empty()) {
            state.arcs.swap(kept);
            continue;
        }
        state.arcs.reserve(atHead.size() + kept.size());
        std::move(atHead.rbegin(), atHead.rend(), std::back_inserter(state.arcs));
        std::move(kept.begin(), kept.end(), std::back_inserter(state.arcs));
    }
    return 0;
}

int ldfaShareArcs(const Ldfa& ldfa, LdfaWork& work) {
    const CfgGrammar* g = work.automaton != nullptr ? work.automaton->symbols() : nullptr;
    for (LdfaWorkState& state : work.states) {
        if (work.stopped()) return -63;
        for (LdfaStateArc& a : state.arcs) {
            a.units = ldfa.units(a.baseform);
            if (g != nullptr)
                a.wordText = a.word < work.words ? g->terminals.get(a.word) : g->externals.get(a.word - work.words);
        }
        if (state.arcs.size() >= 2)
            ldfaSortAndShare(state.arcs, ldfa.settings().homophones != 0, ldfa.settings().granularity);
    }
    return 0;
}

}  // namespace grammar
