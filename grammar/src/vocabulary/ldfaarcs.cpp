#include <algorithm>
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

namespace {

// The baseform and number of every extern alternative, extern 0's first.
struct ExternBaseforms {
    const std::vector<LdfaExtern>* given = nullptr;
    std::vector<std::vector<int32_t>> baseforms;
    std::vector<int32_t> firstNumber;
};

// What one arc of the automaton turns into: one arc per pronunciation of
// its word or per alternative of its extern; none for other labels.
class Pronunciations {
public:
    Pronunciations(const Ldfa& ldfa, const LdfaWork& work, const ExternBaseforms& externs)
        : ldfa_(ldfa), work_(work), externs_(externs) {}
    size_t count(const LdfaStateArc& arc) const {
        const int32_t e = arc.word - work_.words;
        // An extern without alternatives leaves no arc behind.
        if (arc.word >= 0 && e >= 0)
            return size_t(e) < externs_.baseforms.size() ? externs_.baseforms[size_t(e)].size() : 0;
        // Word-class, epsilon and unknown labels carry no pronunciation.
        return ldfa_.wordBaseforms(arc.word).size();
    }
    // Makes a, one of count(a) arcs made from the same arc, its k-th.
    void set(LdfaStateArc& a, size_t k, size_t count) const {
        const int32_t e = a.word - work_.words;
        if (a.word < 0 || e < 0) {
            a.baseform = ldfa_.wordBaseforms(a.word)[k];
            return;
        }
        if (count > 1) a.weight = wrapSub(a.weight, warithFromInt(int32_t(count)));
        a.baseform = externs_.baseforms[size_t(e)][k];
        a.tag = externs_.firstNumber[size_t(e)] + int32_t(k);
        a.annotation = (*externs_.given)[size_t(e)].alternatives[k].annotation;
    }

private:
    const Ldfa& ldfa_;
    const LdfaWork& work_;
    const ExternBaseforms& externs_;
};

// Replaces a state's arcs by their pronunciation arcs: the first of each
// arc in list order, the further ones ahead of them, the last made first.
void expandState(const Pronunciations& p, LdfaWorkState& state) {
    size_t kept = 0, further = 0;
    for (const LdfaStateArc& arc : state.arcs) {
        const size_t n = p.count(arc);
        kept += n > 0 ? 1 : 0;
        further += n > 1 ? n - 1 : 0;
    }
    if (further == 0) {
        // In place: a word list's single state holds every word.
        size_t to = 0;
        for (size_t k = 0; k < state.arcs.size(); ++k) {
            if (p.count(state.arcs[k]) == 0) continue;
            if (to != k) state.arcs[to] = std::move(state.arcs[k]);
            p.set(state.arcs[to++], 0, 1);
        }
        state.arcs.resize(to);
        return;
    }
    std::vector<LdfaStateArc> arcs(further + kept);
    size_t head = further, tail = further;
    for (const LdfaStateArc& arc : state.arcs) {
        const size_t n = p.count(arc);
        for (size_t k = 0; k < n; ++k) {
            LdfaStateArc& a = arcs[k == 0 ? tail++ : --head];
            a = arc;
            p.set(a, k, n);
        }
    }
    state.arcs.swap(arcs);
}

}  // namespace

int ldfaPronunciationArcs(Ldfa& ldfa, LdfaWork& work, const std::vector<LdfaExtern>* externs) {
    ExternBaseforms x;
    x.given = externs;
    int32_t number = 0;
    if (externs != nullptr)
        for (const LdfaExtern& e : *externs) {
            x.firstNumber.push_back(number);
            x.baseforms.emplace_back();
            for (const LdfaExternAlternative& a : e.alternatives) {
                const int32_t b = ldfa.addBaseform(a.baseform);
                if (b < 0) return -58;
                x.baseforms.back().push_back(b);
                ++number;
            }
        }
    const Pronunciations pronunciations(ldfa, work, x);
    for (LdfaWorkState& state : work.states) expandState(pronunciations, state);
    return 0;
}

int ldfaShareArcs(const Ldfa& ldfa, LdfaWork& work) {
    const CfgGrammar* g = work.automaton != nullptr ? work.automaton->symbols() : nullptr;
    for (LdfaWorkState& state : work.states) {
        if (work.stopped()) return -63;
        for (LdfaStateArc& a : state.arcs) a.units = ldfa.units(a.baseform);
        if (state.arcs.size() >= 2)
            ldfaSortAndShare(state.arcs, ldfa.settings().homophones != 0, ldfa.settings().granularity, g, work.words);
    }
    return 0;
}

}  // namespace grammar
