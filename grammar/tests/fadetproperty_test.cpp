// Determinization against the source automaton on random machines: the
// result has no epsilon arcs and at most one arc per label out of each
// state, accepts exactly the words the source accepts and, with weights,
// gives each word the weight of its best path in the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "grammar/src/automata/fadet.h"
#include "grammar/tests/support/fabuild.h"
#include "grammar/tests/support/logtables.h"

namespace grammar {

namespace {

struct Arc {
    int label;  // FA_EPSILON or a word
    int target;
    Weight weight = 0;
};

struct Nfa {
    int n = 0;
    std::vector<bool> final;
    std::vector<std::vector<Arc>> arcs;  // per state, epsilons first, then by label
};

Nfa randomNfa(std::mt19937& random, int symbols) {
    Nfa a;
    a.n = 1 + int(random() % 6);
    a.final.resize(size_t(a.n));
    a.arcs.resize(size_t(a.n));
    for (int s = 0; s < a.n; ++s) {
        a.final[size_t(s)] = random() % 3 == 0;
        const int count = int(random() % 5);
        for (int k = 0; k < count; ++k) {
            // About one arc in five is an epsilon; equal labels out of one
            // state make the machine nondeterministic.
            const int label = random() % 5 == 0 ? FA_EPSILON : int(random() % uint32_t(symbols));
            a.arcs[size_t(s)].push_back({label, int(random() % uint32_t(a.n))});
        }
        std::stable_sort(a.arcs[size_t(s)].begin(), a.arcs[size_t(s)].end(),
                         [](const Arc& x, const Arc& y) { return x.label < y.label; });
    }
    return a;
}

std::set<int> closure(const Nfa& a, std::set<int> states) {
    std::vector<int> pending(states.begin(), states.end());
    while (!pending.empty()) {
        const int s = pending.back();
        pending.pop_back();
        for (const Arc& arc : a.arcs[size_t(s)])
            if (arc.label == FA_EPSILON && states.insert(arc.target).second) pending.push_back(arc.target);
    }
    return states;
}

bool nfaAccepts(const Nfa& a, const std::vector<int>& word) {
    std::set<int> now = closure(a, {0});
    for (int sym : word) {
        std::set<int> next;
        for (int s : now)
            for (const Arc& arc : a.arcs[size_t(s)])
                if (arc.label == sym) next.insert(arc.target);
        now = closure(a, next);
    }
    for (int s : now)
        if (a.final[size_t(s)]) return true;
    return false;
}

bool dfaAccepts(const Automaton& d, const std::vector<int>& word) {
    const FaState* s = d.firstState();
    if (s == nullptr) return false;
    for (int sym : word) {
        const FaArc* arc = s->arcs;
        while (arc != nullptr && arc->label != sym) arc = arc->next;
        if (arc == nullptr) return false;
        s = arc->target;
    }
    return s->isFinal();
}

void expectDeterministic(const Automaton& d, int round) {
    for (const FaState* s = d.firstState(); s != nullptr; s = s->next) {
        std::set<int> labels;
        for (const FaArc* arc = s->arcs; arc != nullptr; arc = arc->next) {
            EXPECT_NE(arc->label, FA_EPSILON) << "round " << round << " state " << s->id;
            EXPECT_TRUE(labels.insert(arc->label).second) << "round " << round << " state " << s->id;
        }
    }
}

TEST(FaDetProperty, RandomAutomataGiveADeterministicMachineWithTheSameWords) {
    installFormulaLogTables();
    auto g = wordGrammar(3);
    std::mt19937 random(20261227);
    int nondeterministic = 0, withEpsilons = 0;
    for (int round = 0; round < 400; ++round) {
        const int symbols = 2 + int(random() % 2);
        const Nfa a = randomNfa(random, symbols);
        bool sameLabels = false, epsilons = false;
        for (const auto& out : a.arcs)
            for (size_t k = 0; k < out.size(); ++k) {
                epsilons = epsilons || out[k].label == FA_EPSILON;
                sameLabels = sameLabels || (k > 0 && out[k].label != FA_EPSILON && out[k].label == out[k - 1].label);
            }
        nondeterministic += sameLabels ? 1 : 0;
        withEpsilons += epsilons ? 1 : 0;

        Automaton source(g.get(), nullptr);
        auto s = addStates(source, a.n);
        for (int i = 0; i < a.n; ++i) {
            s[size_t(i)]->setFinal(a.final[size_t(i)]);
            for (const Arc& arc : a.arcs[size_t(i)]) appendArc(source, s[size_t(i)], arc.label, s[size_t(arc.target)]);
        }
        DetAutomaton det(source);
        ASSERT_EQ(faDeterminize(det), 0) << "round " << round;
        expectDeterministic(det, round);

        std::vector<int> word;
        std::function<void()> walk = [&]() {
            ASSERT_EQ(dfaAccepts(det, word), nfaAccepts(a, word)) << "round " << round;
            if (word.size() == 6) return;
            for (int sym = 0; sym < symbols; ++sym) {
                word.push_back(sym);
                walk();
                word.pop_back();
            }
        };
        walk();
    }
    // The random machines exercise both sources of nondeterminism.
    EXPECT_GE(nondeterministic, 100);
    EXPECT_GE(withEpsilons, 100);
}

// Weight of the word along the deterministic machine's path; false when
// it has none.
bool dfaWeight(const Automaton& d, const std::vector<int>& word, Weight* w) {
    const FaState* s = d.firstState();
    *w = 0;
    for (int sym : word) {
        const FaArc* arc = s->arcs;
        while (arc != nullptr && arc->label != sym) arc = arc->next;
        if (arc == nullptr) return false;
        *w += arc->weight;
        s = arc->target;
    }
    return true;
}

// The best (largest) weight of a path spelling the word; false when none.
bool nfaBestWeight(const Nfa& a, const std::vector<int>& word, Weight* w) {
    std::map<int, Weight> now{{0, 0}};
    for (int sym : word) {
        std::map<int, Weight> next;
        for (auto [s, at] : now)
            for (const Arc& arc : a.arcs[size_t(s)])
                if (arc.label == sym) {
                    auto [it, fresh] = next.emplace(arc.target, at + arc.weight);
                    if (!fresh && at + arc.weight > it->second) it->second = at + arc.weight;
                }
        now = std::move(next);
    }
    if (now.empty()) return false;
    *w = now.begin()->second;
    for (auto [s, at] : now) *w = std::max(*w, at);
    return true;
}

// With weight mode 2 the subsets carry residuals and an arc takes the best
// weight into its subset. On acyclic machines whose states all accept (so a
// word's best path is its best path to any state) and whose weights are
// whole powers of ten, apart from the tolerance, each word keeps its weight
// exactly.
TEST(FaDetProperty, BestPathWeightsOfAcyclicMachinesAreKept) {
    installFormulaLogTables();
    auto g = wordGrammar(3, 2);
    std::mt19937 random(20261228);
    constexpr Weight kTenth = -100000000;  // log10 of 0.1, as the weights count it
    int joined = 0;
    for (int round = 0; round < 300; ++round) {
        const int symbols = 2 + int(random() % 2);
        Nfa a;
        a.n = 2 + int(random() % 6);
        a.final.assign(size_t(a.n), true);
        a.arcs.resize(size_t(a.n));
        for (int s = 0; s + 1 < a.n; ++s) {
            const int count = 1 + int(random() % 4);
            for (int k = 0; k < count; ++k)
                a.arcs[size_t(s)].push_back({int(random() % uint32_t(symbols)),
                                             s + 1 + int(random() % uint32_t(a.n - s - 1)),
                                             kTenth * Weight(random() % 4)});
            std::stable_sort(a.arcs[size_t(s)].begin(), a.arcs[size_t(s)].end(),
                             [](const Arc& x, const Arc& y) { return x.label < y.label; });
            for (size_t k = 1; k < a.arcs[size_t(s)].size(); ++k)
                joined += a.arcs[size_t(s)][k].label == a.arcs[size_t(s)][k - 1].label ? 1 : 0;
        }

        Automaton source(g.get(), nullptr);
        auto s = addStates(source, a.n);
        for (int i = 0; i < a.n; ++i) {
            s[size_t(i)]->setFinal(true);
            for (const Arc& arc : a.arcs[size_t(i)])
                appendArc(source, s[size_t(i)], arc.label, s[size_t(arc.target)], arc.weight);
        }
        DetAutomaton det(source);
        ASSERT_EQ(faDeterminize(det), 0) << "round " << round;
        expectDeterministic(det, round);

        std::vector<int> word;
        std::function<void()> walk = [&]() {
            Weight expected = 0, got = 0;
            const bool spelled = nfaBestWeight(a, word, &expected);
            ASSERT_EQ(dfaWeight(det, word, &got), spelled) << "round " << round;
            if (!spelled) return;  // no longer word has a path either
            EXPECT_EQ(got, expected) << "round " << round << " length " << word.size();
            for (int sym = 0; sym < symbols; ++sym) {
                word.push_back(sym);
                walk();
                word.pop_back();
            }
        };
        walk();
    }
    EXPECT_GE(joined, 100);  // equal labels whose weights the subsets combine
}

}  // namespace

}  // namespace grammar
